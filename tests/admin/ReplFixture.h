#pragma once
// A replication set-up on the live server for the admin tests: a
// configuration database, a source and a target database, a replicator
// connected to the configuration, and server users with unique names that
// are removed again at the end.
//
// Configuration: DATABASES 1 (source) and 2 (target), prefix REPL$, dialect
// 3 unless given; schema 1 (type given) with the source row (group 0) and the target row
// (group 1, DBID 2, DBMASK 1); the replication user is written in lower case
// in both rows; separator code 5.
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "tests/admin/AdminTestUtil.h"

namespace mirro::test {

inline std::string UniqueUserName(const std::string& stem) {
    std::random_device device;
    return Format("{}_{}_{}", stem, getpid(), device() % 100000);
}

class ReplFixture {
public:
    explicit ReplFixture(int schemaType = 0, int dialect = 3)
        : config_(3),
          source_(dialect, "UTF8"),
          target_(dialect, "UTF8"),
          replUser_(UniqueUserName("mirro_r")),
          replPassword_("Rpw1") {
        Login login = Credentials();
        configDb_ = std::make_unique<TIBDatabase>(config_.Name());
        configDb_->Params().SetValue("user_name", login.user);
        configDb_->Params().SetValue("password", login.password);
        replicator_ = std::make_unique<TMirrovan>();
        replicator_->SetConfigDatabase(configDb_.get());
        replicator_->CreateConfigDatabase(false);
        admin_ = ConnectAdmin(config_.Name());
        for (int id : {1, 2}) {
            const std::string& name = id == 1 ? source_.Name() : target_.Name();
            Exec(*admin_, Format("INSERT INTO DATABASES (DBID,FILENAME,NAME,ADMINUSER,ADMINPSW,SQLDIALECT,CHARSET) "
                                 "VALUES ({},'{}','db{}','{}','{}',{},'UTF8')",
                                 id, name, id, login.user, login.password, dialect));
        }
        Exec(*admin_, Format("INSERT INTO SCHEMATA (SCHEMAID,NAME,SCHEMATYPE) VALUES (1,'s',{})", schemaType));
        Exec(*admin_, Format("INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
                             "VALUES (1,0,1,0,'{}','{}')",
                             replUser_, replPassword_));
        Exec(*admin_, Format("INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
                             "VALUES (1,1,2,1,'{}','{}')",
                             replUser_, replPassword_));
    }

    ~ReplFixture() {
        replicator_.reset();
        configDb_.reset();
        admin_.reset();
        std::unique_ptr<TIBDatabase> db;
        try {
            db = ConnectAdmin(source_.Name());
        } catch (...) {
            return;
        }
        for (const std::string& user : users_) {
            try {
                Exec(*db, "DROP USER " + user);
            } catch (...) {
            }
        }
    }

    TMirrovan& Replicator() { return *replicator_; }
    TIBDatabase& Config() { return *admin_; }
    const std::string& SourceName() const { return source_.Name(); }
    const std::string& TargetName() const { return target_.Name(); }
    // The replication user as configured (lower case) and on the server.
    const std::string& ReplUserAsConfigured() const { return replUser_; }
    std::string ReplUser() const { return UpperCase(replUser_); }
    const std::string& ReplPassword() const { return replPassword_; }

    // Marks a server user for removal at the end (also one a test creates
    // through the replicator).
    void Forget(const std::string& user) { users_.push_back(user); }
    // Creates an ordinary server user and returns its name.
    std::string CreateUser(const std::string& password) {
        std::string user = UpperCase(UniqueUserName("mirro_u"));
        Forget(user);
        Exec(*ConnectAdmin(source_.Name()), "CREATE USER " + user + " PASSWORD '" + password + "'");
        return user;
    }

    // Adds a relation of group 1 with fields (name, FIELDTYPE) numbered from 1.
    void AddRelation(int relationId, const std::string& name, const std::vector<std::pair<std::string, int>>& fields,
                     int options = 0, const std::string& condition = "") {
        Exec(*admin_,
             Format("INSERT INTO RELATIONS (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,OPTIONS,"
                    "CONDITION) VALUES (1,1,{},'{}','{}',{},{})",
                    relationId, name, name, options, condition.empty() ? std::string("NULL") : "'" + condition + "'"));
        int id = 0;
        for (const auto& [field, type] : fields)
            Exec(*admin_, Format("INSERT INTO FIELDS (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,"
                                 "TARGETNAME) VALUES (1,1,{},{},'{}',{},'{}')",
                                 relationId, ++id, field, type, field));
    }

private:
    TempDatabase config_, source_, target_;
    std::unique_ptr<TIBDatabase> configDb_;
    std::unique_ptr<TMirrovan> replicator_;
    std::unique_ptr<TIBDatabase> admin_;
    std::string replUser_, replPassword_;
    std::vector<std::string> users_;
};

}  // namespace mirro::test
