#pragma once
// The logged value of a text column as the targets need it.
//
// The relation triggers store a text value (FIELD rows 'S', and 'B' for a
// text that holds a zero byte; 'M' for a text blob) in the bytes of the
// column's own character set, while a connection reads every other text,
// the current row's included, in the connection's character set.
// ConvertLoggedText gives the accessor of such a value the text the
// connection would read from the column: converted by the server from the
// column's set into the connection's, as it converts the current value. A
// CHAR or VARCHAR value is converted at once; a text blob is given its
// column's set (TReplLogField_IBSQL::SetTextCharsets), so that a target
// writes its bytes with that set and its text is read converted only when
// asked for. Bytes stay as they are for NONE and OCTETS columns, a column in
// the connection's set, and a connection of the set NONE; so does a 7-bit
// text between two sets that agree on those bytes. Values of other columns
// are left alone.
//
// What each field of a relation needs is read once from the source's system
// tables and kept in the replicator's relation cache (CacheKey +
// "TextSet_" + position).
#include "engine/records/ReplLogField.h"

namespace mirro {

class TIBSQL;
class TReplLogRecord;

// accessor is bound to the logged value of position index of rec, read by
// reader (a statement on the source database, whose transaction the lookups
// share), right after its columns were bound. Sets accessor.Text for a text
// column's value that is not NULL, the character sets for a text blob's.
void ConvertLoggedText(TReplLogField_IBSQL& accessor, const TReplLogRecord& rec, int index, const TIBSQL& reader);

}  // namespace mirro
