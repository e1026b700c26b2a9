#pragma once
// TReplTargetDatabase_Logger: the target of a database whose DBTYPE is not 0.
// Nothing is connected: each record becomes one SQL statement appended to a
// script file, which the snapshot player later plays into a database.
//
// Script file (8-bit text, CR LF line ends, appended to by every write):
//   "/* @yyyymmdd hhnnss */"   run stamp, before the first record of a run
//                              (the count the caller passes is 0)
//   "/* #<SEQID> */"           per record, followed by the statement and CR LF
//   blob comments              after an insert or update, one per changed blob
//                              or memo column (BlobComment.h)
// Statements ({t}, {c} quoted for SQLDialect; {key} "({c}=<literal>)" for
// every key field joined with " AND ", by the old key for an update or
// delete):
//   INSERT INTO {t}(<columns>) CR LF VALUES(<values>);
//   UPDATE {t} SET {c}=<value>,... CR LF WHERE {key};
//   DELETE FROM {t} WHERE {key};
//   EXECUTE PROCEDURE {t} ('<action>',/*{c}=*/<value>,...);   (target type P)
// Fields: key fields, then type 2, then type 3, each in definition order, only
// those that take part in the action. Key fields are written from the key
// texts (the old key for a procedure call of a delete); other fields from the
// logged new value, else the current row's value. Values are quoted literals
// ('12.5', dates 'yyyy-mm-dd', times 'hh:nn:ss.ffff', date-times
// 'yyyy-mm-dd hh:nn:ss.ffff', FieldText.h), NULL when null; texts, key values
// included, by SQLStringLiteral (EngineText.h), so that no value puts a line
// break, a control byte or "*/" into the script; a blob or
// memo with content is left out of a table statement (written as NULL in a
// procedure call) and follows as its blob comment. The blob comment of an
// update names the row by its new key.
//
// Errors: a file that cannot be written raises (not EMirrovanError), so the
// record is neither counted nor cleared from the log.
#include <memory>
#include <string>

#include "engine/logging/FileLogger.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

class TReplTargetDatabase_Logger : public TReplTargetDatabase {
public:
    // script: the file logger (owned), set up by the factory.
    TReplTargetDatabase_Logger(int sqlDialect, std::unique_ptr<TFileLogger> script);
    ~TReplTargetDatabase_Logger() override;

    int SQLDialect;
    TFileLogger& Script() { return *script_; }

    int GetSQLDialect() const override { return SQLDialect; }
    // Options bit 0 or 4: returns at once (nothing written, count unchanged).
    // conflictStream and sink are not used: the statement goes into the
    // script at once.
    void ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream& conflictStream, int32_t& count,
                        TStatementSink& sink) override;
    void SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB, TSyncCounters& counters) override;

private:
    // Writes text through Script and raises the file's error.
    void Write(const std::string& text);

    std::unique_ptr<TFileLogger> script_;
    std::string writeError_;
};

}  // namespace mirro
