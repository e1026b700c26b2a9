// Reading and writing blobs through the server's BLOBCALLBACK, and the
// trimming of storage forms.
#include <cstdlib>
#include <cstring>

#include "udf/MirroUdf.h"

namespace {

// Segments written by buff_to_blob are at most this long.
constexpr unsigned int kSegmentSize = 127;
// The get-segment function takes its buffer size as a 16-bit count.
constexpr unsigned int kMaxRequest = 0xFFFF;

}  // namespace

extern "C" {

void blob_to_buff2(BLOBCALLBACK blob, unsigned char* buffer, unsigned int size) {
    std::memset(buffer, 0, size);
    unsigned int left = static_cast<unsigned int>(blob->blob_total_length);
    if (left > size) left = size;
    if (left == 0 || blob->blob_handle == nullptr || blob->blob_max_segment == 0) return;
    unsigned int maxSegment = static_cast<unsigned int>(blob->blob_max_segment);
    if (maxSegment > kMaxRequest) maxSegment = kMaxRequest;
    unsigned char* position = buffer;
    while (left != 0) {
        unsigned int request = left < maxSegment ? left : maxSegment;
        ISC_USHORT delivered = 0;
        if (blob->blob_get_segment(blob->blob_handle, position, static_cast<ISC_USHORT>(request), &delivered) == 0)
            return;
        position += delivered;
        left -= delivered;
    }
}

unsigned char* blob_to_buff(BLOBCALLBACK blob) {
    unsigned int size = static_cast<unsigned int>(blob->blob_total_length);
    // One spare byte keeps malloc(0) from returning nullptr for an empty blob.
    auto* buffer = static_cast<unsigned char*>(std::malloc(size + 1u));
    if (buffer != nullptr) blob_to_buff2(blob, buffer, size);
    return buffer;
}

void buff_to_blob(const unsigned char* buffer, unsigned int length, BLOBCALLBACK blob) {
    while (length != 0) {
        unsigned int segment = length < kSegmentSize ? length : kSegmentSize;
        blob->blob_put_segment(blob->blob_handle, buffer, static_cast<ISC_USHORT>(segment));
        buffer += segment;
        length -= segment;
    }
}

unsigned int buff_rtrim(const unsigned char* buffer, unsigned int length) {
    while (length > 1 && buffer[length - 1] == 0) --length;
    return length;
}

}  // extern "C"
