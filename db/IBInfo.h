#pragma once
// Walks the clumplets of an info reply (isc_database_info, isc_dsql_sql_info):
// each item is a tag byte, a 2-byte little-endian length and the value. The walk
// ends at isc_info_end, isc_info_truncated or the buffer's end.
#include <cstdint>
#include <string>

#include <ibase.h>

namespace mirro {

class TIBInfoReader {
public:
    TIBInfoReader(const char* buffer, size_t size) : p_(buffer), end_(buffer + size) {}

    bool Next() {
        if (first_)
            first_ = false;
        else
            p_ = value_ + length_;
        if (p_ >= end_) return false;
        tag_ = static_cast<unsigned char>(*p_);
        if (tag_ == isc_info_end || tag_ == isc_info_truncated || p_ + 3 > end_) return false;
        length_ = static_cast<size_t>(isc_vax_integer(p_ + 1, 2));
        value_ = p_ + 3;
        if (value_ + length_ > end_) return false;
        return true;
    }
    unsigned char Tag() const { return tag_; }
    const char* Value() const { return value_; }
    size_t Length() const { return length_; }
    int64_t Int() const {
        return length_ == 0
                   ? 0
                   : isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(value_), static_cast<short>(length_));
    }
    std::string Text() const { return std::string(value_, length_); }

private:
    const char* p_;
    const char* end_;
    const char* value_ = nullptr;
    size_t length_ = 0;
    unsigned char tag_ = 0;
    bool first_ = true;
};

}  // namespace mirro
