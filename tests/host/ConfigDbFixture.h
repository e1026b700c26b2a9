#pragma once
// A configuration database on the live server for host and program tests:
// the current configuration tables (optionally with a table prefix) and the
// current version record, plus helpers that add rows and the INI text that
// connects it. The server login of the tests is the administrator of every
// database row; passwords go into rows and INI files scrambled.
#include <string>

#include "admin/ConfigTables.h"
#include "base/Format.h"
#include "engine/ConfigVersion.h"
#include "engine/Scramble.h"
#include "tests/support/Credentials.h"
#include "tests/support/Isql.h"
#include "tests/support/TempDatabase.h"

namespace mirro::test {

inline std::string SqlLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

class ConfigDatabase {
public:
    explicit ConfigDatabase(const std::string& prefix = "", bool withVersion = true) : prefix_(prefix) {
        std::string script;
        for (const TConfigTableDef& def : kConfigTableDefs)
            script += Format("CREATE TABLE \"{}{}\" {};\n", prefix_, def.word, def.columns);
        if (withVersion)
            script += Format("INSERT INTO \"{}ENVIRONMENT\" (NAME, VAL) VALUES ('{}', '{}');\n", prefix_,
                             kVersionVariable, kConfigVersion);
        script += "COMMIT;\n";
        RunIsql(db_.Name(), script);
    }

    const std::string& Name() const { return db_.Name(); }
    const std::string& Prefix() const { return prefix_; }
    std::string Table(const std::string& word) const { return "\"" + prefix_ + word + "\""; }

    void Exec(const std::string& sql) const { RunIsql(db_.Name(), sql + ";\nCOMMIT;\n"); }

    // A DATABASES row for fileName, administered with the tests' login.
    void AddDatabase(int dbId, const std::string& name, const std::string& fileName) const {
        const Login login = Credentials();
        Exec(Format(
            "INSERT INTO {} (DBID, FILENAME, NAME, ADMINUSER, ADMINPSW, SQLDIALECT) VALUES ({}, {}, {}, {}, {}, 3)",
            Table("DATABASES"), dbId, SqlLiteral(fileName), SqlLiteral(name), SqlLiteral(login.user),
            SqlLiteral(ScramblePassword(login.password, true))));
    }
    void AddSchema(int schemaId, const std::string& name) const {
        Exec(Format("INSERT INTO {} (SCHEMAID, NAME) VALUES ({}, {})", Table("SCHEMATA"), schemaId, SqlLiteral(name)));
    }
    void AddSchemaDb(int schemaId, int groupId, int dbId, int mask = 0) const {
        Exec(Format("INSERT INTO {} (SCHEMAID, GROUPID, DBID, DBMASK) VALUES ({}, {}, {}, {})", Table("SCHEMADB"),
                    schemaId, groupId, dbId, mask));
    }

    // The section that connects this database (password scrambled).
    std::string IniSection() const {
        const Login login = Credentials();
        return Format("[Mirrovan.ConfigDatabase]\nDatabaseName={}\nUser={}\nPassword={}\n", Name(), login.user,
                      ScramblePassword(login.password, true));
    }

private:
    TempDatabase db_;
    std::string prefix_;
};

}  // namespace mirro::test
