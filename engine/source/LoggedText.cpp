#include "engine/source/LoggedText.h"

#include <map>
#include <string>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBXSQLVar.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/records/ReplLogRecord.h"

namespace mirro {

namespace {

// Cache values of a field: not a text column; a text column whose bytes stay;
// "C" + set: converted from that set; "A" + set: likewise, 7-bit texts stay;
// "B" + set id + "," + connection's set id: a text blob of that set.
constexpr char kNoText[] = "-";
constexpr char kKeepBytes[] = "K";
constexpr char kConvert = 'C';
constexpr char kConvertNon7Bit = 'A';
constexpr char kTextBlob = 'B';

constexpr int kCharsetNone = 0, kCharsetOctets = 1, kCharsetUnicodeFss = 3, kCharsetUtf8 = 4;

// Sets whose bytes 0x00-0x7F are the ASCII characters in every text.
bool AsciiCompatible(int charsetId, int bytesPerCharacter) {
    return bytesPerCharacter == 1 || charsetId == kCharsetUtf8 || charsetId == kCharsetUnicodeFss;
}

bool Is7Bit(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

std::string CacheKeyOf(const TReplLogRecord& rec, int index) { return Format("{}TextSet_{}", rec.CacheKey, index); }

// The text columns of the record's relation and how their logged values are
// converted, into the relation cache.
void LoadTextSets(const TReplLogRecord& rec, const TIBSQL& reader) {
    TIBDatabase& db = *reader.Database();
    const int dialect = db.SQLDialect();
    TIBSQL query(&db, reader.Transaction());
    query.SetSQL(
        "SELECT RF.RDB$FIELD_NAME,F.RDB$FIELD_TYPE,F.RDB$CHARACTER_SET_ID,CS.RDB$CHARACTER_SET_NAME,"
        "CS.RDB$BYTES_PER_CHARACTER,C.RDB$CHARACTER_SET_ID,C.RDB$BYTES_PER_CHARACTER,F.RDB$FIELD_SUB_TYPE "
        "FROM RDB$RELATION_FIELDS RF INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE "
        "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID=F.RDB$CHARACTER_SET_ID "
        "LEFT JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID=CURRENT_CONNECTION "
        "LEFT JOIN RDB$CHARACTER_SETS C ON C.RDB$CHARACTER_SET_ID=A.MON$CHARACTER_SET_ID "
        "WHERE RF.RDB$RELATION_NAME=?");
    query.Prepare();
    query.Params(0).SetAsString(TMirrovan::NormalizeName(dialect, rec.FieldDefs.RelationName));
    query.ExecQuery();
    std::map<std::string, std::string> sets;
    for (; !query.Eof(); query.Next()) {
        const int type = query.Fields(1).AsInteger();
        const bool text = type == 14 || type == 37 || type == 40;  // CHAR, VARCHAR, CSTRING
        const bool textBlob = type == 261 && !query.Fields(7).IsNull() && query.Fields(7).AsInteger() == 1;
        std::string& value = sets[TrimRight(query.Fields(0).AsString())];
        if (!text && !textBlob) {
            value = kNoText;
            continue;
        }
        const int charset = query.Fields(2).IsNull() ? kCharsetNone : query.Fields(2).AsInteger();
        const int connection = query.Fields(5).IsNull() ? kCharsetNone : query.Fields(5).AsInteger();
        if (charset == kCharsetNone || charset == kCharsetOctets || connection == kCharsetNone ||
            charset == connection) {
            // A blob's bytes are its value as they stand.
            value = textBlob ? kNoText : kKeepBytes;
            continue;
        }
        if (textBlob) {
            value = Format("{}{},{}", kTextBlob, charset, connection);
            continue;
        }
        const std::string name = Trim(query.Fields(3).AsString());
        if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
            RaiseMirrovanError(Format("Character set {} of \"{}\".\"{}\" is not known", charset,
                                      rec.FieldDefs.RelationName, TrimRight(query.Fields(0).AsString())),
                               1);
        const bool ascii = AsciiCompatible(charset, query.Fields(4).AsInteger()) &&
                           AsciiCompatible(connection, query.Fields(6).AsInteger());
        value = (ascii ? kConvertNon7Bit : kConvert) + name;
    }
    query.Close();
    for (int n = 0; n < rec.FieldDefs.FieldCount(); ++n) {
        const auto found = sets.find(TMirrovan::NormalizeName(dialect, rec.FieldDefs.ItemAt(n).FieldName));
        rec.Replicator->Cache.PutValue(CacheKeyOf(rec, n), found == sets.end() ? kNoText : found->second);
    }
}

// bytes of the set charset as the connection reads them.
std::string ConvertedText(const std::string& bytes, const std::string& charset, const TIBSQL& reader) {
    TIBSQL query(reader.Database(), reader.Transaction());
    query.SetSQL(
        Format("SELECT CAST(CAST(? AS VARCHAR(32765) CHARACTER SET OCTETS) AS VARCHAR({}) CHARACTER SET {}) "
               "FROM RDB$DATABASE",
               bytes.empty() ? 1 : bytes.size(), charset));
    query.Prepare();
    query.Params(0).SetAsString(bytes);
    query.ExecQuery();
    std::string text = query.Fields(0).AsString();
    query.Close();
    return text;
}

}  // namespace

void ConvertLoggedText(TReplLogField_IBSQL& accessor, const TReplLogRecord& rec, int index, const TIBSQL& reader) {
    accessor.ClearText();
    if (accessor.Column == nullptr || accessor.Column->IsNull()) return;
    const std::string key = CacheKeyOf(rec, index);
    if (rec.Replicator->Cache.IndexOfKey(key) < 0) LoadTextSets(rec, reader);
    const std::string set = rec.Replicator->Cache.GetValue(key);
    if (set == kNoText) return;
    if (set[0] == kTextBlob) {
        // The triggers log a text blob as a memo ('M').
        if (accessor.TextBlob) {
            const size_t comma = set.find(',');
            accessor.SetTextCharsets(std::stoi(set.substr(1, comma - 1)), std::stoi(set.substr(comma + 1)));
        }
        return;
    }
    // The logged bytes (a short blob's from the column that carries it).
    std::string bytes = accessor.GetAsString();
    if (set != kKeepBytes && !(set[0] == kConvertNon7Bit && Is7Bit(bytes)))
        bytes = ConvertedText(bytes, set.substr(1), reader);
    accessor.Text = std::move(bytes);
}

}  // namespace mirro
