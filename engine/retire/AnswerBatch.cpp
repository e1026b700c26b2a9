#include "engine/retire/AnswerBatch.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// For each row S: B = the target's bits pending in the row. LOG_DELETE(S,
// B, action 0) would clear B from both masks (the right-hand sides read the
// row as it was) and delete the row when neither mask keeps a bit; one
// UPDATE, else one DELETE, does that to the row itself. A row that has no
// bit of B (gone, or never sent to the target) is only counted as skipped.
std::string AnswerBlockText(TIBDatabase& database, const std::string& prefix) {
    const int dialect = database.SQLDialect();
    return Format(
        "EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?, SCHEMAID INTEGER = ?, DBMASK INTEGER = ?)\n"
        "RETURNS (SERVED INTEGER, SKIPPED INTEGER) AS\n"
        "{0}"
        "BEGIN\n"
        "  SERVED = 0; SKIPPED = 0;\n"
        "{1}"
        "    UPDATE {3} SET DBMASK=BIN_AND(DBMASK,BIN_NOT(BIN_AND(DBMASK_PENDING,:DBMASK))),\n"
        "      DBMASK_PENDING=BIN_AND(DBMASK_PENDING,BIN_NOT(:DBMASK))\n"
        "      WHERE SCHEMAID=:SCHEMAID AND SEQID=:S AND BIN_AND(DBMASK_PENDING,:DBMASK)<>0 AND\n"
        "      (BIN_AND(DBMASK,BIN_NOT(BIN_AND(DBMASK_PENDING,:DBMASK)))<>0 OR "
        "BIN_AND(DBMASK_PENDING,BIN_NOT(:DBMASK))<>0);\n"
        "    IF (ROW_COUNT = 0) THEN\n"
        "      DELETE FROM {3} WHERE SCHEMAID=:SCHEMAID AND SEQID=:S AND BIN_AND(DBMASK_PENDING,:DBMASK)<>0 AND\n"
        "        BIN_AND(DBMASK,BIN_NOT(BIN_AND(DBMASK_PENDING,:DBMASK)))=0 AND "
        "BIN_AND(DBMASK_PENDING,BIN_NOT(:DBMASK))=0;\n"
        "    IF (ROW_COUNT = 0) THEN\n"
        "      SKIPPED = SKIPPED + 1;\n"
        "    ELSE\n"
        "      SERVED = SERVED + 1;\n"
        "{2}"
        "  SUSPEND;\n"
        "END",
        TSeqIdListBlock::kWalkDeclarations, TSeqIdListBlock::kWalkHead, TSeqIdListBlock::kWalkTail,
        TMirrovan::QuoteName(dialect, prefix + "LOG"));
}

}  // namespace

TAnswerBatch::TAnswerBatch(TIBDatabase& database, const std::string& prefix)
    : block_(database, AnswerBlockText(database, prefix)) {}

TAnswerBatch::~TAnswerBatch() = default;

TAnswerBatch::TTotals TAnswerBatch::Retire(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask) {
    TTotals totals;
    if (seqIds.empty()) return totals;
    const std::vector<int32_t> row = block_.Run(seqIds, {schemaId, mask}, 2);
    totals.Served = row[0];
    totals.Skipped = row[1];
    return totals;
}

}  // namespace mirro
