#pragma once
// A replication set-up on the live server for the run tests: a configuration
// database, a source, two database targets and a script target, the objects
// installed through the replicator, an ordinary user who makes the changes
// and a replication user, both with unique names that are removed again.
//
// Configuration (no table prefix, dialect 3): DATABASES 1 source, 2 target A,
// 3 target B (prefix REPL$), 4 the script target (DBTYPE 1, a file in the
// temporary folder); schema 1 with the source row (group 0) and in group 1
// target A (DBMASK 1), target B (DBMASK 2) and the script (DBMASK 4).
// Tables given to AddTable are created in the source and both targets and
// configured in group 1 under the same names.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "tests/admin/AdminTestUtil.h"
#include "tests/engine/EngineTestUtil.h"

namespace mirro::test {

inline std::string UniqueRunName(const std::string& stem) {
    std::random_device device;
    return Format("{}_{}_{}", stem, getpid(), device() % 100000);
}

// A field of a configured relation: source and target name, FIELDTYPE, OPTIONS.
struct RunField {
    std::string name;
    int type = 3;
    int options = 0;
};

class ReplRunFixture {
public:
    static constexpr int kTargetA = 2, kTargetB = 3, kScript = 4;

    ReplRunFixture()
        : config_(3),
          source_(3, "UTF8"),
          targetA_(3, "UTF8"),
          targetB_(3, "UTF8"),
          replUser_(UpperCase(UniqueRunName("mirro_r"))),
          replPassword_("Rpw1"),
          userPassword_("Upw1"),
          scriptPath_((std::filesystem::temp_directory_path() / (UniqueRunName("mirro_script") + ".sql")).string()) {
        Login login = Credentials();
        configDb_ = std::make_unique<TIBDatabase>(config_.Name());
        configDb_->Params().SetValue("user_name", login.user);
        configDb_->Params().SetValue("password", login.password);
        replicator_ = std::make_unique<TMirrovan>();
        replicator_->SetConfigDatabase(configDb_.get());
        replicator_->DBLog = &dbLog;
        replicator_->ReplLog = &replLog;
        replicator_->CreateConfigDatabase(false);
        admin_ = ConnectAdmin(config_.Name());
        const std::string names[] = {source_.Name(), targetA_.Name(), targetB_.Name()};
        for (int id = 1; id <= 3; ++id)
            Exec(*admin_, Format("INSERT INTO DATABASES (DBID,FILENAME,NAME,ADMINUSER,ADMINPSW,SQLDIALECT,CHARSET) "
                                 "VALUES ({},'{}','db{}','{}','{}',3,'UTF8')",
                                 id, names[id - 1], id, login.user, login.password));
        Exec(*admin_, Format("INSERT INTO DATABASES (DBID,FILENAME,NAME,DBTYPE,SQLDIALECT) "
                             "VALUES (4,'{}','script',1,3)",
                             scriptPath_));
        Exec(*admin_, "INSERT INTO SCHEMATA (SCHEMAID,NAME) VALUES (1,'s')");
        const int rows[][3] = {{0, 1, 0}, {1, kTargetA, 1}, {1, kTargetB, 2}, {1, kScript, 4}};
        for (const auto& r : rows)
            Exec(*admin_, Format("INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
                                 "VALUES (1,{},{},{},'{}','{}')",
                                 r[0], r[1], r[2], replUser_, replPassword_));
        user_ = UpperCase(UniqueRunName("mirro_u"));
    }

    ~ReplRunFixture() {
        replicator_.reset();
        configDb_.reset();
        admin_.reset();
        std::error_code ignored;
        std::filesystem::remove(scriptPath_, ignored);
        try {
            auto db = ConnectAdmin(source_.Name());
            for (const std::string& user : {user_, replUser_}) {
                try {
                    Exec(*db, "DROP USER " + user);
                } catch (...) {
                }
            }
        } catch (...) {
        }
    }

