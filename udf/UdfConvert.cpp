// Storage forms of field values in blobs, and whole-blob operations.
#include <cstdlib>
#include <cstring>

#include "udf/MirroUdf.h"
#include "udf/UdfMemory.h"

namespace {

// Writes the storage form of a fixed-size value: its bytes without trailing zeros.
void WriteTrimmed(const void* value, unsigned int size, BLOBCALLBACK result) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    // The integer 256 has the bytes 00 01 00 00 in little-endian order and is written as 00 01. A
    // value of zero still writes one byte, so it stays distinct from an empty blob. The readers
    // restore the dropped bytes by starting from zeros.
    buff_to_blob(bytes, buff_rtrim(bytes, size), result);
}

// Total length of a blob, 0 for a NULL blob.
unsigned int LengthOf(BLOBCALLBACK blob) {
    return blob->blob_handle == nullptr ? 0u : static_cast<unsigned int>(blob->blob_total_length);
}

// Appends a whole blob to result; NULL or empty blobs add nothing.
void AppendBlob(BLOBCALLBACK blob, BLOBCALLBACK result) {
    // Checking for a length of zero or less comes before the casts to unsigned, where a negative
    // length would become a huge size.
    if (blob->blob_handle == nullptr || blob->blob_total_length <= 0) return;
    unsigned char* buffer = blob_to_buff(blob);
    if (buffer == nullptr) return;
    buff_to_blob(buffer, static_cast<unsigned int>(blob->blob_total_length), result);
    std::free(buffer);
}

}  // namespace

extern "C" {

void Integer_To_Blob(const ISC_LONG* value, BLOBCALLBACK result) {
    if (value != nullptr) WriteTrimmed(value, sizeof *value, result);
}

void Double_To_Blob(const double* value, BLOBCALLBACK result) {
    if (value != nullptr) WriteTrimmed(value, sizeof *value, result);
}

void TimeStamp_To_Blob(const ISC_TIMESTAMP* value, BLOBCALLBACK result) {
    // The date comes before the time in the structure, so a timestamp at midnight loses its whole
    // time part and some leading day bytes may remain alone.
    if (value != nullptr) WriteTrimmed(value, sizeof *value, result);
}

void String_To_Blob(const char* text, BLOBCALLBACK result) {
    if (text == nullptr) return;
    // The added 1 includes the terminating zero, so "" writes one byte and "abc" four.
    // WriteTrimmed would strip that zero, so it is not used here.
    buff_to_blob(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(std::strlen(text)) + 1u,
                 result);
}

ISC_LONG Blob_To_Integer(BLOBCALLBACK blob) {
    ISC_LONG value = 0;
    // blob_to_buff2 stops after sizeof value bytes, so the rest of a longer blob is ignored.
    blob_to_buff2(blob, reinterpret_cast<unsigned char*>(&value), sizeof value);
    return value;
}

double Blob_To_Double(BLOBCALLBACK blob) {
    double value = 0;
    blob_to_buff2(blob, reinterpret_cast<unsigned char*>(&value), sizeof value);
    return value;
}

ISC_TIMESTAMP* Blob_To_TimeStamp(BLOBCALLBACK blob) {
    // The result is declared free_it, so it comes from AllocResult and is not freed here.
    auto* value = static_cast<ISC_TIMESTAMP*>(mirro::udf::AllocResult(sizeof(ISC_TIMESTAMP)));
    if (value != nullptr) blob_to_buff2(blob, reinterpret_cast<unsigned char*>(value), sizeof *value);
    return value;
}

char* Blob_To_String(BLOBCALLBACK blob) {
    // The extra byte is the terminator: blob_to_buff2 zeroes the whole buffer and copies no more
    // than the blob's length, so the last byte stays zero.
    unsigned int size = LengthOf(blob) + 1u;
    auto* text = static_cast<char*>(mirro::udf::AllocResult(size));
    if (text != nullptr) blob_to_buff2(blob, reinterpret_cast<unsigned char*>(text), size);
    return text;
}

ISC_LONG Blob_Length(BLOBCALLBACK blob) { return blob->blob_handle == nullptr ? 0 : blob->blob_total_length; }

ISC_LONG Cmp_Blobs(BLOBCALLBACK a, BLOBCALLBACK b) {
    bool aNull = a->blob_handle == nullptr;
    bool bNull = b->blob_handle == nullptr;
    // Must precede the length checks, because a NULL and an empty blob would otherwise both count
    // as length 0 and compare equal.
    if (aNull || bNull) return aNull && bNull ? 1 : 0;
    if (a->blob_total_length != b->blob_total_length) return 0;
    unsigned int length = static_cast<unsigned int>(a->blob_total_length);
    if (length == 0) return 1;
    unsigned char* aBytes = blob_to_buff(a);
    unsigned char* bBytes = blob_to_buff(b);
    // If either buffer could not be allocated, the blobs count as different and memcmp is not
    // reached; std::free accepts the null pointer.
    ISC_LONG equal = aBytes != nullptr && bBytes != nullptr && std::memcmp(aBytes, bBytes, length) == 0 ? 1 : 0;
    std::free(aBytes);
    std::free(bBytes);
    return equal;
}

void Concat_Blobs(BLOBCALLBACK a, BLOBCALLBACK b, BLOBCALLBACK result) {
    // Both calls append to the same result, so their order is the order of the bytes.
    AppendBlob(a, result);
    AppendBlob(b, result);
}

}  // extern "C"
