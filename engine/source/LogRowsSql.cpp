#include "engine/source/LogRowsSql.h"

#include "base/Format.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// LOG2's rows whose DBMASK is not 0.
std::string LoggedRowsCondition(const std::string& alias, int32_t schemaId, int32_t groupId) {
    std::string condition;
    if (schemaId != 0) condition += Format("{}.SCHEMAID={} AND ", alias, schemaId);
    if (groupId != 0) condition += Format("{}.GROUPID={} AND ", alias, groupId);
    return condition + Format("{}.DBMASK<>0", alias);
}

}  // namespace

std::string LogRowsCondition(const std::string& alias, int32_t schemaId, int32_t groupId, int32_t mask) {
    return LoggedRowsCondition(alias, schemaId, groupId) + Format(" AND BIN_AND({}.DBMASK,{})<>0", alias, mask);
}

std::string LogRowsSelect(int dialect, const std::string& prefix, int32_t schemaId, int32_t groupId) {
    return Format("SELECT L.SCHEMAID,L.GROUPID,L.DBMASK,L.DBMASK_PENDING,L.SEQID,L.RELATIONID,L.REPLTYPE,L.STAMP,"
                  "L.OLDPKEY,L.NEWPKEY,C.SEPARATOR,C.RELATIONNAME FROM {} L LEFT JOIN {} C ON "
                  "C.SCHEMAID=L.SCHEMAID AND C.GROUPID=L.GROUPID AND C.RELATIONID=L.RELATIONID WHERE {} ORDER BY {}",
                  TMirrovan::QuoteName(dialect, prefix + "LOG"), TMirrovan::QuoteName(dialect, prefix + "CONFIG"),
                  LoggedRowsCondition("L", schemaId, groupId), LogRowsOrder("L"));
}

std::string LogRowsOrder(const std::string& alias) { return Format("{0}.SCHEMAID,{0}.GROUPID,{0}.SEQID", alias); }

std::string FieldRowsBlock(int dialect, const std::string& prefix, int32_t schemaId, int32_t groupId, int32_t mask) {
    auto name = [&](const char* word) { return TMirrovan::QuoteName(dialect, prefix + word); };
    // The FIELD rows of each log row through the primary key of FIELD, in
    // its order (SCHEMAID, SEQID, MODE, FIELDID), as FIELD2 reads them. A
    // text's bytes pass through OCTETS: a blob cast to NONE straight away
    // has its control and high bytes replaced.
    return Format(
        "EXECUTE BLOCK RETURNS (SCHEMAID INTEGER, SEQID INTEGER, MODE CHAR(1), FIELDID INTEGER, DATATYPE CHAR(1), "
        "DATA_N INTEGER, DATA_B BLOB, DATA_M BLOB, DATA_I INTEGER, DATA_D DOUBLE PRECISION, DATA_T TIMESTAMP, "
        "DATA_S VARCHAR({0}) CHARACTER SET NONE, {1} SMALLINT) AS\n"
        "DECLARE P INTEGER;\n"
        "DECLARE T VARCHAR({0}) CHARACTER SET NONE;\n"
        "BEGIN\n"
        "  DATA_N = NULL;\n"
        "  FOR SELECT L.SCHEMAID,L.SEQID FROM {2} L WHERE {3} ORDER BY {4} INTO :SCHEMAID,:SEQID DO\n"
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
        "    DATA_M = IIF(DATATYPE = 'M', DATA_B, NULL);\n"
        "    SUSPEND;\n"
        "  END\n"
        "END",
        kInlineTextBytes, kWholeValueColumn, name("LOG"), LogRowsCondition("L", schemaId, groupId, mask),
        LogRowsOrder("L"), name("FIELD"), name("BLOB_TO_TIMESTAMP"), name("BLOB_TO_INTEGER"),
        name("BLOB_TO_DOUBLE"));
}

}  // namespace mirro
