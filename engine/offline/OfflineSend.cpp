// TMirrovan::SendPackages: saved packages of one status handed to the
// transfer plug-in, encoded by the target's encoders.
#include <memory>
#include <vector>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/offline/EncoderBinding.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/offline/OfflineSteps.h"
#include "engine/offline/PackageOrder.h"
#include "engine/offline/TransferBinding.h"

namespace mirro {

// Reads three columns as one array value. Rows with a NULL OFFTRANSFER are excluded by the
// condition, so a null result means that the target has no offline method.
TOfflineMethodRow ReadOfflineMethod(TMirrovan& replicator, int32_t schemaId, int32_t groupId, int32_t dbId) {
    const TVariant row = replicator.QueryValue(
        replicator.CfgDatabase(),
        Format("SELECT OFFTRANSFER,OFFPARAMS,OFFENCODER FROM {} WHERE SCHEMAID={} AND OFFTRANSFER IS NOT NULL AND "
               "GROUPID={} AND DBID={}",
               replicator.ConfigTableName(kCfgSchemaDb), schemaId, groupId, dbId));
    if (row.IsNull())
        throw EMirrovanError(Format("No offline method, SchemaId: {}, GroupId: {}", schemaId, groupId), 1);
    const std::vector<TVariant>& c = row.Items();
    TOfflineMethodRow result;
    result.Transfer = c.at(0).IsNull() ? std::string() : c.at(0).AsString();
    result.Params = c.at(1).IsNull() ? std::string() : c.at(1).AsString();
    // NULL becomes an empty list, for which EncodePackage returns null and the package is sent as
    // it is.
    result.Encoders = c.at(2).IsNull() ? std::string() : c.at(2).AsString();
    return result;
}

void SetOfflineContext(TMirrovan& replicator, int32_t schemaId, int32_t groupId, int32_t sourceDBId, int32_t dbId,
                       char offDir) {
    // Names and values are matched by position, so both lists must be changed together.
    replicator.SetContextVariables(
        {"SCHEMAID", "GROUPID", "DBID", "DB2ID", "OFFDIR"}, true,
        {IntToStr(schemaId), IntToStr(groupId), IntToStr(sourceDBId), IntToStr(dbId), std::string(1, offDir)});
}

// Collects the rows to send, then encodes and sends their files one by one in the order of their
// ids, stamping each row once the plug-in took the package. A failing package is counted and
// logged and the next one is tried; a lost connection ends the run. As in ReceivePackages, dir
// must end with a path separator.
void TMirrovanReplication::SendPackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId, char kind,
                                        int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir,
                                        bool resend) {
    SetOfflineContext(Self(), schemaId, groupId, sourceDBId, dbId, kind);
    OfflineStepStarts();
    try {
        const TOfflineMethodRow config = ReadOfflineMethod(Self(), schemaId, groupId, dbId);
        // One scope serves the whole step: it is committed with retaining after each package and
        // closed at the end.
        TDefaultTransactionScope transaction(Self(), database);
        const std::string transferTable = ReplTableName(database, prefix, "TRANSFER");

        // A package the other side has not confirmed goes again once it
        // confirmed a later one (by package order: send stamps can be equal).
        const std::string extra =
            resend ? ResendCondition(TLinkTransfers{Self(), database, transferTable, schemaId, groupId, dbId}, kind)
                   : std::string();
        struct TRow {
            int32_t transferId;
            bool sentBefore;
        };
        // The rows are read completely and the statement is closed before anything is sent,
        // because the loop below updates the column this query selects by and commits in the same
        // transaction.
        std::vector<TRow> rows;
        {
            // The resend condition is placed inside the parentheses, so it has to bring its own
            // operator, and it stays limited to this link and status. When it is empty, only
            // packages never sent are chosen.
            auto sql = DefaultStatement(database, Format("SELECT * FROM {} WHERE SCHEMAID={} AND STATUS='{}' AND "
                                                         "GROUPID={} AND DBID={} AND (STAMP_SENT IS NULL {}) ORDER BY "
                                                         "TRANSFERID /*STAMP..not GMT*/",
                                                         transferTable, schemaId, kind, groupId, dbId, extra));
            SQLExecQuery(*sql);
            while (!sql->Eof()) {
                // Whether a package was sent before changes only the wording of the log; both
                // kinds are sent in the same way.
                rows.push_back({ColumnInt(sql->FieldByName("TRANSFERID")), !sql->FieldByName("STAMP_SENT").IsNull()});
                SQLNext(*sql);
            }
            SQLClose(*sql, false);
        }
        // Leaves before the transfer library is loaded, so a link with nothing to send opens no
        // session.
        if (rows.empty()) {
            transaction.Commit();
            return;
        }

        const std::string method = ExpandVariables(config.Transfer, &database, prefix);
        LogDB(0, Format("Loading \"{}\" transfer library", method));
        const std::string params = ExpandParams(config.Params, &database, prefix, "OFFPARAMS");
        const std::string encoders = ExpandVariables(config.Encoders, &database, prefix);
        LogDB(0, "Seesion opening");
        // The mirror of ReceivePackages: sending 'T' answers makes this side the target, sending
        // 'S' packages the source.
        TTransferSession session(method, kind == 'T' ? TRANSFER_DIRECTION_TARGET : TRANSFER_DIRECTION_SOURCE, params);
        int32_t sent = 0;
        for (const TRow& row : rows) {
            // Leaves the loop, not the method, so the count is still logged and the transaction
            // closed. Rows not reached keep their stamps and are chosen again later.
            if (OfflineStopDue()) break;
            try {
                const std::string name = GetPackageName(schemaId, kind, groupId, sourceDBId, dbId, row.transferId);
                LogDB(0, Format("{} package: \"{}\"", row.sentBefore ? "Resending" : "Sending", name));
                // A file that cannot be opened throws here and costs only this package. The stream
                // must outlive payload, which refers to it when no encoder is listed.
                TFileStream file(dir + name, TFileMode::OpenRead);
                // The encoders get the expanded transfer parameters too, as their TransferParams.
                std::unique_ptr<TStream> encoded = EncodePackage(Self(), file, encoders, params);
                TStream& payload = encoded ? *encoded : file;
                LogDB(0, "Copying");
                payload.SetPosition(0);
                session.Library().SendPackage(session.Handle(), name, payload);
                // Stamped only after SendPackage returned, so a failed transfer leaves the row as
                // it was for a later run. The other way round, a package sent but not stamped goes
                // twice, and the receiver recognizes the repeat by its STAMP_REC.
                ExecSQL(database, Format("UPDATE {} SET STAMP_SENT={},OFFTRANSFER='{}' WHERE SCHEMAID={} AND "
                                         "STATUS='{}' AND GROUPID={} AND DBID={} AND TRANSFERID={}",
                                         transferTable, DateTimeToSQL(Now()), EscapeSQLQuotes(method), schemaId, kind,
                                         groupId, dbId, row.transferId));
                // Makes this stamp permanent and keeps the transaction open for the next package,
                // so a later failure does not undo packages already sent.
                transaction.CommitRetaining();
                ++sent;
                OfflineProgress();
            } catch (const std::exception& e) {
                // On this way out the scope's destructor rolls back what was not yet committed.
                if (IsRunConnectionLost(e, database, CfgDatabase())) throw;
                ++runFaults_;
                LogDB(3, e.what());
            }
        }
        LogRepl(0, Format("Sent {} package(s) using \"{}\"", sent, method));
        transaction.Commit();
    } catch (const std::exception& e) {
        // Without its database or the configuration the run cannot go on.
        if (IsRunConnectionLost(e, database, CfgDatabase())) throw;
        ++runFaults_;
        LogDB(3, e.what());
    }
}

}  // namespace mirro
