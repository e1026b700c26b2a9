#include "engine/source/LogRowsSql.h"

#include "base/Format.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// The rows of scope: its schemas and groups, and DBMASK<>0 unless it takes
// every row.
std::string ScopeCondition(const std::string& alias, const TLogScope& scope) {
    std::string condition = IdListCondition(scope.SchemaIds, alias + ".SCHEMAID");
    const std::string groups = IdListCondition(scope.GroupIds, alias + ".GROUPID");
    if (!groups.empty()) condition += (condition.empty() ? "" : " AND ") + groups;
    if (!scope.WithoutBits) condition += (condition.empty() ? "" : " AND ") + Format("{}.DBMASK<>0", alias);
    return condition;
}

}  // namespace

TLogScope TLogScope::Of(int32_t schemaId, int32_t groupId) {
    TLogScope scope;
    if (schemaId != 0) scope.SchemaIds = {schemaId};
    if (groupId != 0) scope.GroupIds = {groupId};
    return scope;
}

std::string LogRowsCondition(const std::string& alias, const TLogScope& scope, int32_t mask) {
    TLogScope withBits = scope;
    withBits.WithoutBits = false;
    return ScopeCondition(alias, withBits) + Format(" AND BIN_AND({}.DBMASK,{})<>0", alias, mask);
}

std::string LogRowsOrder(const std::string& alias) { return Format("{0}.SCHEMAID,{0}.GROUPID,{0}.SEQID", alias); }

std::string LogRowsSelect(int dialect, const std::string& prefix, const TLogScope& scope, bool stampOrder) {
    const std::string condition = ScopeCondition("L", scope);
    return Format(
        "SELECT L.SCHEMAID,L.GROUPID,L.DBMASK,L.DBMASK_PENDING,L.SEQID,L.RELATIONID,L.REPLTYPE,L.STAMP,"
        "L.OLDPKEY,L.NEWPKEY,C.SEPARATOR,C.RELATIONNAME FROM {} L LEFT JOIN {} C ON "
        "C.SCHEMAID=L.SCHEMAID AND C.GROUPID=L.GROUPID AND C.RELATIONID=L.RELATIONID{} ORDER BY {}{}",
        TMirrovan::QuoteName(dialect, prefix + "LOG"), TMirrovan::QuoteName(dialect, prefix + "CONFIG"),
        condition.empty() ? std::string() : " WHERE " + condition, stampOrder ? "L.STAMP," : "", LogRowsOrder("L"));
}

std::string FieldRowsBlock(int dialect, const std::string& prefix, const TLogScope& scope, int32_t mask) {
    auto name = [&](const char* word) { return TMirrovan::QuoteName(dialect, prefix + word); };
    // The FIELD rows of each log row through the primary key of FIELD, in
    // its order (SCHEMAID, SEQID, MODE, FIELDID), as FIELD2 reads them. A
    // text's bytes pass through OCTETS: a blob cast to NONE straight away
    // has its control and high bytes replaced. A blob or memo within
    // kInlineTextBytes comes whole in DATA_S as well, so that reading it
    // costs no round trip of its own.
    return Format(
        "EXECUTE BLOCK RETURNS (SCHEMAID INTEGER, SEQID INTEGER, MODE CHAR(1), FIELDID INTEGER, DATATYPE CHAR(1), "
        "DATA_N INTEGER, DATA_B BLOB, DATA_M BLOB, DATA_I INTEGER, DATA_D DOUBLE PRECISION, DATA_T TIMESTAMP, "
        "DATA_S VARCHAR({0}) CHARACTER SET NONE, {1} SMALLINT, {9} INTEGER) AS\n"
        "DECLARE P INTEGER;\n"
        "DECLARE T VARCHAR({0}) CHARACTER SET NONE;\n"
        "BEGIN\n"
        "  DATA_N = NULL;\n"
        "  FOR SELECT L.SCHEMAID,L.GROUPID,L.SEQID FROM {2} L WHERE {3} ORDER BY {4} INTO :SCHEMAID,:{9},:SEQID DO\n"
        "  FOR SELECT F.SEQID,F.FIELDID,F.MODE,F.DATATYPE,F.DATA FROM {5} F WHERE F.SCHEMAID=:SCHEMAID AND "
        "F.SEQID=:SEQID ORDER BY F.SCHEMAID,F.SEQID,F.MODE,F.FIELDID INTO :SEQID,:FIELDID,:MODE,:DATATYPE,:DATA_B DO\n"
        "  BEGIN\n"
        "    {1} = 1;\n"
        "    DATA_T = IIF(DATATYPE = 'T', {6}(:DATA_B), NULL);\n"
        "    DATA_I = IIF(DATATYPE = 'I', {7}(:DATA_B), NULL);\n"
        "    DATA_D = IIF(DATATYPE = 'D', {8}(:DATA_B), NULL);\n"
        "    DATA_S = NULL;\n"
        "    IF (DATATYPE = 'S') THEN\n"
        "    BEGIN\n"
        "      IF (DATA_B IS NULL OR OCTET_LENGTH(DATA_B) > {0}) THEN\n"
        "        {1} = 0;\n"
        "      ELSE\n"
        "      BEGIN\n"
        "        T = CAST(DATA_B AS VARCHAR({0}) CHARACTER SET OCTETS);\n"
        "        P = POSITION(ASCII_CHAR(0) IN T);\n"
        "        IF (P > 0) THEN T = SUBSTRING(T FROM 1 FOR P - 1);\n"
        "        DATA_S = T;\n"
        "      END\n"
        "    END\n"
        "    ELSE IF ((DATATYPE = 'B' OR DATATYPE = 'M') AND OCTET_LENGTH(DATA_B) <= {0}) THEN\n"
        "      DATA_S = CAST(DATA_B AS VARCHAR({0}) CHARACTER SET OCTETS);\n"
        "    DATA_M = IIF(DATATYPE = 'M', DATA_B, NULL);\n"
        "    SUSPEND;\n"
        "  END\n"
        "END",
        kInlineTextBytes, kWholeValueColumn, name("LOG"), LogRowsCondition("L", scope, mask), LogRowsOrder("L"),
        name("FIELD"), name("BLOB_TO_TIMESTAMP"), name("BLOB_TO_INTEGER"), name("BLOB_TO_DOUBLE"), kGroupIdColumn);
}

}  // namespace mirro
