#pragma once
// Reading and writing whole blobs, binary safe, in segments of up to 32 KB.
// Errors are raised through the connection (which notes a lost connection).
#include <string>

#include <ibase.h>

namespace mirro {

class TIBDatabase;

std::string ReadIBBlob(TIBDatabase& db, isc_tr_handle* tr, const ISC_QUAD& id);
ISC_QUAD WriteIBBlob(TIBDatabase& db, isc_tr_handle* tr, const std::string& bytes);

}  // namespace mirro
