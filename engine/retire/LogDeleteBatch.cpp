/*
 * Builds one EXECUTE BLOCK that walks a list of SEQIDs, gets a RESULT for each row and adds the
 * RESULTs up in four counters. The constructor fixes the text, including the action type, so an
 * object serves one action type for its whole life. Serve runs the block once for a list that fits
 * a statement; ServeAll cuts a longer list into pieces and sums what Serve answers.
 */
#include "engine/retire/LogDeleteBatch.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// The rows' RESULTs counted into the block's outputs.
constexpr const char* kCountResult =
    "    R = COALESCE(R, 0);\n"
    "    IF (BIN_AND(R, 15) = 1) THEN LOG_UPDATED = LOG_UPDATED + 1;\n"
    "    IF (BIN_AND(R, 15) = 2) THEN LOG_DELETED = LOG_DELETED + 1;\n"
    "    IF (BIN_AND(BIN_SHR(R, 4), 15) = 1) THEN MAN_UPDATED = MAN_UPDATED + 1;\n"
    "    IF (BIN_AND(BIN_SHR(R, 4), 15) = 2) THEN MAN_INSERTED = MAN_INSERTED + 1;\n";

// What LOG_DELETE(SCHEMAID, S, DBMASK, 0, NULL, NULL) does to the row and
// answers, written out with the server's own bit functions (the procedure's
// calls of the UDF library cost the server several times the row's own
// work): the row's bits of DBMASK go from both masks; a row left with no
// bit is deleted (RESULT 2), one whose masks changed is updated (RESULT 1).
std::string ServedStep(const std::string& log) {
    const std::string row = " WHERE SCHEMAID=:SCHEMAID AND SEQID=:S";
    // LM and LP are cleared for each SEQID because a SELECT that finds no row leaves its INTO
    // variables as they were, and the last row's masks would then be applied to this one. A
    // missing row thus keeps R = 0. With DBMASK 3, a row with masks 6 and 1 gives B = 3, M2 = 4
    // and P2 = 0, so it is updated; masks 2 and 1 leave 0 and 0, so it is deleted; masks 4 and 0
    // stay the same and R stays 0.
    return "    LM = NULL;\n"
           "    LP = NULL;\n"
           "    R = 0;\n"
           "    SELECT DBMASK, DBMASK_PENDING FROM " + log + row + " INTO :LM, :LP;\n"
           "    IF (LM IS NOT NULL) THEN\n"
           "    BEGIN\n"
           "      B = BIN_AND(BIN_OR(LM, LP), :DBMASK);\n"
           "      M2 = BIN_AND(LM, BIN_NOT(B));\n"
           "      P2 = BIN_AND(LP, BIN_NOT(B));\n"
           "      IF (M2 <> 0 OR P2 <> 0) THEN\n"
           "      BEGIN\n"
           "        IF (M2 <> LM OR P2 <> LP) THEN\n"
           "        BEGIN\n"
           "          UPDATE " + log + " SET DBMASK=:M2,DBMASK_PENDING=:P2" + row + ";\n"
           "          R = 1;\n"
           "        END\n"
           "      END\n"
           "      ELSE\n"
           "      BEGIN\n"
           "        DELETE FROM " + log + row + ";\n"
           "        R = 2;\n"
           "      END\n"
           "    END\n";
}

}  // namespace

// The five inserted pieces must keep the order of the placeholders: walk declarations, walk head,
// the step for one row, the counting, walk tail. Whichever step is chosen has to leave its answer
// in R, which the counting then splits: 33 is 2 * 16 + 1 and adds one to LOG_UPDATED and one to
// MAN_INSERTED.
TLogDeleteBatch::TLogDeleteBatch(TIBDatabase& database, const std::string& prefix, int32_t actionType)
    : block_(database,
             Format("EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?, SCHEMAID INTEGER = ?, DBMASK INTEGER = "
                    "?)\n"
                    "RETURNS (LOG_UPDATED INTEGER, LOG_DELETED INTEGER, MAN_UPDATED INTEGER, MAN_INSERTED INTEGER) AS\n"
                    "{}"
                    "DECLARE R INTEGER;\n"
                    "DECLARE LM INTEGER;\n"
                    "DECLARE LP INTEGER;\n"
                    "DECLARE B INTEGER;\n"
                    "DECLARE M2 INTEGER;\n"
                    "DECLARE P2 INTEGER;\n"
                    "BEGIN\n"
                    "  LOG_UPDATED = 0; LOG_DELETED = 0; MAN_UPDATED = 0; MAN_INSERTED = 0;\n"
                    "{}"
                    "{}"
                    "{}"
                    "{}"
                    "  SUSPEND;\n"
                    "END",
                    TSeqIdListBlock::kWalkDeclarations, TSeqIdListBlock::kWalkHead,
                    actionType == 0
                        ? ServedStep(TMirrovan::QuoteName(database.SQLDialect(), prefix + "LOG"))
                        : Format("    EXECUTE PROCEDURE {}(:SCHEMAID, :S, :DBMASK, {}, NULL, NULL) RETURNING_VALUES :R;\n",
                                 TMirrovan::QuoteName(database.SQLDialect(), prefix + "LOG_DELETE"), actionType),
                    kCountResult, TSeqIdListBlock::kWalkTail)) {}

TLogDeleteBatch::~TLogDeleteBatch() = default;

TLogDeleteBatch::TTotals TLogDeleteBatch::Serve(int32_t schemaId, const std::vector<int32_t>& seqIds,
                                                int32_t dbMask) {
    TTotals totals;
    if (seqIds.empty()) return totals;
    // The values follow the order of the block's parameters after IDS, and the 4 matches its
    // RETURNS columns, which are read by position below. A change to either list in the text must
    // be made here too.
    const std::vector<int32_t> row = block_.Run(seqIds, {schemaId, dbMask}, 4);
    totals.LogUpdated = row[0];
    totals.LogDeleted = row[1];
    totals.ManUpdated = row[2];
    totals.ManInserted = row[3];
    return totals;
}

TLogDeleteBatch::TTotals TLogDeleteBatch::ServeAll(int32_t schemaId, const std::vector<int32_t>& seqIds,
                                                   int32_t dbMask) {
    TTotals totals;
    // Each piece is a statement of its own. When a later one fails, the work of the earlier ones
    // stays in the transaction, and their totals are lost with the exception.
    for (const std::vector<int32_t>& piece : TSeqIdListBlock::Pieces(seqIds)) {
        const TTotals part = Serve(schemaId, piece, dbMask);
        totals.LogUpdated += part.LogUpdated;
        totals.LogDeleted += part.LogDeleted;
        totals.ManUpdated += part.ManUpdated;
        totals.ManInserted += part.ManInserted;
    }
    return totals;
}

}  // namespace mirro
