#pragma once
// Reading and writing whole blobs, binary safe, in segments of up to 32 KB.
// Errors are raised through the connection (which notes a lost connection).
// ReadIBBlob with two character set ids reads the blob's content as text of
// fromCharset converted by the server into toCharset (a blob of any subtype;
// a character the target set lacks raises the server's transliteration
// error).
#include <string>

#include <ibase.h>

namespace mirro {

class TIBDatabase;

std::string ReadIBBlob(TIBDatabase& db, isc_tr_handle* tr, const ISC_QUAD& id);
std::string ReadIBBlob(TIBDatabase& db, isc_tr_handle* tr, const ISC_QUAD& id, int fromCharset, int toCharset);
ISC_QUAD WriteIBBlob(TIBDatabase& db, isc_tr_handle* tr, const std::string& bytes);

}  // namespace mirro
