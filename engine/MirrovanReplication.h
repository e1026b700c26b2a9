#pragma once
// TMirrovanReplication: the third layer of the replicator component TMirrovan
// (Mirrovan.h): replication itself. The relation cache and the log
// procedure calls, the targets, the runs a task executes (online, offline
// through packages, synchronization) with the package operations they are
// made of, the snapshot script player and the package-to-XML export; each
// section names the files of its code.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/MirrovanDatabases.h"

namespace mirro {

struct TSyncActions;
class TIBXSQLVAR;
class TLogProcStatements;
class TStream;
class TReplLogField;
class TReplLogRecord;
struct TPackageField;
class TReplTargetDatabase;

class TMirrovanReplication : public TMirrovanDatabases {
public:
    // ================================================================ log records, relation cache, packages, log
    // procedures (records/RelationCache.cpp, offline/PackageRecord.cpp, retire/LogProcCalls.cpp; record classes in
    // records/ReplLogRecord.h, field definitions in records/ReplFieldDefs.h, the package codec in package/)

    // Fills the relation cache entries of a relation once (prefix
    // "RD_<schema>_<group>_<relation>_", see ReplFieldDefs.h) from the
    // configuration's RELATIONS and FIELDS; true when the relation has fields.
    // A relation without fields stores only Count "0". A transaction started
    // here is rolled back, also on an error (which is raised again).
    bool CacheRelationDefs(int32_t schemaId, int32_t groupId, int32_t relationId, std::string& prefix);
    // Moves the cursor of a record's FIELD2 statement (rows ordered by MODE,
    // 'N' before 'O', then FIELDID) to the row of mode and fieldId; a target
    // before the current row, or any target once the cursor is past the last
    // row, re-executes the statement first. True when found.
    bool LocateFieldData(TIBSQL& statement, char mode, int32_t fieldId);

    // One typed package value of an accessor (tag (' ', 0) for null): the
    // letter of its type code, its value built exactly (scaled numbers as
    // decimals, 64-bit integers whole), texts as UTF-8 (Utf8Strings).
    void WriteFieldValue(TStream& stream, const TReplLogField* field);
    void WriteSQLVarValue(TStream& stream, const TIBXSQLVAR& column);
    // The typed value at the position (ReadPackageFieldVariant, ReplLogField.h).
    static void ReadFieldValue(TStream& stream, bool utf8, TVariant& value);
    // Writes one record as a relation block (once per relation while the
    // cache keeps "<prefix>OffRelDone") and a record block with its NEW and
    // OLD lists (type-2 fields; a missing new value falls back to the current
    // row; still missing: tag (' ', 3)) and its current-row list. Increments
    // recordCount, and relationCount for a relation block. A record that
    // cannot be written (a value the source cannot give) leaves the stream
    // (cut back to where it began), the counts and the relation's cache entry
    // as they were, and raises its error.
    virtual void WritePackageRecord(TReplLogRecord& rec, TStream& stream, int32_t& recordCount, int32_t& relationCount);
    // When transferId is 0: the next value of the generator prefix +
    // "GEN_TRANSFERID" of database (0 when it is missing).
    void EnsureTransferId(TIBDatabase& database, int32_t& transferId, const std::string& prefix);
    // Matches a package's relation block with the target's cached definition
    // under prefix: "OffRelationName" and the "Remap_" entries. Names are
    // compared in their stored package form (PackageStoredName), field names
    // also without regard to case; mismatches are logged on DBLog channel 3.
    void MapPackageRelation(const std::string& prefix, const std::string& relationName, int32_t relationId,
                            const std::vector<TPackageField>& fields);

