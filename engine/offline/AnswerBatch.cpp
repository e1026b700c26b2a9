#include "engine/offline/AnswerBatch.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"

namespace mirro {

TAnswerBatch::TAnswerBatch(TIBDatabase& database, const std::string& prefix) : database_(database) {
    const int dialect = database.SQLDialect();
    text_ = Format(
        "EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?, SCHEMAID INTEGER = ?, DBMASK INTEGER = ?)\n"
        "RETURNS (SERVED INTEGER, SKIPPED INTEGER) AS\n"
        "DECLARE P INTEGER = 1;\n"
        "DECLARE Q INTEGER;\n"
        "DECLARE S INTEGER;\n"
        "DECLARE B INTEGER;\n"
        "DECLARE R INTEGER;\n"
        "BEGIN\n"
        "  SERVED = 0; SKIPPED = 0;\n"
        "  WHILE (P <= CHAR_LENGTH(:IDS)) DO\n"
        "  BEGIN\n"
        "    Q = POSITION(',', :IDS, :P);\n"
        "    IF (Q = 0) THEN Q = CHAR_LENGTH(:IDS) + 1;\n"
        "    S = CAST(SUBSTRING(:IDS FROM :P FOR :Q - :P) AS INTEGER);\n"
        "    B = NULL;\n"
        "    SELECT BIN_AND(DBMASK_PENDING, :DBMASK) FROM {} WHERE SCHEMAID = :SCHEMAID AND SEQID = :S INTO :B;\n"
        "    IF (COALESCE(B, 0) = 0) THEN\n"
        "      SKIPPED = SKIPPED + 1;\n"
        "    ELSE\n"
        "    BEGIN\n"
        "      EXECUTE PROCEDURE {}(:SCHEMAID, :S, :B, 0, NULL, NULL) RETURNING_VALUES :R;\n"
        "      SERVED = SERVED + 1;\n"
        "    END\n"
        "    P = Q + 1;\n"
        "  END\n"
        "  SUSPEND;\n"
        "END",
        TMirrovan::QuoteName(dialect, prefix + "LOG"), TMirrovan::QuoteName(dialect, prefix + "LOG_DELETE"));
}

TAnswerBatch::~TAnswerBatch() = default;

TAnswerBatch::TTotals TAnswerBatch::Retire(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask) {
    TTotals totals;
    if (seqIds.empty()) return totals;
    if (!statement_ || statement_->Database() != &database_) {
        statement_ = std::make_unique<TIBSQL>(&database_, &database_.DefaultTransaction());
        statement_->SetParamCheck(false);
        statement_->SetSQL(text_);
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
    statement_->Params(2).SetAsInteger(mask);
    statement_->ExecQuery();
    if (statement_->Eof()) throw EIBClientError("The batch of answered records gave no totals");
    totals.Served = statement_->Fields(0).AsInteger();
    totals.Skipped = statement_->Fields(1).AsInteger();
    statement_->Close();
    return totals;
}

}  // namespace mirro
