// TMirrovan::ReceivePackages: packages fetched from the transfer medium,
// decoded, checked and saved in the offline directory. A package whose
// header disagrees with its name or with the expected ids and status is
// refused and stays on the medium.
#include <memory>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/offline/EncoderBinding.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/offline/OfflineSteps.h"
#include "engine/offline/PackageOrder.h"
#include "engine/offline/TransferBinding.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"

namespace mirro {

// Errors are handled at two levels. The inner handler counts a fault for one package and goes on
// with the next; the outer one ends the whole step when the settings, the library or the session
// fail. A lost connection passes through both to the caller. dir is joined to file names directly,
// so it must end with a path separator.
void TMirrovanReplication::ReceivePackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                           char kind, int32_t groupId, int32_t sourceDBId, int32_t dbId,
                                           const std::string& dir) {
    // Comes before the expansions below, so that texts naming these variables are expanded for
    // this link.
    SetOfflineContext(Self(), schemaId, groupId, sourceDBId, dbId, kind);
    OfflineStepStarts();
    try {
        const TOfflineMethodRow config = ReadOfflineMethod(Self(), schemaId, groupId, dbId);
        const std::string method = ExpandVariables(config.Transfer, &database, prefix);
        LogDB(0, Format("Loading \"{}\" transfer library", method));
        const std::string params = ExpandParams(config.Params, &database, prefix, "OFFPARAMS");
        const std::string encoders = ExpandVariables(config.Encoders, &database, prefix);
        LogDB(0, "Session opening");
        // The direction tells the plug-in which side this program is on: whoever receives 'S'
        // packages is the target, and whoever receives 'T' answers is the source. SendPackages
        // makes the same choice with 'T'.
        TTransferSession session(method, kind == 'S' ? TRANSFER_DIRECTION_TARGET : TRANSFER_DIRECTION_SOURCE, params);
        TTransferLibrary& plugin = session.Library();

        LogDB(0, "Checking");
        // The name built with transfer id 0 stands for the link and kind as a whole; real packages
        // must have an id above 0, as checked below.
        const int32_t count =
            plugin.ReceivePackageNames(session.Handle(), GetPackageName(schemaId, kind, groupId, sourceDBId, dbId, 0));
        LogDB(0, Format("Pending {} package(s)", count));
        EnsurePackageDirectory(dir);
        const std::string transferTable = ReplTableName(database, prefix, "TRANSFER");

        int32_t received = 0;
        const TLinkTransfers link{Self(), database, transferTable, schemaId, groupId, dbId};
        // The stop request is looked at between packages only, so a package once begun is carried
        // through to its commit or its error.
        for (int32_t i = 0; i < count && !OfflineStopDue(); ++i) {
            try {
                const std::string name = plugin.GetReceivedPackageName(session.Handle(), i);
                LogDB(0, Format("Receiving package ({}/{}): {}", i + 1, count, name));
                // Must outlive package below, which refers to raw itself when DecodePackage
                // returns null for a package without wrappers.
                TMemoryStream raw;
                plugin.ReceivePackage(session.Handle(), name, raw);
                std::unique_ptr<TStream> decoded = DecodePackage(Self(), raw, encoders);
                TStream& package = decoded ? *decoded : raw;

                package.SetPosition(0);
                const TPackageHeader header = ReadPackageHeader(package);
                // Checked before any other header field is used.
                CheckPackageMagic(header);
                // The header is not covered by the CRC: a header that disagrees
                // with the name it was sent under, or with what this side
                // expects, is damaged. Taking it under another id would apply
                // it as a package it is not, so it is refused and left on the
                // medium for inspection.
                const std::string real = GetPackageName(header.SchemaId, header.Status, header.GroupId,
                                                        header.SourceDBId, header.TargetDBId, header.TransferId);
                // The last comparison catches what the others cannot: a header with id 12 under
                // the name of package 13 agrees with the link in every field, but real then
                // differs from name.
                if (header.SchemaId != schemaId || header.Status != kind || header.GroupId != groupId ||
                    header.SourceDBId != sourceDBId || header.TargetDBId != dbId || header.TransferId <= 0 ||
                    real != name)
                    throw EMirrovanError(Format("Unexpected offline package content name \"{}\"", name), 1);
                CheckPackageCrc(header, package);

                // One transaction per package, started only after the transfer and the checks. An
                // error before the commit undoes this package's rows alone and leaves its copy on
                // the medium; a file already saved is replaced at the next attempt.
                TDefaultTransactionScope transaction(Self(), database);
                const std::string where = Format(
                    "TRANSFERID={} AND STATUS='{}' AND SCHEMAID={} AND GROUPID={} AND "
                    "DBID={}",
                    header.TransferId, kind, schemaId, groupId, dbId);
                // STAMP_REC set means that the package was taken before. A row without it can
                // exist too, and known tells that case from having no row at all.
                const bool wasReceived =
                    QueryValue(database, Format("SELECT COUNT(*) FROM {} WHERE {} AND STAMP_REC IS NOT NULL",
                                                transferTable, where))
                        .AsInt64() > 0;
                const bool known =
                    QueryValue(database, Format("SELECT COUNT(*) FROM {} WHERE {}", transferTable, where)).AsInt64() >
                    0;
                TDateTime stampRec = 0;
                // A repeat is not saved again, so it neither replaces a file in the directory nor
                // brings back one already removed.
                if (!wasReceived) {
                    LogDB(0, Format("Saving: {}", real));
                    // Saved before the row is written, so a committed STAMP_REC implies that the
                    // complete file was in place.
                    SavePackageFile(dir + real, package);
                    stampRec = Now();
                }
                const std::string methodText = EscapeSQLQuotes(method);
                // A repeat keeps its first STAMP_REC and only gets the flag. In the other two
                // branches the package is new, so stampRec holds the current time: wasReceived
                // cannot be true without known, as its condition is the narrower one.
                if (known && wasReceived)
                    ExecSQL(database, Format("UPDATE {} SET RESEND_FLAG='Y' WHERE {}", transferTable, where));
                else if (known)
                    ExecSQL(database, Format("UPDATE {} SET STAMP_REC={},OFFTRANSFER='{}' WHERE {}", transferTable,
                                             DateTimeToSQL(stampRec), methodText, where));
                else
                    ExecSQL(database,
                            Format("INSERT INTO {} (TRANSFERID,STATUS,SCHEMAID,GROUPID,DBID,STAMP,STAMP_REC,"
                                   "OFFTRANSFER) VALUES ({},'{}',{},{},{},{},{},'{}')",
                                   transferTable, header.TransferId, kind, schemaId, groupId, dbId,
                                   DateTimeToSQL(DecodeBcdStamp(header.Stamp)), DateTimeToSQL(stampRec), methodText));
                // A package before this one has not come: the source hears
                // at once that the one after it did (PackageOrder.h).
                if (!wasReceived && kind == kPackageSource) {
                    auto nameOf = [&](int32_t id) {
                        return GetPackageName(schemaId, kind, groupId, sourceDBId, dbId, id);
                    };
                    // Looks for a gap only on first arrival of a data package, after its own file
                    // and row are written. The callback reads the link out of package files
                    // already in the directory.
                    const std::optional<TPackageGap> gap =
                        FindPackageGap(link, header.TransferId, header.Link,
                                       [&](int32_t id) { return ReadPackageFileLink(dir + nameOf(id)); });
                    if (gap) {
                        LogDB(0, Format("Package \"{}\" came before package \"{}\"", nameOf(gap->After),
                                        nameOf(gap->Missing)));
                        // The flag goes on the row of the package that came, not of the missing
                        // one: with 5 here and 4 absent, row 5 is flagged. It commits together
                        // with the row of the current package.
                        ExecSQL(database, Format("UPDATE {} SET RESEND_FLAG='Y' WHERE {} AND TRANSFERID={}",
                                                 transferTable, link.Rows(kPackageSource), gap->After));
                    }
                }
                // If the delete after this commit fails, the package is offered again next time
                // and takes the repeat branch above, without a second save.
                transaction.Commit();
                // Only a copy that is safely recorded leaves the medium.
                plugin.DeletePackage(session.Handle(), name);
                ++received;
                OfflineProgress();
            } catch (const std::exception& e) {
                // Rethrown into the outer handler, which makes the same test and passes it on.
                // Going on would fail for each remaining package in the same way.
                if (IsRunConnectionLost(e, database, CfgDatabase())) throw;
                ++runFaults_;
                LogDB(3, e.what());
            }
        }
        LogRepl(0, Format("Received {} package(s) using \"{}\"", received, method));
    } catch (const std::exception& e) {
        // Without its database or the configuration the run cannot go on.
        if (IsRunConnectionLost(e, database, CfgDatabase())) throw;
        // A fault outside a single package: packages already committed stay received, and the run
        // learns of the fault through the counter and the log.
        ++runFaults_;
        LogDB(3, e.what());
    }
}

}  // namespace mirro
