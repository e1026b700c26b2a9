#include "engine/source/CarriedBlobs.h"

#include <ibase.h>

#include <map>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;

// The character sets of the text blob columns of a relation, by column name.
std::map<std::string, int> TextBlobCharsets(const TIBSQL& select, const std::string& relation) {
    TIBSQL query(select.Database(), select.Transaction());
    query.SetSQL(
        "SELECT RF.RDB$FIELD_NAME,COALESCE(F.RDB$CHARACTER_SET_ID,0) FROM RDB$RELATION_FIELDS RF "
        "INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME=? AND F.RDB$FIELD_TYPE=261 AND F.RDB$FIELD_SUB_TYPE=1");
    query.Prepare();
    query.Params(0).SetAsString(relation);
    query.ExecQuery();
    std::map<std::string, int> charsets;
    for (; !query.Eof(); query.Next()) charsets[TrimRight(query.Fields(0).AsString())] = query.Fields(1).AsInteger();
    query.Close();
    return charsets;
}

}  // namespace

std::string CarriedBlobColumn(size_t index) { return Format("MIRRO$BLOB{}", index); }

std::string CarriedBlobItems(const TIBSQL& select, size_t first, const std::string& alias) {
    TIBDatabase& database = *select.Database();
    const int dialect = database.SQLDialect();
    // Without a character set of the connection, text blobs are read as
    // they are stored.
    const std::string connectionCharset = UpperCase(database.Params().Value("lc_ctype"));
    const bool rawTexts = connectionCharset.empty() || connectionCharset == "NONE";
    std::map<std::string, std::map<std::string, int>> relations;  // text blob character sets
    std::string items;
    for (size_t i = first; i < select.FieldCount(); ++i) {
        const TIBXSQLVAR& column = select.Fields(i);
        if (column.SQLType() != SQL_BLOB || (column.SQLSubtype() != 0 && column.SQLSubtype() != 1)) continue;
        if (column.SQLSubtype() == 1 && !rawTexts) {
            // A text blob read in the character set it is stored in comes
            // as it is stored; one read in another is converted.
            const int described = column.SQLScale() & 0xFF;
            if (described != kCharsetNone && described != kCharsetOctets) {
                auto found = relations.find(column.RelationName());
                if (found == relations.end())
                    found =
                        relations.emplace(column.RelationName(), TextBlobCharsets(select, column.RelationName())).first;
                const auto own = found->second.find(column.Name());
                if (own == found->second.end() || own->second != described) continue;
            }
        }
        const std::string name = alias + "." + TMirrovan::QuoteName(dialect, column.Name());
        items += Format(",IIF(OCTET_LENGTH({0})<={1},CAST({0} AS VARCHAR({1}) CHARACTER SET OCTETS),NULL) AS {2}", name,
                        kCarriedBlobBytes, CarriedBlobColumn(i));
    }
    return items;
}

}  // namespace mirro
