/*
 * Retires a list of changes with one statement instead of one call per change: an EXECUTE BLOCK
 * walks the numbers, calls the LOG_DELETE procedure for each and returns four totals in a single
 * row. The constructor builds the text, Serve runs it for one list, and ServeAll cuts a longer
 * list into pieces and adds up their totals.
 */
#include "engine/records/LogDeleteBatch.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"

namespace mirro {

// The procedure's result packs two codes, the log's in the low four bits and the MAN counters' in
// the next four: 33 is 2 * 16 + 1 and counts as LOG_UPDATED and MAN_INSERTED. NULL counts as 0.
// The action type is part of the text, so an object serves one action only.
TLogDeleteBatch::TLogDeleteBatch(TIBDatabase& database, const std::string& prefix, int32_t actionType)
    : block_(database,
             Format("EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?, SCHEMAID INTEGER = ?, DBMASK INTEGER = "
                    "?)\n"
                    "RETURNS (LOG_UPDATED INTEGER, LOG_DELETED INTEGER, MAN_UPDATED INTEGER, MAN_INSERTED INTEGER) AS\n"
                    "{}"
                    "DECLARE R INTEGER;\n"
                    "BEGIN\n"
                    "  LOG_UPDATED = 0; LOG_DELETED = 0; MAN_UPDATED = 0; MAN_INSERTED = 0;\n"
                    "{}"
                    "    EXECUTE PROCEDURE {}(:SCHEMAID, :S, :DBMASK, {}, NULL, NULL) RETURNING_VALUES :R;\n"
                    "    R = COALESCE(R, 0);\n"
                    "    IF (BIN_AND(R, 15) = 1) THEN LOG_UPDATED = LOG_UPDATED + 1;\n"
                    "    IF (BIN_AND(R, 15) = 2) THEN LOG_DELETED = LOG_DELETED + 1;\n"
                    "    IF (BIN_AND(BIN_SHR(R, 4), 15) = 1) THEN MAN_UPDATED = MAN_UPDATED + 1;\n"
                    "    IF (BIN_AND(BIN_SHR(R, 4), 15) = 2) THEN MAN_INSERTED = MAN_INSERTED + 1;\n"
                    "{}"
                    "  SUSPEND;\n"
                    "END",
                    TSeqIdListBlock::kWalkDeclarations, TSeqIdListBlock::kWalkHead,
                    TMirrovan::QuoteName(database.SQLDialect(), prefix + "LOG_DELETE"), actionType,
                    TSeqIdListBlock::kWalkTail)) {}

TLogDeleteBatch::~TLogDeleteBatch() = default;

TLogDeleteBatch::TTotals TLogDeleteBatch::Serve(int32_t schemaId, const std::vector<int32_t>& seqIds,
                                                int32_t dbMask) {
    TTotals totals;
    if (seqIds.empty()) return totals;
    // The 4 is the number of output columns, and the indexes below follow the order of the RETURNS
    // clause.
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
    // IDS holds at most 8000 characters, so a list of any length has to be split before it reaches
    // Serve.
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
