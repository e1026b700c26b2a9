// TMirrovan::RunScript: plays a script of the script target into a database.
#include <exception>
#include <string>

#include "base/Exception.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/ServerGuards.h"
#include "engine/script/ScriptPlayer.h"

namespace mirro {

namespace {

// What decides whether statements are played, and the position recorded.
struct TPlayState {
    bool stampEnabled = true;
    bool seqEnabled = true;
    int32_t currentSeqId = 0;
    int32_t lastSnapshotSeqId = 0;
    std::string lastStatement;
};

}  // namespace

void TMirrovanReplication::RunScript(int32_t schemaId, int32_t groupId, int32_t dbId, int32_t fromSeqId,
                                     int32_t toSeqId, bool updateSnapshot, TDateTime fromStamp, TDateTime toStamp,
                                     TStream& stream, int32_t& total, int32_t& executed, int32_t& blobs) {
    TIBDatabase database;
    std::string prefix;
    ConnectPlayedDatabase(Self(), database, schemaId, groupId, dbId, prefix);
    TIBTransaction& transaction = database.DefaultTransaction();
    TIBSQL runner(&database, &transaction);
    TIBSQL snapshot(&database, &transaction);
    snapshot.SetSQL(Format("UPDATE {} SET SEQID=:SEQID WHERE SCHEMAID={} AND GROUPID={} AND DBID={} AND SEQID<:SEQID2",
                           SnapshotTableName(database, prefix), schemaId, groupId, dbId));

    TPlayState state;
    state.stampEnabled = fromStamp == 0 && toStamp == 0;
    state.seqEnabled = fromSeqId == 0 && toSeqId == 0;
    const std::string fromStampText = ScriptStampText(fromStamp);
    const std::string toStampText = ScriptStampText(toStamp);

    auto ensureActive = [&] {
        if (!transaction.InTransaction()) StartTransaction(transaction);
    };
    // A database error is logged and playing goes on; a lost connection and
    // any other error end the run. A connection found lost (also by the
    // rollback) has been closed with its transaction; the rollback of an
    // ending run never hides the error that ends it.
    auto handleError = [&](const std::exception& e) {
        const bool ends =
            dynamic_cast<const EIBError*>(&e) == nullptr || !database.Connected() || IsConnectionLost(e, &database);
        if (ends) {
            try {
                if (transaction.InTransaction()) Rollback(transaction, true, true);
            } catch (const std::exception&) {
            }
            throw;
        }
        Rollback(transaction, true, true);
        if (!database.Connected()) throw;
        LogDB(3, Format("Database error \"{}\" (#{})", e.what(), state.currentSeqId));
    };

    auto runStatement = [&](const std::string& text) {
        ++total;
        state.lastStatement = text;
        bool played = false;
        if (state.stampEnabled && state.seqEnabled) {
            try {
                runner.SetParamCheck(false);  // the statement is sent as it stands
                runner.SetSQL(text);
                ensureActive();
                SQLExecQuery(runner);
                Commit(transaction, true);
                ++executed;
                played = true;
            } catch (const std::exception& e) {
                handleError(e);
            }
        }
        // Only a played statement moves the recorded position, and only
        // forward; a second statement after one sequence comment has none.
        if (played && state.currentSeqId == state.lastSnapshotSeqId) state.currentSeqId = 0;
        if (played && state.currentSeqId > 0 && updateSnapshot) {
            state.lastSnapshotSeqId = state.currentSeqId;
            try {
                if (!snapshot.Prepared()) snapshot.Prepare();
                snapshot.ParamByName("SEQID").SetAsInteger(state.currentSeqId);
                snapshot.ParamByName("SEQID2").SetAsInteger(state.currentSeqId);
                ensureActive();
                SQLExecQuery(snapshot);
                Commit(transaction, true);
            } catch (const EIBError& e) {
                Rollback(transaction, true, true);
                LogDB(3, Format("Error writing to snaphot table \"{}\"", e.what()));
            }
        }
        state.currentSeqId = 0;
    };

    // A blob comment whose body cannot be read is an error of its own, as a
    // failing statement's is: logged with the comment's line, and playing
    // goes on.
    auto playBlob = [&](const std::string& comment, int line) {
        if (!state.stampEnabled || !state.seqEnabled) return;
        const std::string last = Trim(state.lastStatement);
        if (last.empty() || (UpCase(last[0]) != 'I' && UpCase(last[0]) != 'U')) return;
        std::string table, column, key, value;
        try {
            CommentToBlob(comment, table, column, key, value);
        } catch (const EConvertError& e) {
            LogDB(3, Format("Blob comment error \"{}\" (line {})", e.what(), line));
            return;
        }
        if (key.empty()) return;
        try {
            runner.SetParamCheck(true);
            runner.SetSQL(Format("UPDATE {} SET {}=:PARAM WHERE ", table, column) + "\r\n" + key);
            ensureActive();
            runner.Prepare();
            runner.Params(0).SetAsString(value);
            SQLExecQuery(runner);
            Commit(transaction, true);
            ++blobs;
        } catch (const std::exception& e) {
            handleError(e);
        }
    };

    auto interpretComment = [&](const std::string& raw, int line) {
        const std::string text = Trim(raw);
        if (StartsStr("@", text)) {
            state.stampEnabled = (fromStamp == 0 || CompareStr(text, fromStampText) >= 0) &&
                                 (toStamp == 0 || CompareStr(text, toStampText) <= 0);
        } else if (StartsStr("#", text)) {
            state.currentSeqId = StrToIntDef(text.substr(1), 0);
            if (state.currentSeqId > 0)
                state.seqEnabled = (fromSeqId == 0 || state.currentSeqId >= fromSeqId) &&
                                   (toSeqId == 0 || state.currentSeqId <= toSeqId);
        } else if (IsBlobCommentText(text)) {
            // A blob comment keeps its end: a memo's trailing blanks and line
            // breaks are part of its value.
            playBlob(TrimLeft(raw), line);
        }
    };

    TScriptReader reader(stream);
    TScriptItem item;
    while (reader.Next(item)) {
        if (item.Kind == TScriptItem::TKind::Statement)
            runStatement(item.Text);
        else
            interpretComment(item.Text, item.Line);
    }
    if (transaction.InTransaction()) Commit(transaction, false);
}

}  // namespace mirro
