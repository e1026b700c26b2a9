#pragma once
// A schema for installing the replication objects through mirroinst as a
// process: a configuration database, a source and a target database (UTF8
// unless given, dialect 3, prefix REPL$), schema 1 with the source row (group 0) and the
// target row (group 1, DBID 2, DBMASK 1). The replication user is the tests'
// administrator login, so only the ordinary user's changes are logged; the
// ordinary user (a unique server user, removed at the end) may write every
// table that AddTable creates.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "tests/admin/AdminTestUtil.h"
#include "tests/admin/ReplFixture.h"
#include "tests/host/ConfigDbFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro::test {

class InstallFixture {
public:
    explicit InstallFixture(const std::string& charset = "UTF8")
        : source_(3, charset), target_(3, charset), user_(UpperCase(UniqueUserName("mirro_u"))) {
        const Login login = Credentials();
        cfg_.AddDatabase(1, "SOURCE", source_.Name());
        cfg_.AddDatabase(2, "TARGET", target_.Name());
        cfg_.Exec(Format("UPDATE {} SET CHARSET={}", cfg_.Table("DATABASES"), SqlLiteral(charset)));
        cfg_.AddSchema(1, "S1");
        cfg_.AddSchemaDb(1, 0, 1);
        cfg_.AddSchemaDb(1, 1, 2, 1);
        cfg_.Exec(Format("UPDATE {} SET REPLUSER={}, REPLPSW={}", cfg_.Table("SCHEMADB"), SqlLiteral(login.user),
                         SqlLiteral(ScramblePassword(login.password, true))));
        Exec(*ConnectAdmin(source_.Name()), "CREATE USER " + user_ + " PASSWORD '" + userPassword_ + "'");
        WriteIni("");
    }
    ~InstallFixture() {
        try {
            Exec(*ConnectAdmin(source_.Name()), "DROP USER " + user_);
        } catch (...) {
        }
    }
    InstallFixture(const InstallFixture&) = delete;
    InstallFixture& operator=(const InstallFixture&) = delete;

    // Creates the table in source and target (createSql names it as written
    // there) and configures it as relation relationId of group 1 with fields
    // (name, FIELDTYPE) numbered from 1; the ordinary user may write it.
    void AddTable(int relationId, const std::string& name, const std::string& createSql,
                  const std::vector<std::pair<std::string, int>>& fields, const std::string& condition = "") {
        Exec(*ConnectAdmin(source_.Name()), createSql);
        Exec(*ConnectAdmin(target_.Name()), createSql);
        Exec(*ConnectAdmin(source_.Name()), "GRANT ALL ON " + QuotedName(name) + " TO " + user_);
        cfg_.Exec(
            Format("INSERT INTO {} (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,CONDITION) "
                   "VALUES (1,1,{},{},{},{})",
                   cfg_.Table("RELATIONS"), relationId, SqlLiteral(name), SqlLiteral(name),
                   condition.empty() ? std::string("NULL") : SqlLiteral(condition)));
        int id = 0;
        for (const auto& [field, type] : fields)
            cfg_.Exec(
                Format("INSERT INTO {} (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) "
                       "VALUES (1,1,{},{},{},{},{})",
                       cfg_.Table("FIELDS"), relationId, ++id, SqlLiteral(field), type, SqlLiteral(field)));
    }
    void SetCondition(int relationId, const std::string& condition) {
        cfg_.Exec(Format("UPDATE {} SET CONDITION={} WHERE RELATIONID={}", cfg_.Table("RELATIONS"),
                         SqlLiteral(condition), relationId));
    }

    // Rewrites the INI file with further lines of the common section (for
    // example "Log.Verbose=1\n").
    void WriteIni(const std::string& commonLines) {
        WriteFile(ini_, "[Mirrovan]\nDBLog.FileName=" + dir_.File("db.log") +
                            "\nReplLog.FileName=" + dir_.File("repl.log") + "\n" + commonLines + cfg_.IniSection());
    }

    // mirroinst with the fixture's INI file.
    RunResult Inst(std::vector<std::string> args) { return RunProgramIn("mirroinst", std::move(args)); }
    // mirroinst as the unprivileged user "nobody" (through runuser when the
    // tests run as root; as the tests' own user otherwise). The fixture's
    // folder and files (INI, logs) are opened to every user for it.
    RunResult InstUnprivileged(std::vector<std::string> args) {
        chmod(dir_.Path().c_str(), 0777);
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) chmod(entry.path().c_str(), 0666);
        if (geteuid() != 0) return Inst(std::move(args));
        std::vector<std::string> all{"-u", "nobody", "--", ProgramPath("mirroinst")};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("/I:" + ini_);
        return RunPath("/usr/sbin/runuser", all);
    }
    // mirroc with the fixture's INI file.
    RunResult Replicator(std::vector<std::string> args) { return RunProgramIn("mirroc", std::move(args)); }

    // The ordinary user's connection to the source.
    std::unique_ptr<TIBDatabase> User() { return ConnectAs(source_.Name(), user_, userPassword_); }
    std::unique_ptr<TIBDatabase> Source() { return ConnectAdmin(source_.Name()); }
    std::unique_ptr<TIBDatabase> Target() { return ConnectAdmin(target_.Name()); }
    ConfigDatabase& Config() { return cfg_; }
    const TempDatabase& SourceDb() const { return source_; }
    const TempDatabase& TargetDb() const { return target_; }
    const TempDir& Dir() const { return dir_; }
    const std::string& Ini() const { return ini_; }

    static std::string QuotedName(const std::string& name) { return "\"" + name + "\""; }

private:
    RunResult RunProgramIn(const std::string& program, std::vector<std::string> args) {
        args.push_back("/I:" + ini_);
        return RunPath(ProgramPath(program), args);
    }
    RunResult RunPath(const std::string& path, const std::vector<std::string>& args) {
        const std::string out = dir_.File("stdout.txt");
        Process process(path, args, out);
        const int code = process.Wait();
        return {code, ReadFile(out)};
    }

    ConfigDatabase cfg_;
    TempDatabase source_, target_;
    TempDir dir_;
    std::string ini_ = dir_.File("mirro.conf");
    std::string user_;
    std::string userPassword_ = "Upw1";
};

}  // namespace mirro::test