    // Creates the table (createSql) in the source and both targets and
    // configures it as relation relationId of group groupId (1 by default)
    // of schema schemaId (1 by default).
    void AddTable(int relationId, const std::string& table, const std::string& createSql,
                  const std::vector<RunField>& fields, int relationOptions = 0, int groupId = 1, int schemaId = 1) {
        for (const std::string& db : {source_.Name(), targetA_.Name(), targetB_.Name()})
            Exec(*ConnectAdmin(db), createSql);
        Exec(*admin_, Format("INSERT INTO RELATIONS (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,OPTIONS) "
                             "VALUES ({},{},{},'{}','{}',{})",
                             schemaId, groupId, relationId, table, table, relationOptions));
        int id = 0;
        for (const RunField& f : fields)
            Exec(*admin_, Format("INSERT INTO FIELDS (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,"
                                 "TARGETNAME,OPTIONS) VALUES ({},{},{},{},'{}',{},'{}',{})",
                                 schemaId, groupId, relationId, ++id, f.name, f.type, f.name, f.options));
        tables_.push_back(table);
    }

    // (SCHEMAID, GROUPID, DBID) of a SCHEMADB row whose objects Install
    // puts in (group 0: the schema's source).
    using ObjectsRow = std::array<int, 3>;

    // The replication user, the objects of the rows (by default the source
    // and both targets of schema 1), the grants on the tables and the
    // ordinary user.
    void Install(const std::vector<ObjectsRow>& objects = {{1, 0, 0}, {1, 1, kTargetA}, {1, 1, kTargetB}}) {
        TMirrovan& m = *replicator_;
        m.CreateServerObjects(1, 0, 0);
        for (const ObjectsRow& row : objects) m.CreateSystemObjects(row[0], 255, row[1], row[2]);
        auto source = ConnectAdmin(source_.Name());
        Exec(*source, "CREATE USER " + user_ + " PASSWORD '" + userPassword_ + "'");
        for (const std::string& table : tables_) {
            Exec(*source, "GRANT ALL ON " + table + " TO " + user_);
            Exec(*source, "GRANT SELECT ON " + table + " TO " + replUser_);
            for (const std::string& db : {targetA_.Name(), targetB_.Name()})
                Exec(*ConnectAdmin(db), "GRANT ALL ON " + table + " TO " + replUser_);
        }
        m.ClearCache();
    }

    // A connection of the ordinary user to the source.
    std::unique_ptr<TIBDatabase> User() { return ConnectAs(source_.Name(), user_, userPassword_); }

    // One online run over the source as the replication user.
    void Run(uint16_t options, const TIntegerOpenArray& tgtDBIds = {}, const TIntegerOpenArray& schemaIds = {1}) {
        TIBDatabase source;
        std::string prefix;
        replicator_->ConnectReplDatabase(source, 1, 0, 1, false, prefix);
        replicator_->ReplicateOnline(source, prefix, schemaIds, {}, tgtDBIds, options);
    }

    TMirrovan& Replicator() { return *replicator_; }
    TIBDatabase& Config() { return *admin_; }
    const std::string& ConfigName() const { return config_.Name(); }
    const std::string& SourceName() const { return source_.Name(); }
    const std::string& TargetAName() const { return targetA_.Name(); }
    const std::string& TargetBName() const { return targetB_.Name(); }
    const std::string& ScriptPath() const { return scriptPath_; }
    const std::string& ReplUser() const { return replUser_; }
    const std::string& UserName() const { return user_; }

    std::string ScriptText() const {
        std::ifstream in(scriptPath_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // DBMASK of every log row of the source, in SEQID order, joined by ",".
    std::string LogMasks() {
        std::string text;
        for (const std::string& row :
             Rows(*ConnectAdmin(source_.Name()), "SELECT DBMASK FROM \"REPL$LOG\" ORDER BY SEQID")) {
            if (!text.empty()) text += ",";
            text += row;
        }
        return text;
    }
    // Log lines (channel|name|text) that contain part.
    static int Count(const LineLogger& log, const std::string& part) {
        int n = 0;
        for (const std::string& line : log.Lines)
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }

    LineLogger dbLog, replLog;

private:
    TempDatabase config_, source_, targetA_, targetB_;
    std::unique_ptr<TIBDatabase> configDb_;
    std::unique_ptr<TMirrovan> replicator_;
    std::unique_ptr<TIBDatabase> admin_;
    std::string replUser_, replPassword_, user_, userPassword_;
    std::string scriptPath_;
    std::vector<std::string> tables_;
};

}  // namespace mirro::test
