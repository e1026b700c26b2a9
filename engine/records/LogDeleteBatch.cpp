#include "engine/records/LogDeleteBatch.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"

namespace mirro {

TLogDeleteBatch::TLogDeleteBatch(TIBDatabase& database, const std::string& prefix, int32_t actionType)
    : database_(database),
      procedure_(TMirrovan::QuoteName(database.SQLDialect(), prefix + "LOG_DELETE")),
      actionType_(actionType) {}

TLogDeleteBatch::~TLogDeleteBatch() = default;

TLogDeleteBatch::TTotals TLogDeleteBatch::Serve(int32_t schemaId, const std::vector<int32_t>& seqIds,
                                                int32_t dbMask) {
    TTotals totals;
    if (seqIds.empty()) return totals;
    if (!statement_ || statement_->Database() != &database_) {
        statement_ = std::make_unique<TIBSQL>(&database_, &database_.DefaultTransaction());
        statement_->SetParamCheck(false);
        statement_->SetSQL(Format(
            "EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?, SCHEMAID INTEGER = ?, DBMASK INTEGER = ?)\n"
            "RETURNS (LOG_UPDATED INTEGER, LOG_DELETED INTEGER, MAN_UPDATED INTEGER, MAN_INSERTED INTEGER) AS\n"
            "DECLARE P INTEGER = 1;\n"
            "DECLARE Q INTEGER;\n"
            "DECLARE R INTEGER;\n"
            "BEGIN\n"
            "  LOG_UPDATED = 0; LOG_DELETED = 0; MAN_UPDATED = 0; MAN_INSERTED = 0;\n"
            "  WHILE (P <= CHAR_LENGTH(:IDS)) DO\n"
            "  BEGIN\n"
            "    Q = POSITION(',', :IDS, :P);\n"
            "    IF (Q = 0) THEN Q = CHAR_LENGTH(:IDS) + 1;\n"
            "    EXECUTE PROCEDURE {}(:SCHEMAID, CAST(SUBSTRING(:IDS FROM :P FOR :Q - :P) AS INTEGER), :DBMASK, {},\n"
            "      NULL, NULL) RETURNING_VALUES :R;\n"
            "    R = COALESCE(R, 0);\n"
            "    IF (BIN_AND(R, 15) = 1) THEN LOG_UPDATED = LOG_UPDATED + 1;\n"
            "    IF (BIN_AND(R, 15) = 2) THEN LOG_DELETED = LOG_DELETED + 1;\n"
            "    IF (BIN_AND(BIN_SHR(R, 4), 15) = 1) THEN MAN_UPDATED = MAN_UPDATED + 1;\n"
            "    IF (BIN_AND(BIN_SHR(R, 4), 15) = 2) THEN MAN_INSERTED = MAN_INSERTED + 1;\n"
            "    P = Q + 1;\n"
            "  END\n"
            "  SUSPEND;\n"
            "END",
            procedure_, actionType_));
    }
    statement_->SetTransaction(&database_.DefaultTransaction());
    if (!statement_->Prepared()) statement_->Prepare();
    std::string list;
    for (int32_t seqId : seqIds) {
        if (!list.empty()) list += ',';
        list += std::to_string(seqId);
    }
    statement_->Params(0).SetAsString(list);
    statement_->Params(1).SetAsInteger(schemaId);
    statement_->Params(2).SetAsInteger(dbMask);
    // The block answers one row, after every call is made.
    statement_->ExecQuery();
    if (statement_->Eof()) throw EIBClientError("The batch of LOG_DELETE calls answered no totals");
    totals.LogUpdated = statement_->Fields(0).AsInteger();
    totals.LogDeleted = statement_->Fields(1).AsInteger();
    totals.ManUpdated = statement_->Fields(2).AsInteger();
    totals.ManInserted = statement_->Fields(3).AsInteger();
    statement_->Close();
    return totals;
}

}  // namespace mirro
