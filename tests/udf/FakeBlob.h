#pragma once
// FakeBlob: a BLOBCALLBACK backed by byte vectors, standing in for the server
// when tests call the UDF entry points directly.
//   - A readable blob is a list of segments; get-segment hands out at most the
//     requested count of the current segment (status 1 when the segment is
//     done, -1 for a fragment, 0 with nothing delivered at the end).
//   - FailReadsAfter(n) makes every get-segment call after the first n fail
//     (status 0, nothing delivered).
//   - Every put-segment is recorded; Written() is their concatenation and
//     SegmentSizes() their lengths.
//   - Null() is a NULL blob: null handle, zero lengths; reading or writing it
//     is a test failure.
// The callback record points back to the object, so it can be neither copied
// nor moved.
#include <gtest/gtest.h>
#include <ibase.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mirro::udf::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class FakeBlob {
public:
    struct NullTag {};
    static constexpr NullTag Null{};

    // An empty blob open for writing (also readable: total length 0).
    FakeBlob() { Init(); }
    // A readable blob in segments of at most segmentSize bytes.
    explicit FakeBlob(const Bytes& content, size_t segmentSize = 80) {
        for (size_t at = 0; at < content.size(); at += segmentSize)
            segments_.emplace_back(
                content.begin() + static_cast<std::ptrdiff_t>(at),
                content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), at + segmentSize)));
        Init();
    }
    explicit FakeBlob(const std::string& content, size_t segmentSize = 80) : FakeBlob(ToBytes(content), segmentSize) {}
    // A readable blob with exactly these segments.
    explicit FakeBlob(std::vector<Bytes> segments) : segments_(std::move(segments)) { Init(); }
    explicit FakeBlob(NullTag) {
        Init();
        callback_.blob_handle = nullptr;
        callback_.blob_max_segment = 0;
        callback_.blob_total_length = 0;
    }
    FakeBlob(const FakeBlob&) = delete;
    FakeBlob& operator=(const FakeBlob&) = delete;

    BLOBCALLBACK Callback() { return &callback_; }
    // Lets a test describe the blob differently from its content.
    blobcallback& Record() { return callback_; }

    void FailReadsAfter(int calls) { failAfter_ = calls; }
    int GetCalls() const { return getCalls_; }

    Bytes Written() const {
        Bytes all;
        for (const Bytes& s : written_) all.insert(all.end(), s.begin(), s.end());
        return all;
    }
    std::vector<size_t> SegmentSizes() const {
        std::vector<size_t> sizes;
        for (const Bytes& s : written_) sizes.push_back(s.size());
        return sizes;
    }

private:
    void Init() {
        std::memset(&callback_, 0, sizeof callback_);
        callback_.blob_get_segment = &GetSegment;
        callback_.blob_put_segment = &PutSegment;
        callback_.blob_handle = this;
        callback_.blob_number_segments = static_cast<ISC_LONG>(segments_.size());
        size_t total = 0, longest = 0;
        for (const Bytes& s : segments_) {
            total += s.size();
            longest = std::max(longest, s.size());
        }
        callback_.blob_total_length = static_cast<ISC_LONG>(total);
        callback_.blob_max_segment = static_cast<ISC_LONG>(longest);
    }

    static short GetSegment(void* handle, ISC_UCHAR* buffer, ISC_USHORT size, ISC_USHORT* delivered) {
        *delivered = 0;
        auto* self = static_cast<FakeBlob*>(handle);
        if (self == nullptr) {
            ADD_FAILURE() << "get-segment called for a NULL blob";
            return 0;
        }
        ++self->getCalls_;
        if (self->failAfter_ >= 0 && self->getCalls_ > self->failAfter_) return 0;
        while (self->segment_ < self->segments_.size() && self->offset_ == self->segments_[self->segment_].size()) {
            ++self->segment_;
            self->offset_ = 0;
        }
        if (self->segment_ == self->segments_.size()) return 0;
        const Bytes& current = self->segments_[self->segment_];
        size_t n = std::min<size_t>(size, current.size() - self->offset_);
        std::memcpy(buffer, current.data() + self->offset_, n);
        self->offset_ += n;
        *delivered = static_cast<ISC_USHORT>(n);
        return self->offset_ == current.size() ? 1 : -1;
    }

    static void PutSegment(void* handle, const ISC_UCHAR* buffer, ISC_USHORT size) {
        auto* self = static_cast<FakeBlob*>(handle);
        if (self == nullptr) {
            ADD_FAILURE() << "put-segment called for a NULL blob";
            return;
        }
        self->written_.emplace_back(buffer, buffer + size);
    }

    blobcallback callback_{};
    std::vector<Bytes> segments_;
    size_t segment_ = 0;
    size_t offset_ = 0;
    int failAfter_ = -1;
    int getCalls_ = 0;
    std::vector<Bytes> written_;
};

}  // namespace mirro::udf::test
