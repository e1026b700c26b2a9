#pragma once
// TNameCase: the upper case in which the manager stores the names of one
// column (environment names, replication user names), so that a name with
// letters beyond ASCII is stored as the database would compare it.
//
// The manager's texts are UTF-8. Where the server knows the characters of
// that text in the column's character set, the server upper-cases them
// (UPPER() of the column's own character set: in a UTF8 column "städte"
// becomes "STÄDTE", in a WIN1251 column "тест" becomes "ТЕСТ"): that is when
// the column has a character set with letters (not NONE or OCTETS) and the
// connection hands it the text as UTF-8 (connection character set UTF8 or
// UNICODE_FSS; NONE only into a UTF8 column). A text the column's character
// set cannot hold then fails with ENotInCharacterSet. Otherwise (a NONE
// column, which keeps the UTF-8 bytes as they are, or a connection that
// would misread them) the text is upper-cased as Unicode, letter by letter
// (ß stays ß, as the server's Unicode upper case keeps it); a text that is
// no UTF-8 gets its ASCII letters upper-cased only. ASCII texts never ask
// the server.
#include <optional>
#include <string>

#include "base/Exception.h"

namespace mirro {
class TIBDatabase;
class TIBTransaction;
}  // namespace mirro

namespace mirro::man {

// The column's character set cannot hold a text.
class ENotInCharacterSet : public Exception {
public:
    ENotInCharacterSet(const std::string& text, const std::string& characterSet);
    const std::string& CharacterSet() const { return characterSet_; }

private:
    std::string characterSet_;
};

class TNameCase {
public:
    // table: the table's name with its prefix (as stored, unquoted); column:
    // the column's name. Statements run in transaction (none: the database's
    // default transaction).
    TNameCase(TIBDatabase& database, TIBTransaction* transaction, std::string table, std::string column);

    std::string Upper(const std::string& text);
    // The column's character set (asked of the database once).
    const std::string& CharacterSet();

private:
    bool ServerKnowsText();
    TIBDatabase& database_;
    TIBTransaction* transaction_;
    std::string table_;
    std::string column_;
    std::optional<std::string> characterSet_;
};

// Whether every byte of the text is ASCII: its upper case is the same in
// every character set.
bool IsAscii(const std::string& text);

// The Unicode upper case of a UTF-8 text, letter by letter (simple case
// mapping); a text that is no UTF-8 gets its ASCII letters upper-cased only.
std::string UnicodeUpper(const std::string& text);

}  // namespace mirro::man
