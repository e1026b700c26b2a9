/*
 * Keeps an append-only journal of how far the apply of a package got and rebuilds the last good
 * point from it. Load replays the entries, and the caller then reports through ItemsUpTo how much
 * of the answer they cover. While blocks are read, Relation, Record, Answered and OtherBlock
 * update the state that decides whether Committed may write a further entry. Each entry carries
 * only the relations and item bytes added since the one before, so an entry is of use only
 * together with all earlier ones.
 */
#include "engine/offline/ApplyResume.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/package/PackageCrc.h"

namespace mirro {

namespace {

constexpr char kJournalMagic[] = "MVRJ";
constexpr size_t kHeadSize = 24;  // magic, TRANSFERID, data CRC, size, CRC of these 20 bytes

// A bounded reader over the bytes of one journal entry.
class TBodyReader {
public:
    explicit TBodyReader(std::string_view body) : body_(body) {}
    // pos_ never passes the end, so the subtraction cannot wrap, and a huge count from a damaged
    // entry is refused without an overflow. A refused Take leaves the position where it was.
    bool Take(size_t count, const char*& at) {
        if (body_.size() - pos_ < count) return false;
        at = body_.data() + pos_;
        pos_ += count;
        return true;
    }
    template <class T>
    bool Int(T& value) {
        const char* at = nullptr;
        if (!Take(sizeof(T), at)) return false;
        uint64_t v = 0;
        // Runs from the last byte to the first, which makes the result independent of the
        // machine's byte order: the bytes 34 12 give 0x12 and then 0x1234.
        for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(at[i]);
        value = static_cast<T>(v);
        return true;
    }
    std::string_view Rest() const { return body_.substr(pos_); }

private:
    std::string_view body_;
    size_t pos_ = 0;
};

template <class T>
void PutInt(std::string& out, T value) {
    const auto v = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

TApplyResume::TApplyResume(std::string journalPath, const TPackageHeader& header, int64_t packageSize)
    : path_(std::move(journalPath)),
      transferId_(header.TransferId),
      packageCrc_(header.Crc),
      packageSize_(packageSize) {}

TApplyResume::~TApplyResume() = default;

std::string TApplyResume::Head() const {
    std::string head(kJournalMagic, 4);
    PutInt(head, transferId_);
    PutInt(head, packageCrc_);
    PutInt(head, packageSize_);
    PutInt(head, Crc32(head.data(), head.size()));
    return head;
}

std::optional<TApplyResume::TPoint> TApplyResume::Load() {
    std::error_code error;
    // The overload with an error code returns false for a path that cannot be examined, where the
    // other one would throw.
    if (path_.empty() || !std::filesystem::is_regular_file(path_, error)) return std::nullopt;
    TMemoryStream data;
    try {
        data.LoadFromFile(path_);
    } catch (const std::exception&) {
        Drop();
        return std::nullopt;
    }
    const std::string_view all = data.View();
    // Comparing with a freshly built head checks the magic, transfer id, data CRC, size and head
    // CRC in one step.
    if (all.size() < kHeadSize || all.substr(0, kHeadSize) != Head()) {
        Drop();
        return std::nullopt;
    }

    TPoint point;
    bool any = false;
    // Length of the part of the file known to be good. It grows only after an entry was accepted:
    // an entry with a 16-byte body takes 4 + 16 + 4 bytes and moves it from 24 to 48.
    size_t valid = kHeadSize;
    while (all.size() - valid >= 4) {
        TBodyReader frame(all.substr(valid));
        uint32_t length = 0;
        const char* body = nullptr;
        uint32_t crc = 0;
        // The order matters: the length has to fit the remaining bytes before the body is taken,
        // and body must be set before its CRC is computed.
        if (!frame.Int(length) || !frame.Take(length, body) || !frame.Int(crc) || crc != Crc32(body, length)) break;
        TBodyReader reader(std::string_view(body, length));
        // Works on a copy, so an entry that fails halfway leaves point at the last good one. The
        // copy also carries the earlier relations and items, to which this entry adds; the
        // counters are totals and are replaced.
        TPoint next = point;
        uint16_t relations = 0, counters = 0;
        bool ok = reader.Int(next.PackageOffset) && reader.Int(next.ItemCount) && reader.Int(relations);
        for (uint16_t i = 0; ok && i < relations; ++i) {
            int64_t offset = 0;
            ok = reader.Int(offset);
            next.RelationOffsets.push_back(offset);
        }
        ok = ok && reader.Int(counters);
        next.Counters.clear();
        for (uint16_t i = 0; ok && i < counters; ++i) {
            int32_t value = 0;
            ok = reader.Int(value);
            next.Counters.push_back(value);
        }
        if (!ok || next.PackageOffset < 0 || next.PackageOffset > packageSize_) break;
        next.Items.append(reader.Rest());
        point = std::move(next);
        any = true;
        valid += 4 + length + 4;
    }
    if (!any) {
        Drop();
        return std::nullopt;
    }
    // Later points are appended after the last good one.
    file_ = std::make_unique<TFileStream>(path_, TFileMode::OpenReadWrite);
    // Without the cut, later entries would land behind the damaged one, where the next Load would
    // stop before reaching them.
    file_->SetSize(static_cast<int64_t>(valid));
    file_->Seek(0, TSeekOrigin::End);
    // Committed writes the running total of items, so counting goes on from the loaded number. The
    // loaded relations are not put into relations_, as the journal already holds them.
    items_ = point.ItemCount;
    return point;
}

void TApplyResume::Relation(int64_t offset) {
    if (!closed_) relations_.push_back(offset);
}

void TApplyResume::Record(int64_t offset) { unanswered_.push_back(offset); }

// Answers are taken to arrive in the order of the records, so the front of the queue is the one
// that is settled.
void TApplyResume::Answered() {
    if (!unanswered_.empty()) unanswered_.pop_front();
    ++items_;
}

void TApplyResume::OtherBlock() { closed_ = true; }

void TApplyResume::Committed(int64_t packagePosition, TStream& answer, const std::vector<int32_t>& counters) {
    // journaled_ is -1 until ItemsUpTo was called, so nothing is written before the start of the
    // new items is known. A commit with records still waiting is passed over; its relations and
    // items stay pending and go into the next entry.
    if (path_.empty() || closed_ || !unanswered_.empty() || journaled_ < 0) return;
    const int64_t end = answer.Size();
    std::string body;
    PutInt(body, packagePosition);
    PutInt(body, items_);
    PutInt(body, static_cast<uint16_t>(relations_.size()));
    for (int64_t offset : relations_) PutInt(body, offset);
    PutInt(body, static_cast<uint16_t>(counters.size()));
    for (int32_t value : counters) PutInt(body, value);
    // With journaled_ at 100 and the answer ending at 160, the 60 bytes from 100 on are copied and
    // the next entry starts at 160. The seek back to the end is needed because the answer is still
    // being appended to.
    if (end > journaled_) {
        answer.SetPosition(journaled_);
        body += answer.ReadString(static_cast<size_t>(end - journaled_));
        answer.Seek(0, TSeekOrigin::End);
    }
    Append(body);
    relations_.clear();
    journaled_ = end;
}

void TApplyResume::Append(const std::string& body) {
    std::string entry;
    // No open file means that Load found no usable point, so the file is created anew and the head
    // goes out together with the first entry.
    if (!file_) {
        file_ = std::make_unique<TFileStream>(path_, TFileMode::Create);
        entry = Head();
    }
    PutInt(entry, static_cast<uint32_t>(body.size()));
    entry += body;
    PutInt(entry, Crc32(body.data(), body.size()));
    file_->WriteBuffer(entry.data(), entry.size());
}

void TApplyResume::Drop() {
    // The handle is closed before the file is removed. With file_ empty, a later Append would
    // start a new journal with its own head.
    file_.reset();
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace mirro
