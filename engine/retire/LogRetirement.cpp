#include "engine/retire/LogRetirement.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// The row of the list: SCHEMAID and S.
constexpr const char* kRow = " WHERE SCHEMAID=:SCHEMAID AND SEQID=:S";

// LOG_DELETE(SCHEMAID, S, DBMASK, 0): the row's bits of DBMASK go from both
// masks (the right-hand sides read the row as it was); a row left with no
// bit is deleted (R 2), one whose masks changed is updated (R 1).
std::string ServedStep(const std::string& log) {
    return Format(
        "    SELECT DBMASK, DBMASK_PENDING FROM {0}{1} INTO :LM, :LP;\n"
        "    IF (LM IS NOT NULL) THEN\n"
        "    BEGIN\n"
        "      B = BIN_AND(BIN_OR(LM, LP), :DBMASK);\n"
        "      M2 = BIN_AND(LM, BIN_NOT(B));\n"
        "      P2 = BIN_AND(LP, BIN_NOT(B));\n"
        "      IF (M2 <> 0 OR P2 <> 0) THEN\n"
        "      BEGIN\n"
        "        IF (M2 <> LM OR P2 <> LP) THEN\n"
        "        BEGIN\n"
        "          UPDATE {0} SET DBMASK=:M2,DBMASK_PENDING=:P2{1};\n"
        "          R = 1;\n"
        "        END\n"
        "      END\n"
        "      ELSE\n"
        "      BEGIN\n"
        "        DELETE FROM {0}{1};\n"
        "        R = 2;\n"
        "      END\n"
        "    END\n",
        log, kRow);
}

// LOG_DELETE(SCHEMAID, S, B, 0) with B the target's bits pending in the row:
// B leaves both masks, by one UPDATE, else (no bit left) one DELETE of the
// row; a row without such bits is left alone.
std::string AnsweredStep(const std::string& log) {
    return Format(
        "    UPDATE {0} SET DBMASK=BIN_AND(DBMASK,BIN_NOT(BIN_AND(DBMASK_PENDING,:DBMASK))),\n"
        "      DBMASK_PENDING=BIN_AND(DBMASK_PENDING,BIN_NOT(:DBMASK))\n"
        "      {1} AND BIN_AND(DBMASK_PENDING,:DBMASK)<>0 AND\n"
        "      (BIN_AND(DBMASK,BIN_NOT(BIN_AND(DBMASK_PENDING,:DBMASK)))<>0 OR "
        "BIN_AND(DBMASK_PENDING,BIN_NOT(:DBMASK))<>0);\n"
        "    IF (ROW_COUNT > 0) THEN R = 1;\n"
        "    ELSE\n"
        "    BEGIN\n"
        "      DELETE FROM {0}{1} AND BIN_AND(DBMASK_PENDING,:DBMASK)<>0 AND\n"
        "        BIN_AND(DBMASK,BIN_NOT(BIN_AND(DBMASK_PENDING,:DBMASK)))=0 AND "
        "BIN_AND(DBMASK_PENDING,BIN_NOT(:DBMASK))=0;\n"
        "      IF (ROW_COUNT > 0) THEN R = 2;\n"
        "    END\n",
        log, kRow);
}

// LOG_DELETE(SCHEMAID, S, DBMASK, 1): the row's bits of DBMASK move to
// DBMASK_PENDING when it has any of them (the right-hand sides read the row
// as it was); a row with neither mask set is deleted; any other row stays.
std::string MovedToPendingStep(const std::string& log) {
    return Format(
        "    UPDATE {0} SET DBMASK_PENDING=BIN_OR(DBMASK_PENDING,BIN_AND(DBMASK,:DBMASK)),"
        "DBMASK=BIN_AND(DBMASK,BIN_NOT(:DBMASK)){1} AND BIN_AND(DBMASK,:DBMASK)<>0;\n"
        "    IF (ROW_COUNT > 0) THEN R = 1;\n"
        "    ELSE\n"
        "    BEGIN\n"
        "      DELETE FROM {0}{1} AND DBMASK=0 AND DBMASK_PENDING=0;\n"
        "      IF (ROW_COUNT > 0) THEN R = 2;\n"
        "    END\n",
        log, kRow);
}

