/*
 * Writes replicated changes as an SQL script instead of executing them. Each accepted log record
 * is turned into one statement with its values as literals, preceded by its sequence number, and
 * goes through Write to the file logger. Changed blobs follow as comment text, since the statement
 * itself leaves their content out. The logger reports its failures through a callback, which
 * stores the message for Write to raise as an exception. The caller's count decides whether the
 * time stamp heading is written, and it rises only after everything for the record has been
 * written.
 */
#include "engine/targets/ReplTargetLogger.h"

#include "base/Exception.h"
#include "base/Format.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"
#include "engine/package/PackageFormat.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/sync/FieldText.h"
#include "engine/targets/BlobComment.h"

namespace mirro {

namespace {

bool IsDateTimeType(uint8_t type) {
    return type == kFieldTypeDate || type == kFieldTypeTime || type == kFieldTypeDateTime;
}

// A value of a logged or current field as a quoted literal, NULL when null.
// columnType is the source column's own type when known: logged values of
// DATE and TIME columns travel as date-times, and are written in their
// column's form.
std::string ValueLiteral(const TReplLogField& field, uint8_t columnType) {
    if (field.GetIsNull()) return "NULL";
    uint8_t type = field.GetDataType();
    // The column type replaces the value's own only when both are date or time types: a date-time
    // value of a DATE column is written as a date, but with kFieldTypeNone it stays a date-time.
    if (IsDateTimeType(type) && IsDateTimeType(columnType)) type = columnType;
    std::string text;
    switch (type) {
        case kFieldTypeDate:
            text = SQLDateText(field.GetAsDateTime());
            break;
        case kFieldTypeTime:
            text = SQLTimeText(field.GetAsDateTime());
            break;
        case kFieldTypeDateTime:
            text = SQLTimestampText(field.GetAsDateTime());
            break;
        default:
            text = field.GetAsString();
            break;
    }
    return SQLStringLiteral(text);
}

// The type of the current-row field of position, kFieldTypeNone when the
// record has none.
uint8_t ColumnType(const TReplLogRecord& rec, int position) {
    return rec.HasField(position) ? rec.GetRecordField(position).GetDataType() : kFieldTypeNone;
}

// Key parts are plain text without a null mark, so an empty one is written as NULL.
std::string KeyLiteral(const std::string& text) { return text.empty() ? std::string("NULL") : SQLStringLiteral(text); }

// A position past the end of the key gives empty text, which KeyLiteral then turns into NULL.
std::string KeyText(const TStringOpenArray& keys, size_t i) { return i < keys.size() ? keys[i] : std::string(); }

// The new value of a non-key field: the logged one, else the current row's
// (GetRecordField raises when the row lacks the field); null without either.
// The accessor is valid until the record's next GetLogField.
const TReplLogField* NewValue(TReplLogRecord& rec, int position) {
    if (const TReplLogField* logged = rec.GetLogField('N', position)) return logged;
    if (!rec.NoRecordData()) return &rec.GetRecordField(position);
    return nullptr;
}

}  // namespace

// The script logger must not be null, as it is used at once. The callback captures this, so the
// logger must not be used after this object is gone.
TReplTargetDatabase_Logger::TReplTargetDatabase_Logger(int sqlDialect, std::unique_ptr<TFileLogger> script)
    : SQLDialect(sqlDialect), script_(std::move(script)) {
    script_->OnException = [this](TLogger&, const std::exception& e, const std::string&) {
        // Keeps the first message of a write; later ones are usually consequences and would hide
        // it.
        if (writeError_.empty()) writeError_ = e.what();
    };
}

TReplTargetDatabase_Logger::~TReplTargetDatabase_Logger() = default;

// Relies on the callback running before Log returns. The old message is cleared first, so that an
// earlier failure isn't blamed on this text.
void TReplTargetDatabase_Logger::Write(const std::string& text) {
    writeError_.clear();
    script_->Log(Replicator->LogName, 0, text);
    if (!writeError_.empty()) {
        const std::string error = writeError_;
        writeError_.clear();
        throw Exception(Format("Cannot write script file \"{}\": {}", script_->LogFile(), error));
    }
}

// The conflict stream and the statement sink stay unused, because nothing is executed that could
// conflict or be batched.
void TReplTargetDatabase_Logger::ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream&, int32_t& count,
                                                TStatementSink&) {
    // Such records leave no trace in the script and don't raise count.
    if ((options & (kReplRelog | kReplOnlineTarget)) != 0) return;
    rec.CheckKeyParts();
    TReplFieldDefs& defs = rec.FieldDefs;
    const char action = rec.ReplType;
    const bool proc = defs.TargetType == 'P';
    const std::string table = TMirrovan::QuoteName(SQLDialect, defs.TargetTName);

    std::string statement;
    if (action == 'D' && !proc) {
        statement = Format("DELETE FROM {} WHERE {};", table, defs.TargetKeyCondition);
    } else {
        std::string columns, values;
        // The action letter is the procedure's first argument, so add can put a comma before each
        // later one without a check.
        if (proc) values = "'" + std::string(1, action) + "'";
        auto add = [&](const std::string& column, const std::string& value) {
            if (proc) {
                values += ",/*" + column + "=*/" + value;
            } else if (action == 'I') {
                if (!columns.empty()) columns += ",";
                columns += column;
                if (!values.empty()) values += ",";
                values += value;
            } else {
                if (!values.empty()) values += ",";
                values += column + "=" + value;
            }
        };
        // Key fields (type 1) come first, then the other types in order. Procedure arguments are
        // matched by position and the names beside them are only comments, so this order decides
        // which parameter gets which value.
        for (int type = 1; type <= kReplFieldTypeCount; ++type) {
            const std::vector<TReplFieldItem>& items = defs.ItemsOf(type);
            for (size_t i = 0; i < items.size(); ++i) {
                const TReplFieldItem& item = items[i];
                if (!defs.FieldApplies(type, static_cast<int>(i), action)) continue;
                const std::string column = TMirrovan::QuoteName(SQLDialect, item.TargetFName);
                if (type == 1) {
                    // Only a procedure's delete passes the old key; a part that OldKey doesn't
                    // reach is taken from NewKey.
                    const bool old = proc && action == 'D' && i < rec.OldKey.size();
                    add(column, KeyLiteral(KeyText(old ? rec.OldKey : rec.NewKey, i)));
                    continue;
                }
                const TReplLogField* value = NewValue(rec, item.Index);
                // A field without a current-row column is left out with a
                // warning, whether or not a value was logged for it.
                if (!rec.HasField(item.Index)) {
                    Replicator->LogDB(
                        3, Format("Field \"{}\" not found in relation \"{}\"", item.FieldName, defs.RelationName));
                    continue;
                }
                if (value == nullptr) continue;
                // A non-empty blob is kept out of the statement. A procedure gets NULL instead, to
                // hold the argument's place; an insert or update doesn't name the column. Null and
                // empty blobs are written like other values.
                if (value->IsBlob() && !value->GetIsNull() && !value->GetAsString().empty()) {
                    if (proc) add(column, "NULL");
                    continue;
                }
                add(column, ValueLiteral(*value, ColumnType(rec, item.Index)));
            }
        }
        if (proc)
            statement = "EXECUTE PROCEDURE " + table + " (" + values + ");";
        else if (action == 'I')
            statement = "INSERT INTO " + table + "(" + columns + ")\r\nVALUES(" + values + ");";
        else
            statement = "UPDATE " + table + " SET " + values + "\r\nWHERE " + defs.TargetKeyCondition + ";";
    }

    std::string text;
    // A failed write leaves count unchanged, so if the first record fails, the next one writes the
    // stamp again.
    if (count == 0) text = "/* " + ScriptStampText(Replicator->Now()) + " */\r\n";
    text += "/* " + HashNumberText(rec.SeqId) + " */\r\n" + statement + "\r\n";
    Write(text);

    if (action != 'D') {
        // The row is found by its new key once the statement has run.
        const std::string& key = defs.TargetNewKeyCondition;
        // Starts at 2 because key fields are written from their key text and never as blobs.
        for (int type = 2; type <= kReplFieldTypeCount; ++type) {
            const std::vector<TReplFieldItem>& items = defs.ItemsOf(type);
            for (size_t i = 0; i < items.size(); ++i) {
                const TReplFieldItem& item = items[i];
                if (!defs.FieldApplies(type, static_cast<int>(i), action)) continue;
                // The logged value shows that the blob changed; its content is then taken from the
                // current row where that has the field, and from the log otherwise.
                const TReplLogField* value = rec.GetLogField('N', item.Index);
                if (value == nullptr) continue;
                if (!rec.NoRecordData() && rec.HasField(item.Index)) value = &rec.GetRecordField(item.Index);
                if (!value->IsBlob()) continue;
                const std::string comment = BlobToCommentText(table, TMirrovan::QuoteName(SQLDialect, item.TargetFName),
                                                              key, value->GetDataType() == 15, value->GetAsString());
                if (!comment.empty()) Write(comment);
            }
        }
    }
    ++count;
}

}  // namespace mirro
