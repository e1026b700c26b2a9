/*
 * Copies whole blobs between the server and a string, one segment at a time. Both forms of
 * ReadIBBlob end in ReadWithBpb and differ only in the parameter block they pass. TBlobHandle owns
 * the open blob: Close ends it normally, and if an error leaves the function earlier its
 * destructor cancels it.
 */
#include "db/IBBlob.h"

#include "db/IBDatabase.h"
#include "db/IBError.h"

namespace mirro {

namespace {

constexpr unsigned short kSegmentSize = 32 * 1024;

// Closes (or cancels, after an error) an open blob handle.
class TBlobHandle {
public:
    // The status is not checked, because this may run while another exception is on its way.
    ~TBlobHandle() {
        if (handle) {
            TStatusVector status;
            isc_cancel_blob(status.get(), &handle);
        }
    }
    void Close(TIBDatabase& db) {
        TStatusVector status;
        isc_close_blob(status.get(), &handle);
        // When this raises, handle has not been cleared here, so the destructor still gets to
        // cancel the blob.
        db.CheckStatus(status);
        handle = 0;
    }
    isc_blob_handle handle = 0;
};

// Reads the blob opened with the parameter block bpb (none when empty).
std::string ReadWithBpb(TIBDatabase& db, isc_tr_handle* tr, const ISC_QUAD& id, const std::string& bpb) {
    TBlobHandle blob;
    ISC_QUAD blobId = id;
    TStatusVector status;
    isc_open_blob2(status.get(), db.Handle(), tr, &blob.handle, &blobId, static_cast<ISC_USHORT>(bpb.size()),
                   bpb.empty() ? nullptr : reinterpret_cast<const ISC_UCHAR*>(bpb.data()));
    db.CheckStatus(status);
    std::string bytes;
    char buffer[kSegmentSize];
    for (;;) {
        unsigned short length = 0;
        ISC_STATUS rc = isc_get_segment(status.get(), &blob.handle, &length, kSegmentSize, buffer);
        // isc_segment means that the segment is longer than the buffer and the next call brings
        // more of it: a segment of 40000 bytes arrives as 32768 and 7232.
        if (rc == 0 || status.data[1] == isc_segment) {
            bytes.append(buffer, length);
            continue;
        }
        if (status.data[1] == isc_segstr_eof) break;
        db.CheckStatus(status);
    }
    blob.Close(db);
    return bytes;
}

}  // namespace

std::string ReadIBBlob(TIBDatabase& db, isc_tr_handle* tr, const ISC_QUAD& id) {
    return ReadWithBpb(db, tr, id, std::string());
}

std::string ReadIBBlob(TIBDatabase& db, isc_tr_handle* tr, const ISC_QUAD& id, int fromCharset, int toCharset) {
    const char bpb[] = {isc_bpb_version1,
                        isc_bpb_source_type,
                        1,
                        isc_blob_text,
                        isc_bpb_source_interp,
                        1,
                        static_cast<char>(fromCharset),
                        isc_bpb_target_type,
                        1,
                        isc_blob_text,
                        isc_bpb_target_interp,
                        1,
                        static_cast<char>(toCharset)};
    // The size is passed explicitly because a character set id of 0 is a zero byte, which would
    // end a C string early.
    return ReadWithBpb(db, tr, id, std::string(bpb, sizeof bpb));
}

ISC_QUAD WriteIBBlob(TIBDatabase& db, isc_tr_handle* tr, const std::string& bytes) {
    TBlobHandle blob;
    ISC_QUAD id{};
    TStatusVector status;
    isc_create_blob2(status.get(), db.Handle(), tr, &blob.handle, &id, 0, nullptr);
    db.CheckStatus(status);
    size_t done = 0;
    // 70000 bytes go out as 32768, 32768 and 4464. Empty input writes no segment and yields the id
    // of an empty blob.
    while (done < bytes.size()) {
        size_t n = std::min<size_t>(kSegmentSize, bytes.size() - done);
        isc_put_segment(status.get(), &blob.handle, static_cast<unsigned short>(n), bytes.data() + done);
        db.CheckStatus(status);
        done += n;
    }
    blob.Close(db);
    return id;
}

}  // namespace mirro
