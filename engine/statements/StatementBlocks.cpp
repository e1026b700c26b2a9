/*
 * Groups held statements into EXECUTE BLOCK requests and tells the caller which entries are left
 * to run singly. Add queues the values; RunBlocks moves next_ forward over runs of the same
 * statement, asking InfoOf how large a block may be and BlockOf for a prepared one of that size.
 * When it returns an index below Count(), the caller has to finish that entry with Passed, or
 * next_ stays where it is. Size limits, prepared blocks and character sets are cached for the life
 * of the object, and Clear leaves them in place.
 */
#include "engine/statements/StatementBlocks.h"

#include <ibase.h>

#include <algorithm>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/SQLParamParser.h"

namespace mirro {

namespace {

// Input bytes and parameters of one block request are kept well inside what
// the server takes for a message and prepares quickly.
constexpr size_t kMaxBlockBytes = 48000;
constexpr size_t kMaxBlockParams = 1200;

// Unique within a block: the second parameter of the fourth copy is P3_1.
std::string InputName(size_t row, size_t param) { return Format("P{}_{}", row, param); }

// BlockOf uses this to confirm that the server describes a block input like the statement's own
// parameter, since values set for the one are put into the other unchanged.
bool SameDescription(const TIBXSQLVAR& a, const TIBXSQLVAR& b) {
    return a.SQLType() == b.SQLType() && a.SQLLen() == b.SQLLen() && a.SQLScale() == b.SQLScale() &&
           a.SQLSubtype() == b.SQLSubtype();
}

}  // namespace

TStatementBlocks::TStatementBlocks(TIBDatabase& database) : database_(database) {}

TStatementBlocks::~TStatementBlocks() = default;

void TStatementBlocks::Add(TIBSQL& statement) {
    TEntry entry;
    entry.statement = &statement;
    entry.values.reserve(statement.ParamCount());
    for (size_t k = 0; k < statement.ParamCount(); ++k) entry.values.push_back(statement.Params(k).TakeValue());
    entries_.push_back(std::move(entry));
}

TIBSQL& TStatementBlocks::Restore(size_t index) {
    TEntry& entry = entries_.at(index);
    for (size_t k = 0; k < entry.values.size(); ++k) entry.statement->Params(k).PutValue(entry.values[k]);
    return *entry.statement;
}

// Taking the maximum keeps next_ from moving back when an earlier index is reported.
void TStatementBlocks::Passed(size_t index) { next_ = std::max(next_, index + 1); }

void TStatementBlocks::Clear() {
    blockError_ = nullptr;
    entries_.clear();
    next_ = 0;
    singlesUntil_ = 0;
}

size_t TStatementBlocks::RunBlocks() {
    while (next_ < entries_.size()) {
        // Entries of a failed block are handed out one at a time; blocks are tried again once
        // next_ reaches singlesUntil_.
        if (next_ < singlesUntil_) return next_;
        TIBSQL& statement = *entries_[next_].statement;
        size_t run = 1;
        // Only neighbours with the same statement object are grouped, which keeps the order
        // between different statements.
        while (next_ + run < entries_.size() && run < kMaxBlockRows && entries_[next_ + run].statement == &statement)
            ++run;
        TStatementInfo& info = InfoOf(statement);
        // A run of 13 with maxRows 64 goes as a block of 8, then one of 4, and the last entry is
        // left to the caller.
        size_t rows = 1;
        while (rows * 2 <= std::min(run, info.maxRows)) rows *= 2;
        if (rows < 2) return next_;
        TIBSQL* block = BlockOf(statement, info, rows);
        if (block == nullptr) continue;  // a smaller block, or none, next time round
        const size_t params = statement.ParamCount();
        for (size_t r = 0; r < rows; ++r)
            for (size_t k = 0; k < params; ++k) block->Params(r * params + k).PutValue(entries_[next_ + r].values[k]);
        try {
            block->ExecQuery();
        } catch (const EIBError&) {
            // Undone as a whole: its entries run one by one.
            singlesUntil_ = next_ + rows;
            blockError_ = std::current_exception();
            return next_;
        }
        next_ += rows;
    }
    return next_;
}

TStatementBlocks::TStatementInfo& TStatementBlocks::InfoOf(TIBSQL& statement) {
    TStatementInfo& info = infos_[&statement];
    if (info.maxRows != 0) return info;
    // Set before the checks, so that each early return leaves the statement marked as not
    // blockable and later calls skip the examination.
    info.maxRows = 1;
    const size_t params = statement.ParamCount();
    if (params == 0 || statement.SQLType() == TIBSQLType::Select || statement.FieldCount() != 0) return info;
    size_t bytes = 0;
    std::vector<std::string> types;
    try {
        for (size_t k = 0; k < params; ++k) {
            const TIBXSQLVAR& param = statement.Params(k);
            types.push_back(DeclaredType(param));
            if (types.back().empty()) return info;
            bytes += static_cast<size_t>(param.SQLLen()) + 12;
        }
    } catch (const EIBError&) {
        return info;
    }
    info.types = std::move(types);
    // Ten parameters of length 88 count as 1000 bytes, so the byte limit gives 48 rows and the
    // parameter limit 120; maxRows becomes 48, and the largest block used is 32. bytes cannot be
    // zero here, as each parameter adds at least 12.
    info.maxRows = std::clamp<size_t>(std::min(kMaxBlockBytes / bytes, kMaxBlockParams / params), 1, kMaxBlockRows);
    return info;
}

TIBSQL* TStatementBlocks::BlockOf(TIBSQL& statement, TStatementInfo& info, size_t rows) {
    std::unique_ptr<TIBSQL>& block = blocks_[{&statement, rows}];
    if (block) return block.get();
    const size_t params = statement.ParamCount();
    std::string text = "EXECUTE BLOCK (";
    for (size_t r = 0; r < rows; ++r)
        for (size_t k = 0; k < params; ++k) {
            if (r + k > 0) text += ",\n";
            // Inputs are declared copy by copy, so parameter k of copy r is input r * params + k,
            // the index RunBlocks fills.
            text += InputName(r, k) + " " + info.types[k] + " = ?";
        }
    text += ")\nAS\nBEGIN\n";
    for (size_t r = 0; r < rows; ++r) {
        text += ReplaceSQLParams(statement.ProcessedSQL(), [r](size_t k) { return ":" + InputName(r, k); });
        text += ";\n";
    }
    text += "END";
    block = std::make_unique<TIBSQL>(&database_, statement.Transaction());
    // The block's ":NAME" references are its own inputs, no markers.
    block->SetParamCheck(false);
    block->SetInlineBlobs(statement.InlineBlobs());
    block->SetSQL(text);
    bool usable = false;
    try {
        block->Prepare();
        usable = block->ParamCount() == rows * params;
        for (size_t i = 0; usable && i < block->ParamCount(); ++i)
            usable = SameDescription(block->Params(i), statement.Params(i % params));
        // Differing descriptions come from the declared types, not the number of copies, so no
        // smaller block is tried.
        if (!usable) info.maxRows = 1;
    } catch (const EIBError&) {
        // A refused text may be too large, so half the size is allowed next: 64 falls to 32 and so
        // on, and 2 falls to 1, which ends blocking for this statement.
        info.maxRows = std::max<size_t>(1, rows / 2);
    }
    if (usable) return block.get();
    // This destroys the slot that block refers to, so block must not be used afterwards.
    blocks_.erase({&statement, rows});
    return nullptr;
}

std::string TStatementBlocks::DeclaredType(const TIBXSQLVAR& param) {
    // The server gives decimal places as a negative scale: SQL_LONG with scale -2 is declared
    // NUMERIC(9,2).
    const int scale = -param.SQLScale();
    auto exact = [&](const char* integer, int precision) -> std::string {
        if (scale == 0) return integer;
        if (scale < 0 || scale > precision) return std::string();
        return Format("NUMERIC({},{})", precision, scale);
    };
    auto text = [&](const char* kind) -> std::string {
        // The low byte of a text's subtype is its character set. SQLLen counts bytes, so 40 bytes
        // at 4 per character are declared with length 10.
        const auto& [name, bytesPerChar] = CharacterSet(param.SQLSubtype() & 0xFF);
        if (name.empty() || bytesPerChar <= 0 || param.SQLLen() % bytesPerChar != 0 || param.SQLLen() == 0)
            return std::string();
        return Format("{}({}) CHARACTER SET {}", kind, param.SQLLen() / bytesPerChar, name);
    };
    switch (param.SQLType()) {
        case SQL_SHORT:
            return exact("SMALLINT", 4);
        case SQL_LONG:
            return exact("INTEGER", 9);
        case SQL_INT64:
            return exact("BIGINT", 18);
        case SQL_FLOAT:
            return scale == 0 ? "FLOAT" : "";
        case SQL_DOUBLE:
            return scale == 0 ? "DOUBLE PRECISION" : "";
        case SQL_TYPE_DATE:
            return "DATE";
        case SQL_TYPE_TIME:
            return "TIME";
        case SQL_TIMESTAMP:
            return "TIMESTAMP";
        case SQL_BOOLEAN:
            return "BOOLEAN";
        case SQL_TEXT:
            return text("CHAR");
        case SQL_VARYING:
            return text("VARCHAR");
        case SQL_BLOB: {
            if (param.SQLSubtype() != 1) return Format("BLOB SUB_TYPE {}", param.SQLSubtype());
            // For a text blob the character set is in the scale, as the subtype already marks it
            // as text.
            const auto& [name, bytesPerChar] = CharacterSet(param.SQLScale() & 0xFF);
            if (name.empty()) return std::string();
            return "BLOB SUB_TYPE TEXT CHARACTER SET " + name;
        }
        default:
            return std::string();
    }
}

const std::pair<std::string, int>& TStatementBlocks::CharacterSet(int id) {
    auto found = characterSets_.find(id);
    if (found != characterSets_.end()) return found->second;
    TIBSQL query(&database_);
    query.SetSQL(
        "SELECT TRIM(RDB$CHARACTER_SET_NAME), RDB$BYTES_PER_CHARACTER FROM RDB$CHARACTER_SETS "
        "WHERE RDB$CHARACTER_SET_ID = :ID");
    query.ParamByName("ID").SetAsInteger(id);
    query.ExecQuery();
    std::pair<std::string, int> set;
    if (!query.Eof()) set = {query.Fields(0).AsString(), query.Fields(1).AsInteger()};
    query.Close();
    // An unknown id is cached too, with an empty name that makes DeclaredType answer empty.
    // References into the map stay valid as more sets are added.
    return characterSets_.emplace(id, std::move(set)).first->second;
}

}  // namespace mirro
