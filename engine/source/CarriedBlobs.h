#pragma once
// Rows of a relation read with the content of their short blobs carried as
// text in the same row: reading such a blob costs no round trip of its own
// (the blob column itself stays in the row, for the longer ones).
//
// A carried column holds the bytes a read of the blob gives, which are the
// stored ones: of a binary blob, of a text blob that the connection reads
// in the character set it is stored in (or in NONE or OCTETS), and of every
// text blob on a connection without a character set; NULL when the blob is
// null or longer than kCarriedBlobBytes. The other text blobs are not
// carried (a read converts them to the connection's character set).
#include <cstddef>
#include <string>

namespace mirro {

class TIBDatabase;
class TIBSQL;

inline constexpr int kCarriedBlobBytes = 1024;

// The name of the column that carries the blob of result column index.
std::string CarriedBlobColumn(size_t index);

// The select items (each with a "," before it) that carry the blobs of the
// prepared select's result columns from first on, which are the columns of
// the relation aliased alias in the order "alias.*" gives them, on the
// select's connection.
std::string CarriedBlobItems(const TIBSQL& select, size_t first, const std::string& alias);

}  // namespace mirro
