#pragma once
// Reading and writing whole blobs, binary safe, in segments of up to 32 KB.
#include <string>

#include <ibase.h>

namespace mirro {

std::string ReadIBBlob(isc_db_handle* db, isc_tr_handle* tr, const ISC_QUAD& id);
ISC_QUAD WriteIBBlob(isc_db_handle* db, isc_tr_handle* tr, const std::string& bytes);

}  // namespace mirro
