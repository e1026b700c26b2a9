// 32-bit bitwise operations on target masks.
#include "udf/MirroUdf.h"

extern "C" {

ISC_LONG Bit_And(const ISC_LONG* a, const ISC_LONG* b) { return *a & *b; }
ISC_LONG Bit_Or(const ISC_LONG* a, const ISC_LONG* b) { return *a | *b; }
ISC_LONG Bit_Xor(const ISC_LONG* a, const ISC_LONG* b) { return *a ^ *b; }
ISC_LONG Bit_Not(const ISC_LONG* a) { return ~*a; }

}  // extern "C"
