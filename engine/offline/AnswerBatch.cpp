/*
 * Retires a list of log entries for the databases in a mask with one server-side block instead of
 * a statement per entry. The constructor builds the block's text for the database's dialect and
 * table prefix, and Retire runs it and returns how many ids were served and how many were skipped.
 */
#include "engine/offline/AnswerBatch.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

std::string AnswerBlockText(TIBDatabase& database, const std::string& prefix) {
    const int dialect = database.SQLDialect();
    // B is reset for each id because a SELECT INTO that finds no row leaves its variable
    // unchanged, and a missing entry would then reuse the bits of the one before. Pending bits 6
    // with mask 3 give B = 2, which goes to the procedure; pending bits 4 with mask 3 give 0 and
    // count as skipped, as does a missing row.
    return Format(
        "EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?, SCHEMAID INTEGER = ?, DBMASK INTEGER = ?)\n"
        "RETURNS (SERVED INTEGER, SKIPPED INTEGER) AS\n"
        "{}"
        "DECLARE B INTEGER;\n"
        "DECLARE R INTEGER;\n"
        "BEGIN\n"
        "  SERVED = 0; SKIPPED = 0;\n"
        "{}"
        "    B = NULL;\n"
        "    SELECT BIN_AND(DBMASK_PENDING, :DBMASK) FROM {} WHERE SCHEMAID = :SCHEMAID AND SEQID = :S INTO :B;\n"
        "    IF (COALESCE(B, 0) = 0) THEN\n"
        "      SKIPPED = SKIPPED + 1;\n"
        "    ELSE\n"
        "    BEGIN\n"
        "      EXECUTE PROCEDURE {}(:SCHEMAID, :S, :B, 0, NULL, NULL) RETURNING_VALUES :R;\n"
        "      SERVED = SERVED + 1;\n"
        "    END\n"
        "{}"
        "  SUSPEND;\n"
        "END",
        TSeqIdListBlock::kWalkDeclarations, TSeqIdListBlock::kWalkHead, TMirrovan::QuoteName(dialect, prefix + "LOG"),
        TMirrovan::QuoteName(dialect, prefix + "LOG_DELETE"), TSeqIdListBlock::kWalkTail);
}

}  // namespace

TAnswerBatch::TAnswerBatch(TIBDatabase& database, const std::string& prefix)
    : block_(database, AnswerBlockText(database, prefix)) {}

TAnswerBatch::~TAnswerBatch() = default;

TAnswerBatch::TTotals TAnswerBatch::Retire(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask) {
    TTotals totals;
    if (seqIds.empty()) return totals;
    // The two values follow the order of SCHEMAID and DBMASK in the block, and the row holds
    // SERVED and SKIPPED in the order of its RETURNS clause.
    const std::vector<int32_t> row = block_.Run(seqIds, {schemaId, mask}, 2);
    totals.Served = row[0];
    totals.Skipped = row[1];
    return totals;
}

}  // namespace mirro
