#pragma once
// A live set-up for the mirroscr process tests: a configuration database with
// schema 1, its source (DATABASES 1, group 0, prefix REPL$) and one target
// (DATABASES 2, group 1, prefix My"P$ so that the SNAPSHOT table's name needs
// quoting), both played under the test login as replication user. Source and
// target hold the table T (ID key, NAME, a text blob MEMO, a binary blob
// DATA) and their SNAPSHOT table with the rows (1,1,0) resp. (1,1,2) at 0.
#include <filesystem>
#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/admin/AdminTestUtil.h"
#include "tests/host/ConfigDbFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro::test {

inline RunResult RunMirroscr(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string out = dir.File("stdout.txt");
    Process process(ProgramPath("mirroscr"), args, out);
    const int code = process.Wait();
    return {code, ReadFile(out)};
}

// A file named to the program relative to the current folder (absolute
// paths are accepted too, Mirroscr.PlaysAScriptNamedByItsAbsolutePath).
inline std::string RelativePath(const std::string& path) {
    return std::filesystem::relative(path, std::filesystem::current_path()).string();
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PlayFixture {
public:
    static constexpr const char* kTargetSnapshot = "\"My\"\"P$SNAPSHOT\"";
    static constexpr const char* kSourceSnapshot = "\"REPL$SNAPSHOT\"";

    PlayFixture() {
        const Login login = Credentials();
        cfg.AddDatabase(1, "src", source.Name());
        cfg.AddDatabase(2, "tgt", target.Name());
        cfg.Exec(Format("UPDATE {} SET OBJPREFIX='My\"P$' WHERE DBID=2", cfg.Table("DATABASES")));
        cfg.AddSchema(1, "s");
        for (const auto& [group, db] : {std::pair{0, 1}, std::pair{1, 2}})
            cfg.Exec(
                Format("INSERT INTO {} (SCHEMAID, GROUPID, DBID, DBMASK, REPLUSER, REPLPSW) "
                       "VALUES (1, {}, {}, 1, {}, {})",
                       cfg.Table("SCHEMADB"), group, db, SqlLiteral(login.user), SqlLiteral(login.password)));
        const std::string table =
            "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30), MEMO BLOB SUB_TYPE TEXT, "
            "DATA BLOB SUB_TYPE 0);\n";
        const std::string snapshot =
            " (SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, DBID INTEGER NOT NULL, "
            "SEQID INTEGER NOT NULL, PRIMARY KEY (SCHEMAID, GROUPID, DBID));\n";
        RunIsql(source.Name(), table + "CREATE TABLE " + std::string(kSourceSnapshot) + snapshot + "INSERT INTO " +
                                   kSourceSnapshot + " VALUES (1, 1, 0, 0);\nCOMMIT;\n");
        RunIsql(target.Name(), table + "CREATE TABLE " + std::string(kTargetSnapshot) + snapshot + "INSERT INTO " +
                                   kTargetSnapshot + " VALUES (1, 1, 2, 0);\nCOMMIT;\n");
        WriteFile(Ini(), "[Mirrovan]\nDBLog.FileName=" + DBLogFile() + "\nReplLog.FileName=" + dir.File("repl.log") +
                             "\n" + cfg.IniSection());
    }

    std::string Ini() const { return dir.File("mirro.conf"); }
    std::string DBLogFile() const { return dir.File("db.log"); }
    std::string ScriptFile() const { return dir.File("play.sql"); }

    // Writes script and plays it into the target (or the source with
    // source); extra switches follow.
    RunResult Play(const std::string& script, const std::vector<std::string>& extra = {}, bool toSource = false) {
        WriteFile(ScriptFile(), script);
        std::vector<std::string> args{RelativePath(ScriptFile()), "/I:" + Ini(), "/S:1", "/G:1"};
        if (!toSource) args.push_back("/B:2");
        args.insert(args.end(), extra.begin(), extra.end());
        return RunMirroscr(args, dir);
    }

    std::vector<std::string> TargetRows(bool source = false) {
        return Rows(*ConnectAdmin(source ? this->source.Name() : target.Name()),
                    "SELECT ID, NAME, MEMO, DATA FROM T ORDER BY ID");
    }
    std::string Snapshot(bool source = false) {
        return source ? Query(*ConnectAdmin(this->source.Name()), std::string("SELECT SEQID FROM ") + kSourceSnapshot)
                      : Query(*ConnectAdmin(target.Name()), std::string("SELECT SEQID FROM ") + kTargetSnapshot);
    }
    void SetSnapshot(int seqId) {
        Exec(*ConnectAdmin(target.Name()), Format("UPDATE {} SET SEQID={}", kTargetSnapshot, seqId));
    }
    // Empty tables T and both SNAPSHOT rows at 0, the target's then at seqId.
    void Reset(int seqId) {
        for (const auto& [db, table] :
             {std::pair{source.Name(), kSourceSnapshot}, std::pair{target.Name(), kTargetSnapshot}}) {
            auto connection = ConnectAdmin(db);
            Exec(*connection, "DELETE FROM T");
            Exec(*connection, Format("UPDATE {} SET SEQID=0", table));
        }
        SetSnapshot(seqId);
    }

    ConfigDatabase cfg;
    TempDatabase source, target;
    TempDir dir;
};

}  // namespace mirro::test
