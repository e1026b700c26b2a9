#pragma once
// TSeqIdListBlock: one prepared EXECUTE BLOCK that works through a list of
// log rows (SEQIDs) in one execution, instead of one statement per row.
//
// The SEQIDs travel as the block's first input, a comma-separated text
// (IDS VARCHAR(8000) CHARACTER SET ASCII = ?), followed by integer inputs;
// the block walks the list with the pieces below (S holds each SEQID in
// turn, in the given order). A block that answers totals ends with one
// SUSPEND after the walk, so its one row comes when all the work is done.
//
// One execution: when any step fails the server undoes the whole statement
// and the error is raised. The statement runs in the database's default
// transaction, which the caller has started; it is prepared on first use
// and again after the connection was replaced.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirro {

class TIBDatabase;
class TIBSQL;

class TSeqIdListBlock {
public:
    // PSQL pieces: declarations (after "AS"), the head of the loop (S set),
    // and its end.
    static constexpr const char* kWalkDeclarations =
        "DECLARE P INTEGER = 1;\n"
        "DECLARE Q INTEGER;\n"
        "DECLARE S INTEGER;\n";
    static constexpr const char* kWalkHead =
        "  WHILE (P <= CHAR_LENGTH(:IDS)) DO\n"
        "  BEGIN\n"
        "    Q = POSITION(',', :IDS, :P);\n"
        "    IF (Q = 0) THEN Q = CHAR_LENGTH(:IDS) + 1;\n"
        "    S = CAST(SUBSTRING(:IDS FROM :P FOR :Q - :P) AS INTEGER);\n";
    static constexpr const char* kWalkTail =
        "    P = Q + 1;\n"
        "  END\n";
    // The most SEQIDs one execution takes (11 characters and a comma each).
    static constexpr size_t kMaxRows = 600;

    TSeqIdListBlock(TIBDatabase& database, std::string text);
    ~TSeqIdListBlock();
    TSeqIdListBlock(const TSeqIdListBlock&) = delete;
    TSeqIdListBlock& operator=(const TSeqIdListBlock&) = delete;

    // Runs the block for seqIds (at most kMaxRows) and the integer inputs.
    // totals: the number of integer columns of the row the block answers
    // (0: it answers none); they are returned in order.
    std::vector<int32_t> Run(const std::vector<int32_t>& seqIds, const std::vector<int32_t>& inputs, size_t totals);
    // Runs a block that answers nothing for any number of seqIds, kMaxRows
    // to an execution, in order.
    void RunAll(const std::vector<int32_t>& seqIds, const std::vector<int32_t>& inputs);

    // The text of a block that answers nothing: inputs (after the list,
    // e.g. ", TRANSFERID INTEGER = ?"; "" for none) and the statement run
    // for each SEQID S.
    static std::string StepText(const std::string& inputs, const std::string& step);
    // seqIds cut into pieces of at most kMaxRows, in order.
    static std::vector<std::vector<int32_t>> Pieces(const std::vector<int32_t>& seqIds);

    // SEQIDs joined with commas, at most perText to a text.
    static std::vector<std::string> ListTexts(const std::vector<int32_t>& seqIds, size_t perText);

private:
    TIBDatabase& database_;
    std::string text_;
    std::unique_ptr<TIBSQL> statement_;
};

}  // namespace mirro
