#pragma once
// The live set-up of the offline tests: the run fixture's configuration,
// source and target A (DBID 2, DBMASK 1) with the relation ITEMS; targets B
// and the script keep no bit, so every log row waits for target A only.
// Target A's SCHEMADB row is the offline target; the transfer settings are
// set per test. Offline directories and the shared directory live in a
// temporary folder.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro::test {

namespace fs = std::filesystem;

class OfflineFixture {
public:
    // moreTables adds relations beside ITEMS before the installation.
    explicit OfflineFixture(const std::function<void(ReplRunFixture&)>& moreTables = {}) {
        std::string pattern = (fs::temp_directory_path() / "mirro-offline-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        shared = root / "shared";
        fx.AddTable(1, "ITEMS",
                    "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(9,2))",
                    {{"ID", 1}, {"NAME", 2}, {"AMOUNT", 3}});
        if (moreTables) moreTables(fx);
        Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID IN (3,4)");
        SetTransfer("netdir", "netdir.dropoffdir=" + shared.string(), "");
        fx.Install();
    }
    ~OfflineFixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void SetTransfer(const std::string& method, const std::string& params, const std::string& encoders) {
        Exec(fx.Config(), Format("UPDATE SCHEMADB SET OFFTRANSFER='{}',OFFPARAMS='{}',OFFENCODER={} WHERE DBID=2",
                                 method, params, encoders.empty() ? "NULL" : "'" + encoders + "'"));
    }

    // The offline directories: the source's with a variable in it.
    std::string SourceDir() const { return (root / "source_$(OFFDIR)_$(DB2ID)").string(); }
    fs::path SourceDirPath() const { return root / "source_S_2"; }
    std::string TargetDir() const { return (root / "target").string() + "/"; }

    void SourceRun(bool resend = false, uint16_t options = 0) {
        TIBDatabase db;
        std::string prefix;
        fx.Replicator().ConnectReplDatabase(db, 1, 0, 1, false, prefix);
        fx.Replicator().ReplicateOfflineSource(db, prefix, {1}, {}, {}, SourceDir(), true, true, resend, options);
    }
    void TargetRun(bool send = true, uint16_t options = 0, bool resend = false) {
        TIBDatabase db;
        std::string prefix;
        fx.Replicator().ConnectReplDatabase(db, 1, 1, 2, false, prefix);
        fx.Replicator().ReplicateOfflineTarget(db, prefix, {1}, {}, {}, TargetDir(), true, send, resend, options);
    }

    // DBMASK/DBMASK_PENDING of the source's log rows in SEQID order.
    std::string Masks() {
        std::string text;
        for (const std::string& row : Rows(*ConnectAdmin(fx.SourceName()),
                                           "SELECT DBMASK||'/'||DBMASK_PENDING FROM \"REPL$LOG\" ORDER BY SEQID"))
            text += (text.empty() ? "" : ",") + row;
        return text;
    }
    std::vector<std::string> SourceItems() { return Rows(*ConnectAdmin(fx.SourceName()), kItems); }
    std::vector<std::string> TargetItems() { return Rows(*ConnectAdmin(fx.TargetAName()), kItems); }
    // TRANSFER rows: TRANSFERID|STATUS|sent|rec|proc|TRANSFERID_ACK|RESEND_FLAG, stamps as Y/N.
    std::vector<std::string> Transfers(const std::string& database) {
        return Rows(*ConnectAdmin(database),
                    "SELECT TRANSFERID||'|'||STATUS||'|'||IIF(STAMP_SENT IS NULL,'N','Y')||IIF(STAMP_REC IS NULL,"
                    "'N','Y')||IIF(STAMP_PROC IS NULL,'N','Y')||'|'||COALESCE(TRANSFERID_ACK,0)||'|'||RESEND_FLAG "
                    "FROM \"REPL$TRANSFER\" ORDER BY STATUS, TRANSFERID");
    }
    static std::vector<std::string> Files(const fs::path& dir) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(dir, ignored)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string MediumFile(const std::string& name) { return "mirrovanoutboundbundles_" + name + ".mvg"; }
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteFile(const fs::path& path, const std::string& data) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    // DBLog lines of channel 3.
    std::vector<std::string> Errors() const {
        std::vector<std::string> lines;
        for (const std::string& line : fx.dbLog.Lines)
            if (line.rfind("3|", 0) == 0) lines.push_back(line);
        return lines;
    }
    int Logged(const std::string& part) const {
        return ReplRunFixture::Count(fx.dbLog, part) + ReplRunFixture::Count(fx.replLog, part);
    }

    static constexpr const char* kItems = "SELECT ID, NAME, AMOUNT FROM ITEMS ORDER BY ID";

    ReplRunFixture fx;
    fs::path root, shared;
};

}  // namespace mirro::test
