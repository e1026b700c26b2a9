#include "manager/NameCase.h"

#include <QChar>
#include <QList>
#include <QString>

#include <utility>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBParamList.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"

namespace mirro::man {

namespace {

bool IsUnicodeSet(const std::string& set) { return set == "UTF8" || set == "UNICODE_FSS"; }

std::string Literal(const std::string& text) { return "'" + EscapeSQLQuotes(text) + "'"; }

}  // namespace

ENotInCharacterSet::ENotInCharacterSet(const std::string& text, const std::string& characterSet)
    : Exception(Format("\"{}\" cannot be stored in character set {}", text, characterSet)),
      characterSet_(characterSet) {}

TNameCase::TNameCase(TIBDatabase& database, TIBTransaction* transaction, std::string table, std::string column)
    : database_(database), transaction_(transaction), table_(std::move(table)), column_(std::move(column)) {}

const std::string& TNameCase::CharacterSet() {
    if (characterSet_) return *characterSet_;
    TIBSQL q(&database_, transaction_ != nullptr ? transaction_ : &database_.DefaultTransaction());
    const int dialect = database_.SQLDialect();
    q.SetSQL(
        "SELECT CS.RDB$CHARACTER_SET_NAME FROM RDB$RELATION_FIELDS RF\n"
        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE\n"
        "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID=F.RDB$CHARACTER_SET_ID\n"
        "WHERE RF.RDB$RELATION_NAME=" +
        Literal(TMirrovan::NormalizeName(dialect, table_)) +
        " AND RF.RDB$FIELD_NAME=" + Literal(TMirrovan::NormalizeName(dialect, column_)));
    q.ExecQuery();
    std::string set = q.Eof() || q.Fields(0).IsNull() ? "NONE" : TrimRight(q.Fields(0).AsString());
    q.Close();
    characterSet_ = set;
    return *characterSet_;
}

bool TNameCase::ServerKnowsText() {
    const std::string& column = CharacterSet();
    if (column == "NONE" || column == "OCTETS") return false;
    std::string connection = IBUpperCase(database_.Params().Value("lc_ctype"));
    if (connection.empty()) connection = "NONE";
    return IsUnicodeSet(connection) || (connection == "NONE" && IsUnicodeSet(column));
}

std::string TNameCase::Upper(const std::string& text) {
    if (IsAscii(text)) return IBUpperCase(text);
    if (!ServerKnowsText()) return UnicodeUpper(text);
    const int dialect = database_.SQLDialect();
    TIBSQL q(&database_, transaction_ != nullptr ? transaction_ : &database_.DefaultTransaction());
    q.SetSQL("SELECT UPPER(CAST(? AS TYPE OF COLUMN " + TMirrovan::QuoteName(dialect, table_) + "." +
             TMirrovan::QuoteName(dialect, column_) + ")) FROM RDB$DATABASE");
    try {
        q.Prepare();
        q.Params(0).SetAsString(text);
        q.ExecQuery();
    } catch (const EIBInterBaseError& e) {
        if (e.HasGDSCode(isc_transliteration_failed) || e.HasGDSCode(isc_malformed_string))
            throw ENotInCharacterSet(text, CharacterSet());
        throw;
    }
    const std::string upper = q.Fields(0).AsString();
    q.Close();
    return upper;
}

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string UnicodeUpper(const std::string& text) {
    const QString unicode = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (unicode.toUtf8().toStdString() != text) return IBUpperCase(text);  // no UTF-8
    QString upper;
    for (const uint letter : unicode.toUcs4()) {
        const char32_t big = QChar::toUpper(static_cast<char32_t>(letter));
        upper += QString::fromUcs4(&big, 1);
    }
    return upper.toStdString();
}

}  // namespace mirro::man
