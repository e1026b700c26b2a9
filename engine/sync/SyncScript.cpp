/*
 * Carries the current source row to a target, either by assigning fields of an open data set or by
 * printing an SQL statement. Fields are paired through the definitions: FieldName on the source
 * side, TargetFName on the target side. CopyChangedFields marks what it changed and
 * SyncUpdateScript prints just the marked fields, so the copy has to come first. The two INSERT
 * forms share one builder and differ in how they write blobs.
 */
#include "engine/sync/SyncScript.h"

#include <cstdint>

#include "db/IBDataSet.h"
#include "db/IBField.h"
#include "engine/IBDataSet2.h"
#include "engine/Identifiers.h"
#include "engine/records/ReplFieldDefs.h"
#include "engine/sync/FieldText.h"
#include "engine/targets/BlobComment.h"

namespace mirro {

namespace {

// Bits of a definition's Options; a set bit leaves the field out of inserts or of updates.
constexpr int32_t kOptNoInsert = 1 << 0;
constexpr int32_t kOptNoUpdate = 1 << 1;

bool SameValue(const TField& a, const TField& b) {
    // NULL is settled before the texts are compared, so it equals only another NULL and not an
    // empty text.
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    return a.AsString() == b.AsString();
}

void Append(std::string& list, const std::string& item) {
    if (!list.empty()) list += ",";
    list += item;
}

std::string Commented(const std::string& text, bool empty) { return empty ? "/*" + text + "*/" : text; }

}  // namespace

bool CopyChangedFields(TReplFieldDefs& defs, const TIBDataSet& source, TIBDataSet2& target, bool insertMode) {
    const int32_t skipOption = insertMode ? kOptNoInsert : kOptNoUpdate;
    bool changed = false;
    for (int type = 1; type <= kReplFieldTypeCount; ++type) {
        for (TReplFieldItem& item : defs.ItemsOf(type)) {
            if ((item.Options & skipOption) != 0) continue;
            TField* to = target.FindField(item.TargetFName);
            const TField* from = source.FindField(item.FieldName);
            if (to == nullptr || from == nullptr || SameValue(*from, *to)) continue;
            item.State |= kSyncFieldChanged;
            // Edit mode starts at the first field that differs, so a row without differences
            // leaves the target untouched. A target no longer in Browse keeps its state.
            if (target.State() == TDataSetState::Browse) target.Edit();
            if (from->IsBlob() && !from->IsNull())
                target.SetFieldValue(*to, TVariant::FromString(from->AsString()));
            else
                target.SetFieldValue(*to, from->AsVariant());
            changed = true;
        }
    }
    return changed;
}

// The INSERT statement of the source row (SyncInsertScript); blobLiteral
// gives the value of a blob or memo field from the field and its quoted
// target column.
template <typename BlobLiteral>
std::string InsertStatement(const TReplFieldDefs& defs, const TIBDataSet& source, int dialect,
                            BlobLiteral blobLiteral) {
    // Both lists grow in the same step, after the checks that skip a field, so the nth value
    // belongs to the nth column.
    std::string columns, values;
    for (int type = 1; type <= kReplFieldTypeCount; ++type) {
        for (const TReplFieldItem& item : defs.ItemsOf(type)) {
            if ((item.Options & kOptNoInsert) != 0) continue;
            const TField* field = source.FindField(item.FieldName);
            if (field == nullptr) continue;
            const std::string column = QuoteName(dialect, item.TargetFName);
            Append(columns, column);
            // blobLiteral runs once for each blob or memo field, in column order; the dump relies
            // on this to collect its comments in that order.
            Append(values, field->IsBlob() ? blobLiteral(*field, column) : FieldToSQLLiteral(*field));
        }
    }
    return Commented(
        "INSERT INTO " + QuoteName(dialect, defs.TargetTName) + "(" + columns + ") VALUES (" + values + ");",
        values.empty());
}

std::string SyncInsertScript(const TReplFieldDefs& defs, const TIBDataSet& source, int dialect) {
    return InsertStatement(defs, source, dialect,
                           [](const TField& field, const std::string&) { return FieldToSQLLiteral(field); });
}

std::string SyncInsertDump(const TReplFieldDefs& defs, const TIBDataSet& source, int dialect) {
    const std::string table = QuoteName(dialect, defs.TargetTName);
    std::string key;
    // The key is complete before the statement is built because the lambda below puts it into
    // every blob comment. Two key fields A=1 and B=2 give the form "(A=1) AND (B=2)", with the
    // names quoted for the dialect. Options are not checked here, so a key field kept out of the
    // INSERT still helps to name the row.
    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
        const TField* field = source.FindField(item.FieldName);
        if (field == nullptr) continue;
        if (!key.empty()) key += " AND ";
        key += "(" + QuoteName(dialect, item.TargetFName) + "=" + FieldToSQLLiteral(*field) + ")";
    }
    std::string comments;
    // Building the statement also fills comments through the lambda, so the two are joined only
    // afterwards.
    const std::string statement =
        InsertStatement(defs, source, dialect, [&](const TField& field, const std::string& column) {
            const std::string content = field.IsNull() ? std::string() : field.AsString();
            comments += BlobToCommentText(table, column, key, field.DataType() == TFieldType::Blob, content);
            // NULL stands in for content that the blob comment supplies, and for a real NULL. An
            // empty but non-null field has no content to restore later, so it must be written as
            // '' here to stay distinct from NULL.
            return std::string(!field.IsNull() && content.empty() ? "''" : "NULL");
        });
    return statement + "\r\n" + comments;
}

std::string SyncUpdateScript(const TReplFieldDefs& defs, const TIBDataSet& source, int dialect,
                             const std::string& rowKey) {
    std::string sets;
    for (int type = 1; type <= kReplFieldTypeCount; ++type) {
        for (const TReplFieldItem& item : defs.ItemsOf(type)) {
            // Options need no check: a copy in update mode never marks a field barred from
            // updates. Marks left over from an earlier row would add their columns to this
            // statement.
            if ((item.State & kSyncFieldChanged) == 0) continue;
            const TField* field = source.FindField(item.FieldName);
            if (field == nullptr) continue;
            Append(sets, QuoteName(dialect, item.TargetFName) + "=" + FieldToSQLLiteral(*field));
        }
    }
    // rowKey goes in as it stands, so the caller supplies a complete condition with its names
    // already quoted.
    return Commented("UPDATE " + QuoteName(dialect, defs.TargetTName) + " SET " + sets + " WHERE " + rowKey + ";",
                     sets.empty());
}

}  // namespace mirro
