// Lines of a text blob. A line ends at a line feed; carriage returns are not
// part of any line.
#include <cstdlib>
#include <cstring>

#include "udf/MirroUdf.h"
#include "udf/UdfMemory.h"

namespace {

constexpr unsigned char kLF = '\n';
constexpr unsigned char kCR = '\r';

}  // namespace

extern "C" {

ISC_LONG Memo_Line_Count(BLOBCALLBACK blob) {
    if (blob->blob_handle == nullptr || blob->blob_total_length <= 0) return 0;
    unsigned char* text = blob_to_buff(blob);
    if (text == nullptr) return 0;
    unsigned int length = static_cast<unsigned int>(blob->blob_total_length);
    ISC_LONG count = 0;
    bool pending = false;  // characters after the last line feed
    for (unsigned int i = 0; i < length; ++i) {
        if (text[i] == kLF) {
            ++count;
            pending = false;
        } else if (text[i] != kCR) {
            pending = true;
        }
    }
    std::free(text);
    return pending ? count + 1 : count;
}

char* Memo_Get_Line(BLOBCALLBACK blob, const ISC_LONG* line) {
    unsigned int length = blob->blob_handle == nullptr ? 0u : static_cast<unsigned int>(blob->blob_total_length);
    unsigned char* text = length == 0 ? nullptr : blob_to_buff(blob);
    if (text == nullptr) length = 0;

    // A negative line number names no line: start at the end.
    unsigned int start = 0;
    if (*line < 0) {
        start = length;
    } else {
        for (ISC_LONG feeds = 0; feeds < *line && start < length; ++start)
            if (text[start] == kLF) ++feeds;
    }
    while (start < length && text[start] == kCR) ++start;
    unsigned int end = start;
    while (end < length && text[end] != kCR && text[end] != kLF) ++end;

    auto* result = static_cast<char*>(mirro::udf::AllocResult(end - start + 1u));
    if (result != nullptr) {
        if (end > start) std::memcpy(result, text + start, end - start);
        result[end - start] = '\0';
    }
    std::free(text);
    return result;
}

}  // extern "C"
