#pragma once
// The C interface of mirro_udf.so, the user-defined-function library that the
// Firebird server loads when a statement calls one of its functions.
//
// Calling convention (legacy UDF interface of the server):
// - blob parameters and blob results come as BLOBCALLBACK (ibase.h); a NULL
//   blob has a null blob_handle and reads as empty. A result blob ("returns
//   parameter N") is the N-th argument, into which the function writes.
// - other parameters come by reference (INTEGER, DOUBLE PRECISION, TIMESTAMP)
//   or as a zero-terminated CSTRING.
// - "by value" results are returned directly; "free_it" results are returned
//   as memory from ib_util_malloc, which the server frees after use.
//
// Storage forms written by the *_To_Blob functions: integers (4 bytes),
// doubles (8 bytes) and timestamps (8 bytes) as their bytes in memory order
// with trailing zero bytes removed (at least one byte kept); strings as their
// characters followed by the terminating zero byte. Blobs are written in
// segments of at most 127 bytes.
//
// No function reports an error or keeps state between calls; all of them may
// run on several threads at once.
#include <ibase.h>
#include <time.h>

#define MIRRO_UDF_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---- Entry points (declared in the databases) ----

// Current time in UTC, whole seconds; free_it.
MIRRO_UDF_API ISC_TIMESTAMP* NowUTC(void);
// 1 when both blobs are NULL, or both are not NULL and hold the same bytes;
// 0 otherwise (a NULL and an empty blob differ).
MIRRO_UDF_API ISC_LONG Cmp_Blobs(BLOBCALLBACK a, BLOBCALLBACK b);
// Write the storage form of *value into result; a null pointer writes nothing.
MIRRO_UDF_API void Integer_To_Blob(const ISC_LONG* value, BLOBCALLBACK result);
MIRRO_UDF_API void Double_To_Blob(const double* value, BLOBCALLBACK result);
MIRRO_UDF_API void TimeStamp_To_Blob(const ISC_TIMESTAMP* value, BLOBCALLBACK result);
MIRRO_UDF_API void String_To_Blob(const char* text, BLOBCALLBACK result);
// The value of a storage form: up to 4 (8) bytes read into a zeroed value, so
// a NULL or empty blob gives 0. Blob_To_TimeStamp is free_it.
MIRRO_UDF_API ISC_LONG Blob_To_Integer(BLOBCALLBACK blob);
MIRRO_UDF_API double Blob_To_Double(BLOBCALLBACK blob);
MIRRO_UDF_API ISC_TIMESTAMP* Blob_To_TimeStamp(BLOBCALLBACK blob);
// The blob's bytes followed by a zero byte (empty for a NULL blob); free_it.
MIRRO_UDF_API char* Blob_To_String(BLOBCALLBACK blob);
// Total length in bytes; 0 for a NULL blob.
MIRRO_UDF_API ISC_LONG Blob_Length(BLOBCALLBACK blob);
// Writes a's bytes, then b's, into result; NULL or empty arguments add nothing.
MIRRO_UDF_API void Concat_Blobs(BLOBCALLBACK a, BLOBCALLBACK b, BLOBCALLBACK result);
// Number of lines: the line feeds, plus one when characters other than CR
// follow the last line feed.
MIRRO_UDF_API ISC_LONG Memo_Line_Count(BLOBCALLBACK blob);
// Line *line (0 = first) without CR/LF; empty when there is no such line;
// free_it.
MIRRO_UDF_API char* Memo_Get_Line(BLOBCALLBACK blob, const ISC_LONG* line);
MIRRO_UDF_API ISC_LONG Bit_And(const ISC_LONG* a, const ISC_LONG* b);
MIRRO_UDF_API ISC_LONG Bit_Or(const ISC_LONG* a, const ISC_LONG* b);
MIRRO_UDF_API ISC_LONG Bit_Xor(const ISC_LONG* a, const ISC_LONG* b);
MIRRO_UDF_API ISC_LONG Bit_Not(const ISC_LONG* a);

// ---- Internal helpers, exported under their names ----

// Zero size bytes of buffer, then read at most size bytes of blob into it.
// Reading stops at a null handle, a longest-segment length of 0 or a
// get-segment status of 0; bytes not delivered stay zero.
MIRRO_UDF_API void blob_to_buff2(BLOBCALLBACK blob, unsigned char* buffer, unsigned int size);
// The whole blob in a buffer of its total length, allocated with malloc; the
// caller frees it.
MIRRO_UDF_API unsigned char* blob_to_buff(BLOBCALLBACK blob);
// Write length bytes to blob in segments of at most 127 bytes.
MIRRO_UDF_API void buff_to_blob(const unsigned char* buffer, unsigned int length, BLOBCALLBACK blob);
// Length without trailing zero bytes, at least 1 (when length was at least 1).
MIRRO_UDF_API unsigned int buff_rtrim(const unsigned char* buffer, unsigned int length);
// The server's timestamp of a broken-down time (tm_year since 1900, tm_mon
// 0..11): Modified Julian Day number and ten-thousandths of a second.
MIRRO_UDF_API void ib_util_isc_encode_timestamp(const struct tm* time, ISC_TIMESTAMP* result);

#ifdef __cplusplus
}
#endif
