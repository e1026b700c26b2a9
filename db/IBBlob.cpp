#include "db/IBBlob.h"

#include "db/IBError.h"

namespace mirro {

namespace {

constexpr unsigned short kSegmentSize = 32 * 1024;

// Closes (or cancels, after an error) an open blob handle.
class TBlobHandle {
public:
    ~TBlobHandle() {
        if (handle) {
            TStatusVector status;
            isc_cancel_blob(status.get(), &handle);
        }
    }
    void Close() {
        TStatusVector status;
        isc_close_blob(status.get(), &handle);
        status.Check();
        handle = 0;
    }
    isc_blob_handle handle = 0;
};

}  // namespace

std::string ReadIBBlob(isc_db_handle* db, isc_tr_handle* tr, const ISC_QUAD& id) {
    TBlobHandle blob;
    ISC_QUAD blobId = id;
    TStatusVector status;
    isc_open_blob2(status.get(), db, tr, &blob.handle, &blobId, 0, nullptr);
    status.Check();
    std::string bytes;
    char buffer[kSegmentSize];
    for (;;) {
        unsigned short length = 0;
        ISC_STATUS rc = isc_get_segment(status.get(), &blob.handle, &length, kSegmentSize, buffer);
        if (rc == 0 || status.data[1] == isc_segment) {
            bytes.append(buffer, length);
            continue;
        }
        if (status.data[1] == isc_segstr_eof) break;
        status.Check();
    }
    blob.Close();
    return bytes;
}

ISC_QUAD WriteIBBlob(isc_db_handle* db, isc_tr_handle* tr, const std::string& bytes) {
    TBlobHandle blob;
    ISC_QUAD id{};
    TStatusVector status;
    isc_create_blob2(status.get(), db, tr, &blob.handle, &id, 0, nullptr);
    status.Check();
    size_t done = 0;
    while (done < bytes.size()) {
        size_t n = std::min<size_t>(kSegmentSize, bytes.size() - done);
        isc_put_segment(status.get(), &blob.handle, static_cast<unsigned short>(n), bytes.data() + done);
        status.Check();
        done += n;
    }
    blob.Close();
    return id;
}

}  // namespace mirro