    // LOG_DELETE / MAN_DELETE of database (procedure prefix + word) for one
    // log or manual-log row; answer the procedure's RESULT. actionType 0
    // served, 1 sent and pending, 2 failed (to the manual log). An empty
    // description and an absent or empty conflict stream are sent as NULL;
    // a description is stored as "<stamp>: <text>\r\n". Run in the
    // database's default transaction: an idle one is started and committed
    // (rolled back on an error); an active one is left to its owner.
    // With statements, the call prepared there for the connection is reused
    // (LogProcStatements.h); without, the call is prepared for this call.
    // describedAt: the stamp of the description (the time the change failed,
    // for a call made later); without, Now.
    uint8_t CallLogDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t seqId,
                          int32_t dbMask, int32_t actionType, const std::string& description, TStream* conflict,
                          TLogProcStatements* statements = nullptr, const TDateTime* describedAt = nullptr);
    uint8_t CallManDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t seqId,
                          int32_t dbMask, int32_t actionType, TLogProcStatements* statements = nullptr);

    // ================================================================ targets
    // (targets/ReplTargetFactory.cpp, targets/BlobComment.cpp; target classes
    // in targets/ReplTarget.h, ReplTargetIB.h, ReplTargetLogger.h)

    // The target of the SCHEMADB row of schema and group whose keyColumn
    // ("DBMASK" or "DBID") equals keyValue: a database target (DBTYPE 0,
    // connected under the row's replication user; objPrefix gets the prefix
    // the connection reports) or a script target (any other DBTYPE, on a file
    // logger over FILENAME with variables expanded). name gets the database's
    // NAME. Null without a row; a connection error propagates.
    virtual std::unique_ptr<TReplTargetDatabase> CreateTargetDatabase(int32_t schemaId, int32_t groupId,
                                                                      const std::string& keyColumn, int32_t keyValue,
                                                                      std::string& name, std::string& objPrefix);
    // One blob comment of a script (BlobComment.h); comment is empty for an
    // empty value. asHex for a blob, false for a memo.
    virtual void BlobToComment(const std::string& tableName, const std::string& fieldName,
                               const std::string& keyCondition, bool asHex, const std::string& value,
                               std::string& comment);
    // The inverse of BlobToComment for the comment's text between "/*" and
    // "*/", its start trimmed (starting with the kind word), its end as
    // written (a memo's trailing blanks and line breaks are its own).
    virtual void CommentToBlob(const std::string& comment, std::string& tableName, std::string& fieldName,
                               std::string& keyCondition, std::string& value);

    // ================================================================ Replication runs
    // The runs a task executes (online/ReplicateOnline.cpp,
    // offline/ReplicateOffline.cpp, sync/Synchronize.cpp). Lists are ids; an
    // empty list means "all".
    //   ReplicateOnline: the log of database (object prefix objPrefix) into
    //     the targets of its groups; tgtDBIds filters the targets (0 accepts
    //     every target); options: the task's ReplOptions.
    //   ReplicateOfflineSource: acknowledgements received and processed, a new
    //     package built and sent for the target databases dbIds; options keeps
    //     bit 1 only.
    //   ReplicateOfflineTarget: packages received and applied, acknowledgements
    //     sent; options: the whole option word.
    //   Synchronize: the relations of schemaId compared and repaired in the
    //     targets of groupIds / tgtDBIds; connects its databases itself.
    // Faults that left the last run (online, offline or synchronization)
    // incomplete without ending it, each logged where it happened: a target
    // whose connection was lost or could not be made, a target that stopped
    // at a change for any reason but a lock conflict (one not ready for a
    // change of a table, TargetErrors.h, included), a change that can never
    // be carried (moved to the source's manual log), a package that could not
    // be sent or fetched, a transfer session that could not be opened. The
    // caller reports such a run as failed.
    int32_t RunFaults() const { return runFaults_; }
    void ReplicateOnline(TIBDatabase& database, const std::string& objPrefix, const TIntegerOpenArray& schemaIds,
                         const TIntegerOpenArray& groupIds, const TIntegerOpenArray& tgtDBIds, uint16_t options);
    void ReplicateOfflineSource(TIBDatabase& database, const std::string& objPrefix, const TIntegerOpenArray& schemaIds,
                                const TIntegerOpenArray& groupIds, const TIntegerOpenArray& dbIds,
                                const std::string& offlineDir, bool receiveData, bool sendData, bool resendData,
                                uint16_t options);
    void ReplicateOfflineTarget(TIBDatabase& database, const std::string& objPrefix, const TIntegerOpenArray& schemaIds,
                                const TIntegerOpenArray& groupIds, const TIntegerOpenArray& dbIds,
                                const std::string& offlineDir, bool receiveData, bool sendData, bool resendData,
                                uint16_t options);
    void Synchronize(int32_t schemaId, const TIntegerOpenArray& groupIds, const TIntegerOpenArray& tgtDBIds);

    // ---- synchronization actions (sync/SyncActions.cpp; format and
    // contracts in sync/SyncActions.h)
    static void ParseSyncActions(const std::string& text, bool resolve, TSyncActions& actions);
    static void SyncActionsToText(const TSyncActions& actions, std::string& text);

    // ================================================================ offline packages and runs
    // (offline/PackageName.cpp, PackageBuild.cpp, PackageApply.cpp,
    // PackageAck.cpp, OfflineSend.cpp, OfflineReceive.cpp, ReplicateOffline.cpp;
    // plug-in binding in TransferBinding.h and EncoderBinding.h; files and the
    // transaction scope in OfflineFiles.h; the order of a link's packages in
    // PackageOrder.h and ReceiptAnswer.h, an apply that goes on in
    // ApplyResume.h)
    // Build, apply and acknowledge run in the default transaction of the
    // replicated database's connection (idle at the call, see OfflineFiles.h).
    // Their finish callback runs inside that transaction after the package
    // work is complete and before the commit (the runs save the package file
    // and mark the TRANSFER rows there); an error in it rolls everything back.
    using TPackageFinish = std::function<void(int32_t transferId)>;

    // "<schema:5>_<kind>_" + "<group:5>_" (group not 0) + "<db:5>_" (db also
    // not 0) + "<transfer:10>" (transfer also not 0), lower case; "" for
    // schema 0. The source database id is not part of the name.
    virtual std::string GetPackageName(int32_t schemaId, char kind, int32_t groupId, int32_t sourceDBId, int32_t dbId,
                                       int32_t transferId);
    // Appends an 'S' package for target dbId to stream: the log rows that
    // still have the target's bit (moved to DBMASK_PENDING), acknowledge2
    // blocks for answers processed here, resend blocks; records the package
    // in TRANSFER. Returns its TRANSFERID, 0 when nothing was written (then
    // nothing is marked).
    virtual int32_t BuildSourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                       int32_t groupId, int32_t sourceDBId, int32_t dbId, TStream& stream,
                                       bool onlyWithRecords, const TPackageFinish& finish = {});
    // Applies an 'S' package (at its start in package) to the target and
    // writes the 'T' answer with one result item per handled record. A lost
    // target connection, or any error a target does not classify, aborts the
    // apply (nothing of the TRANSFER bookkeeping is committed).
    virtual int32_t ApplySourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                       int32_t groupId, int32_t sourceDBId, int32_t dbId, TStream& package,
                                       TStream& answer, const std::string& dir, TDateTime stampRec, uint16_t options,
                                       TDateTime& procStamp, const TPackageFinish& finish = {});
    // Processes a 'T' package at the source: answered log rows leave the
    // target's pending bit (to the manual log for failed records with
    // options bit 1), stamps stored in TRANSFER.
    virtual void ProcessAckPackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t groupId,
                                   int32_t sourceDBId, int32_t dbId, int32_t transferId, TStream& package,
                                   const std::string& dir, uint16_t options, const TPackageFinish& finish = {});

    // Steps of the offline runs for one SCHEMADB row (dir: the expanded
    // offline directory with a trailing "/"). Sending and receiving log their
    // own errors and return; processing logs per package.
    void SendPackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId, char kind, int32_t groupId,
                      int32_t sourceDBId, int32_t dbId, const std::string& dir, bool resend);
    void ReceivePackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId, char kind, int32_t groupId,
                         int32_t sourceDBId, int32_t dbId, const std::string& dir);
    void ProcessReceivedPackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId, char kind,
                                 int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir,
                                 uint16_t options);
    // Each step of an offline run (receiving, processing, sending) honours a
    // stop request (StopRequested: a stop, a maximum run time) between
    // packages and between batches only once it made progress: received,
    // processed or sent a package, or had the target commit a batch of one
    // (a package build writes at least one record). So every run gets at
    // least that far in each step, and a large package goes on run after run
    // however short the run time. OfflineStepStarts begins a step without
    // progress, OfflineProgress notes it.
    bool OfflineStopDue() { return offlineProgress_ && StopRequested(); }
    void OfflineStepStarts() { offlineProgress_ = false; }
    void OfflineProgress() { offlineProgress_ = true; }
    // Builds and saves a data package; its TRANSFERID or 0. Errors propagate.
    int32_t PrepareSourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t groupId,
                                 int32_t sourceDBId, int32_t dbId, const std::string& dir, bool onlyWithRecords);

    // ================================================================ snapshot script player
    // (script/RunScript.cpp; the script reader and the connection helper in
    // script/ScriptPlayer.h)
    // Plays a script of the script target from stream into the database of
    // the schema group (dbId 0: the schema's source database), connected under
    // the replication user of its SCHEMADB row. A run stamp comment selects
    // the statements that follow it by fromStamp / toStamp (0: no bound,
    // compared as "@yyyymmdd hhnnss" texts), a sequence comment by fromSeqId /
    // toSeqId (0: no bound); without bounds everything is selected. Each
    // selected statement is executed as it stands and committed (retaining);
    // blob comments after a selected insert or update write their value into
    // the row they name. A played statement that follows its own sequence
    // comment moves the SEQID of the database's SNAPSHOT row forward (unless
    // updateSnapshot is false). Database errors of statements and blob
    // comments are logged on DBLog (channel 3, "Database error ...") and
    // playing goes on; errors of the SNAPSHOT update likewise ("Error writing
    // to snaphot table ..."); a lost connection and any other error end the
    // run. total counts the statements read, executed those executed, blobs
    // the blob values written (the counters are added to).
    void RunScript(int32_t schemaId, int32_t groupId, int32_t dbId, int32_t fromSeqId, int32_t toSeqId,
                   bool updateSnapshot, TDateTime fromStamp, TDateTime toStamp, TStream& stream, int32_t& total,
                   int32_t& executed, int32_t& blobs);

    // ================================================================ package-to-XML export
    // (package/PackageXml.cpp, package/PackageXmlExport.cpp; document layout,
    // text rules and the free helpers in package/PackageXml.h) Used by the
    // converter on a replicator without connections or loggers.

    // The package that fills stream (from its start) as one XML text:
    // encoder layers undone (UnwrapPackageLayers), header, magic and CRC
    // checked, relation blocks put into Cache (emptied first) under
    // "OPX_<schema>_<group>_<relation>_", records, acknowledgements and
    // resends rendered; XmlHeader ("package", "offpackage.dtd", level) in
    // front. Errors (EMirrovanError code 1) end the conversion: the codec's
    // "Bad offline package magic number", "Stream corrupted, bad CRC", "Bad
    // package" (also a status other than 'S'/'T', a block kind foreign to the
    // status, a REPLTYPE other than 'I'/'U'/'D', a value list longer than the
    // relation's fields), the encoder errors, and "Record <seq> of relation
    // <id> has no relation block in the package".
    std::string PackageToXml(TStream& stream, uint8_t level);
    // Level 0: empty; 1: the XML declaration line; any other: the declaration
    // and "<!DOCTYPE name SYSTEM \"systemId\">", each line ended by CR LF.
    static std::string XmlHeader(const std::string& name, const std::string& systemId, uint8_t level);
    // One element and its line break. Attributes in order; one with an empty
    // name is left out, an empty value written empty. lineBreak puts CR LF
    // after the start tag; an empty content gives an empty-element tag.
    // Names and values are written as given (values escaped by the caller).
    static std::string XmlElement(const std::string& name, const TStringOpenArray& attrNames,
                                  const TStringOpenArray& attrValues, bool lineBreak, const std::string& content);
    // Reads one typed value and returns its value element (XmlValueElementOf);
    // a value with the letter ' ' is consumed and gives "".
    static std::string XmlValueElement(TStream& stream, const std::string& fieldName, bool utf8);
    // Reads one conflict record and returns its conflict element with the
    // sourcerecord and targetrecord lists.
    static std::string XmlConflict(TStream& stream);

protected:
    TMirrovanReplication() = default;

    int32_t runFaults_ = 0;         // RunFaults
    bool offlineProgress_ = false;  // OfflineStopDue

private:
    // A package build's record whose reading failed with error: when the
    // source cannot give one of its values (TargetErrors.h), it moves to the
    // source's manual log for the target bits mask with its error (in the
    // default transaction of database, the build's), the run has failed, and
    // the answer is true; false for any other error.
    bool CarryUnreadable(TIBDatabase& database, const std::string& prefix, TReplLogRecord& rec, int32_t mask,
                         std::exception_ptr error);
    // The blocks of WritePackageRecord.
    void WriteRecordBlocks(TReplLogRecord& rec, TStream& stream, int32_t& relationCount);
};

}  // namespace mirro
