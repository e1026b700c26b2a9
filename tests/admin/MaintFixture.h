#pragma once
// Shared by the maintenance tests: a configuration database (its tables made
// from the table definitions, no prefix) with a replicator connected to it,
// and two replicated databases: DBID 1 (the source of schema 1, object prefix
// REPL$) and DBID 2 (the target of schema 1, group 1). Every database is a
// throw-away database of the local server; the DATABASES rows carry the test
// login, which is also the replication user of both SCHEMADB rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/ConfigTables.h"
#include "base/Format.h"
#include "engine/Mirrovan.h"
#include "tests/db/DbTestUtil.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/TempDatabase.h"

namespace mirro::test {

inline std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

class MaintFixture : public ::testing::Test {
protected:
    void SetUp() override {
        cfg = Connect(cfgFile.Name());
        for (const TConfigTableDef& def : kConfigTableDefs)
            Exec(*cfg, std::string("CREATE TABLE ") + def.word + " " + def.columns);
        AddDatabase(1, source.Name(), "SOURCE", "REPL$");
        AddDatabase(2, target.Name(), "TARGET", "REPL$");
        Exec(*cfg, "INSERT INTO SCHEMATA(SCHEMAID,NAME,SCHEMATYPE) VALUES (1,'S1',0)");
        const std::string user = Literal(Credentials().user);
        Exec(*cfg, "INSERT INTO SCHEMADB(SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER) VALUES (1,0,1,0," + user + ")");
        Exec(*cfg, "INSERT INTO SCHEMADB(SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER) VALUES (1,1,2,1," + user + ")");
        mirrovan.SetConfigDatabase(cfg.get());
        mirrovan.DBLog = &log;
        mirrovan.LogVerbose = true;
    }

    void TearDown() override {
        mirrovan.DBLog = nullptr;
        mirrovan.SetConfigDatabase(nullptr);
        cfg.reset();
    }

    void AddDatabase(int id, const std::string& file, const std::string& name, const std::string& prefix,
                     int type = 0) {
        const Login login = Credentials();
        Exec(*cfg, Format("INSERT INTO DATABASES(DBID,FILENAME,DBTYPE,NAME,ADMINUSER,ADMINPSW,SQLDIALECT,OBJPREFIX) "
                          "VALUES ({},{},{},{},{},{},3,{})",
                          id, Literal(file), type, Literal(name), Literal(login.user), Literal(login.password),
                          Literal(prefix)));
    }

    // Log lines (text only) that contain part.
    std::vector<std::string> LogLines(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& line : log.Lines)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

    TempDatabase cfgFile;
    TempDatabase source;
    TempDatabase target;
    std::unique_ptr<TIBDatabase> cfg;
    LineLogger log;
    TMirrovan mirrovan;
};

}  // namespace mirro::test
