/*
 * Sends lists of SEQIDs to one prepared block as comma-separated text. RunAll cuts a list of any
 * length with Pieces and calls Run for each piece; Run joins the piece with ListTexts, binds it
 * ahead of the integer inputs and executes. The statement is kept between runs, while its
 * transaction is set again each time. StepText wraps a single step in the walk over the list.
 */
#include "engine/statements/SeqIdListBlock.h"

#include <algorithm>

#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"

namespace mirro {

TSeqIdListBlock::TSeqIdListBlock(TIBDatabase& database, std::string text)
    : database_(database), text_(std::move(text)) {}

TSeqIdListBlock::~TSeqIdListBlock() = default;

std::vector<std::string> TSeqIdListBlock::ListTexts(const std::vector<int32_t>& seqIds, size_t perText) {
    std::vector<std::string> texts;
    // perText is the loop's step and must be above zero; an empty seqIds gives no texts.
    for (size_t first = 0; first < seqIds.size(); first += perText) {
        std::string list;
        for (size_t i = first; i < seqIds.size() && i < first + perText; ++i) {
            if (!list.empty()) list += ',';
            list += std::to_string(seqIds[i]);
        }
        texts.push_back(std::move(list));
    }
    return texts;
}

std::vector<int32_t> TSeqIdListBlock::Run(const std::vector<int32_t>& seqIds, const std::vector<int32_t>& inputs,
                                          size_t totals) {
    std::vector<int32_t> row;
    if (seqIds.empty()) return row;
    if (seqIds.size() > kMaxRows) throw EIBClientError("Too many log rows for one statement");
    if (!statement_ || statement_->Database() != &database_) {
        statement_ = std::make_unique<TIBSQL>(&database_, &database_.DefaultTransaction());
        // The block's own ":NAME" references are no parameters.
        statement_->SetParamCheck(false);
        statement_->SetSQL(text_);
    }
    statement_->SetTransaction(&database_.DefaultTransaction());
    if (!statement_->Prepared()) statement_->Prepare();
    // The size check above leaves a single text: 600 numbers of 11 characters and 599 commas make
    // 7199, within the declared 8000.
    statement_->Params(0).SetAsString(ListTexts(seqIds, kMaxRows).front());
    for (size_t i = 0; i < inputs.size(); ++i) statement_->Params(i + 1).SetAsInteger(inputs[i]);
    statement_->ExecQuery();
    if (totals > 0) {
        if (statement_->Eof()) throw EIBClientError("A statement over a list of log rows answered no totals");
        for (size_t i = 0; i < totals; ++i) row.push_back(statement_->Fields(i).AsInteger());
    }
    statement_->Close();
    return row;
}

void TSeqIdListBlock::RunAll(const std::vector<int32_t>& seqIds, const std::vector<int32_t>& inputs) {
    // When a later piece fails, the work of earlier pieces stays in the transaction, for the
    // caller to commit or roll back.
    for (const std::vector<int32_t>& piece : Pieces(seqIds)) Run(piece, inputs, 0);
}

std::string TSeqIdListBlock::StepText(const std::string& inputs, const std::string& step) {
    return std::string("EXECUTE BLOCK (IDS VARCHAR(8000) CHARACTER SET ASCII = ?") + inputs + ") AS\n" +
           kWalkDeclarations + "BEGIN\n" + kWalkHead + "    " + step + ";\n" + kWalkTail + "END";
}

std::vector<std::vector<int32_t>> TSeqIdListBlock::Pieces(const std::vector<int32_t>& seqIds) {
    std::vector<std::vector<int32_t>> pieces;
    // 1300 SEQIDs give pieces of 600, 600 and 100; an empty list gives none, so RunAll executes
    // nothing.
    for (size_t first = 0; first < seqIds.size(); first += kMaxRows) {
        const size_t last = std::min(seqIds.size(), first + kMaxRows);
        pieces.emplace_back(seqIds.begin() + static_cast<std::ptrdiff_t>(first),
                            seqIds.begin() + static_cast<std::ptrdiff_t>(last));
    }
    return pieces;
}

}  // namespace mirro