// The block over the list: R is what the step did to the row (1 updated, 2
// deleted, 0 nothing), counted into the one row the block answers.
std::string BlockText(TIBDatabase& database, const std::string& prefix, TLogRetirement::TForm form) {
    const std::string log = TMirrovan::QuoteName(database.SQLDialect(), prefix + "LOG");
    std::string step;
    switch (form) {
        case TLogRetirement::TForm::Served:
            step = ServedStep(log);
            break;
        case TLogRetirement::TForm::Answered:
            step = AnsweredStep(log);
            break;
        case TLogRetirement::TForm::MovedToPending:
            step = MovedToPendingStep(log);
            break;
    }
    return Format(
        "EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?, SCHEMAID INTEGER = ?, "
        "DBMASK INTEGER = ?)\n"
        "RETURNS (LOG_UPDATED INTEGER, LOG_DELETED INTEGER, SKIPPED INTEGER) AS\n"
        "{}"
        "DECLARE R INTEGER;\n"
        "DECLARE LM INTEGER;\n"
        "DECLARE LP INTEGER;\n"
        "DECLARE B INTEGER;\n"
        "DECLARE M2 INTEGER;\n"
        "DECLARE P2 INTEGER;\n"
        "BEGIN\n"
        "  LOG_UPDATED = 0; LOG_DELETED = 0; SKIPPED = 0;\n"
        "{}"
        "    LM = NULL;\n"
        "    LP = NULL;\n"
        "    R = 0;\n"
        "{}"
        "    IF (R = 1) THEN LOG_UPDATED = LOG_UPDATED + 1;\n"
        "    ELSE IF (R = 2) THEN LOG_DELETED = LOG_DELETED + 1;\n"
        "    ELSE SKIPPED = SKIPPED + 1;\n"
        "{}"
        "  SUSPEND;\n"
        "END",
        TSeqIdListBlock::kWalkDeclarations, TSeqIdListBlock::kWalkHead, step, TSeqIdListBlock::kWalkTail);
}

}  // namespace

void TRetireTotals::AddResult(uint8_t result) {
    switch (result & 0x0F) {
        case 1:
            ++LogUpdated;
            break;
        case 2:
            ++LogDeleted;
            break;
        default:
            break;
    }
    switch (result >> 4) {
        case 1:
            ++ManUpdated;
            break;
        case 2:
            ++ManInserted;
            break;
        default:
            break;
    }
}

TRetireTotals& TRetireTotals::operator+=(const TRetireTotals& other) {
    LogUpdated += other.LogUpdated;
    LogDeleted += other.LogDeleted;
    ManUpdated += other.ManUpdated;
    ManInserted += other.ManInserted;
    Skipped += other.Skipped;
    return *this;
}

TLogRetirement::TLogRetirement(TIBDatabase& database, const std::string& prefix, TForm form)
    : block_(database, BlockText(database, prefix, form)) {}

TLogRetirement::~TLogRetirement() = default;

TRetireTotals TLogRetirement::Retire(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask) {
    TRetireTotals totals;
    if (seqIds.empty()) return totals;
    const std::vector<int32_t> row = block_.Run(seqIds, {schemaId, mask}, 3);
    totals.LogUpdated = row[0];
    totals.LogDeleted = row[1];
    totals.Skipped = row[2];
    return totals;
}

TRetireTotals TLogRetirement::RetireAll(int32_t schemaId, const std::vector<int32_t>& seqIds, int32_t mask) {
    TRetireTotals totals;
    for (const std::vector<int32_t>& piece : TSeqIdListBlock::Pieces(seqIds)) totals += Retire(schemaId, piece, mask);
    return totals;
}

void ListElseRows(size_t count, const std::function<void()>& list, const std::function<void(size_t)>& row,
                  const std::function<bool(const std::exception&)>& fatal) {
    try {
        list();
        return;
    } catch (const std::exception& e) {
        if (fatal && fatal(e)) throw;
    }
    for (size_t i = 0; i < count; ++i) row(i);
}

}  // namespace mirro
