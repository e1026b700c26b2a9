#pragma once
// Upper case of names as the server makes it: UPPER() of a column's own
// character set, asked of the database that holds the column, so that a
// name with letters beyond ASCII is stored as SQL would compare it (in a
// UTF8 database "städte" becomes "STÄDTE"; in one of character set NONE only
// the ASCII letters change). A text longer than the column fails with the
// server's truncation error.
#include <string>

namespace mirro {
class TIBDatabase;
class TIBTransaction;
}  // namespace mirro

namespace mirro::man {

// quotedTable and quotedColumn as the statement writes them (QuoteName).
std::string ServerUpperCase(TIBDatabase& database, TIBTransaction* transaction, const std::string& quotedTable,
                            const std::string& quotedColumn, const std::string& text);

// Whether every byte of the text is ASCII: its upper case is the same in
// every character set, and the server need not be asked.
bool IsAscii(const std::string& text);

}  // namespace mirro::man
