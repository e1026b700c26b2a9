// Services manager: backup and restore keep the data and report failures;
// user management adds, changes and removes a login.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/IBBackupService.h"
#include "db/IBError.h"
#include "db/IBSecurityService.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Runs backup, restore and user management through the services manager on localhost and checks
// the results over ordinary connections. A service is attached by SetUpService, given its
// properties and started; for file backups and restores DrainOutput then reads the output to the
// end, and a failure may surface there as well as at the start. The Backup tests share a source
// database with two rows and two server files, one for the backup and one for the restored
// database. The stream test moves the bytes through the client instead.
template <typename Service>
void SetUpService(Service& service) {
    test::Login login = test::Credentials();
    service.SetServerName("localhost");
    service.SetProtocol(TServiceProtocol::TCP);
    service.Params().SetValue("user_name", login.user);
    service.Params().SetValue("password", login.password);
    service.Attach();
}

// Reads the output of a started action to its end; returns the lines.
std::vector<std::string> DrainOutput(TIBCustomService& service) {
    // An empty line does not end the loop, only Eof does; empty lines are just left out. The
    // output can end before the action does, so the function then polls every 5 ms until the
    // service has stopped, and callers can rely on finished files.
    std::vector<std::string> lines;
    while (!service.Eof()) {
        std::string line = service.GetNextLine();
        if (!line.empty()) lines.push_back(line);
    }
    while (service.IsServiceRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return lines;
}

// A file in the server's test folder, removed at the end.
struct ServerFile {
    explicit ServerFile(const std::string& extension)
        : path(std::string(test::kTestDatabaseDir) + "/" + test::UniqueTestFileName("svc", extension)) {}
    // unlink runs in the test process, so the server's folder must be reachable under the same
    // path here. Its result is ignored, because the file may never have been created or may
    // already be dropped.
    ~ServerFile() { unlink(path.c_str()); }
    std::string path;
};

class Backup : public ::testing::Test {
protected:
    // db is local, so this connection is gone before a test starts its backup.
    void SetUp() override {
        auto db = test::Connect(source.Name());
        test::Exec(*db, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
        test::Exec(*db, "INSERT INTO T VALUES (1, 'one')");
        test::Exec(*db, "INSERT INTO T VALUES (2, 'two')");
    }

    // The output is drained even when lines is null, because that is also the wait for the backup
    // to finish; a restore started earlier could read an incomplete file.
    void RunBackup(uint32_t options, bool verbose, std::vector<std::string>* lines = nullptr) {
        TIBBackupService backup;
        SetUpService(backup);
        backup.DatabaseName = source.Path();
        backup.BackupFile = {backupFile.path};
        backup.Options = options;
        backup.Verbose = verbose;
        backup.ServiceStart();
        auto out = DrainOutput(backup);
        if (lines) *lines = out;
    }

    void RunRestore(const std::string& target, uint32_t options) {
        TIBRestoreService restore;
        SetUpService(restore);
        restore.BackupFile = {backupFile.path};
        restore.DatabaseName = {target};
        restore.Options = options;
        // Set explicitly so that a test can read the value back from MON$DATABASE.
        restore.PageSize = 16384;
        restore.Verbose = true;
        restore.ServiceStart();
        DrainOutput(restore);
    }

    test::TempDatabase source;
    ServerFile backupFile{".fbk"};
    ServerFile restored{".fdb"};
};

TEST_F(Backup, RestoreIntoANewFileKeepsTheRows) {
    std::vector<std::string> lines;
    RunBackup(0, true, &lines);
    EXPECT_GT(lines.size(), 5u);
    // The verbose log reports the records written for a table; the 2 are the rows inserted by
    // SetUp.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("2 records written") != std::string::npos; }));
    RunRestore(restored.path, TRestoreOption::CreateNewDB);

    auto db = test::Connect("localhost:" + restored.path);
    // ID || NAME gives 1one and 2two, LIST joins them with a comma, and the inner ORDER BY fixes
    // their order.
    EXPECT_EQ(test::Query(*db, "SELECT LIST(ID || NAME, ',') FROM (SELECT ID, NAME FROM T ORDER BY ID)"), "1one,2two");
    EXPECT_EQ(test::Query(*db, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), "16384");
    db->DropDatabase();
}

TEST_F(Backup, MetadataOnlyKeepsTablesWithoutRows) {
    RunBackup(TBackupOption::MetadataOnly, false);
    RunRestore(restored.path, 0);  // no create/replace bit: creates
    auto db = test::Connect("localhost:" + restored.path);
    // The query succeeding proves that the table was restored, the zero that its two rows were
    // not.
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "0");
    db->DropDatabase();
}

TEST_F(Backup, FailuresAreRaised) {
    RunBackup(0, false);
    // Restoring over an existing database without Replace fails.
    EXPECT_THROW(RunRestore(source.Path(), TRestoreOption::CreateNewDB), EIBInterBaseError);
    // The refused restore must have left both source rows in place.
    auto db = test::Connect(source.Name());
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "2");

    TIBBackupService backup;
    SetUpService(backup);
    backup.DatabaseName = std::string(test::kTestDatabaseDir) + "/no_such_database.fdb";
    backup.BackupFile = {backupFile.path};
    // The server reports the missing database when the service starts or in
    // its output, whichever comes first.
    EXPECT_THROW(
        {
            backup.ServiceStart();
            DrainOutput(backup);
        },
        EIBInterBaseError);
}

// The backup through the client: the bytes come over the services
// connection and go back the same way; a cut backup fails the restore.
TEST_F(Backup, StreamThroughTheClientRoundTripsAndCutInputFails) {
    TIBBackupService backup;
    SetUpService(backup);
    backup.DatabaseName = source.Path();
    backup.BackupFile = {kServiceStdout};
    backup.ServiceStart();
    std::string data;
    // The whole backup has to be in data after the loop, so ReadStream must append to the string
    // and not replace it.
    while (backup.ReadStream(data)) {
    }
    ASSERT_GT(data.size(), 1000u);

    auto restore = [&](const std::string& input, std::vector<std::string>& lines) {
        TIBRestoreService service;
        SetUpService(service);
        service.BackupFile = {kServiceStdin};
        service.DatabaseName = {restored.path};
        // Replace, because the second call finds the database left by the first; with CreateNewDB
        // it could fail for that reason and prove nothing about cut input.
        service.Options = TRestoreOption::Replace;
        service.Verbose = true;
        service.ServiceStart();
        size_t offset = 0;
        std::string block;
        const std::string* send = nullptr;
        bool finished = false;
        while (!finished) {
            // Each call hands over the block prepared in the round before and returns how many
            // bytes are wanted next, so the first call sends null. block lives outside the loop
            // because send points into it across rounds.
            const uint32_t wanted = service.Exchange(send, lines, finished);
            send = nullptr;
            if (wanted > 0) {
                // At most 32 KB go out per round: if 100000 bytes are wanted, 32768 are sent. Once
                // the input is used up, offset equals its size and substr returns an empty string
                // instead of throwing, so the next call gets a pointer to an empty block, not
                // null.
                block = input.substr(offset, std::min<size_t>(wanted, 32 * 1024));
                offset += block.size();
                send = &block;
            }
        }
    };
    std::vector<std::string> lines;
    restore(data, lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("restoring data for table T") != std::string::npos;
    })) << lines.size();
    {
        // The inner scope closes this connection before the next restore replaces the same
        // database.
        auto db = test::Connect("localhost:" + restored.path);
        EXPECT_EQ(test::Query(*db, "SELECT LIST(ID || NAME, ',') FROM (SELECT ID, NAME FROM T ORDER BY ID)"),
                  "1one,2two");
    }
    lines.clear();
    EXPECT_THROW(restore(data.substr(0, data.size() / 2), lines), EIBInterBaseError);
}

TEST(Security, UserIsAddedChangedAndDeleted) {
    char suffix[32];
    // Logins outlive a test database, so the name must differ between runs: process 4321 at time
    // 1700012345 gives MIRRO_T_4321_12345.
    snprintf(suffix, sizeof suffix, "%d_%u", static_cast<int>(getpid()), static_cast<unsigned>(time(nullptr) % 100000));
    const std::string user = std::string("MIRRO_T_") + suffix;
    test::TempDatabase temp;

    TIBSecurityService security;
    SetUpService(security);
    // Deletes the login when a check ends the test early. After a full run it is already gone, and
    // whatever DeleteUser throws is swallowed, since an exception leaving a destructor would end
    // the program. Declared after security, so it runs while that service still exists.
    struct Cleanup {
        TIBSecurityService& service;
        std::string user;
        ~Cleanup() {
            try {
                service.UserName = user;
                service.DeleteUser();
            } catch (...) {
            }
        }
    } cleanup{security, user};

    // Proves a password by opening a real connection with it; a refused login leaves as an
    // exception from Open.
    auto loginAs = [&](const std::string& password) {
        TIBDatabase db(temp.Name());
        db.Params().SetValue("user_name", user);
        db.Params().SetValue("password", password);
        db.Open();
        return test::Query(db, "SELECT CURRENT_USER FROM RDB$DATABASE");
    };

    security.UserName = user;
    security.Password = "first1";
    security.LastName = "Replicator";
    security.AddUser();
    EXPECT_THROW(security.AddUser(), EIBInterBaseError);  // exists already
    EXPECT_EQ(loginAs("first1"), user);

    security.DisplayUser(user);
    ASSERT_EQ(security.UserInfoCount(), 1u);
    EXPECT_EQ(security.UserInfo()[0].UserName, user);
    EXPECT_EQ(security.UserInfo()[0].LastName, "Replicator");

    // A separate object whose LastName was never set. Finding Replicator still in the list below
    // shows that ModifyUser leaves unset fields alone.
    TIBSecurityService change;  // only the password is sent
    SetUpService(change);
    change.UserName = user;
    change.Password = "second2";
    change.ModifyUser();
    EXPECT_EQ(loginAs("second2"), user);
    EXPECT_THROW(loginAs("first1"), EIBInterBaseError);
    security.DisplayUsers();
    auto found = std::find_if(security.UserInfo().begin(), security.UserInfo().end(),
                              [&](const TUserInfo& u) { return u.UserName == user; });
    ASSERT_NE(found, security.UserInfo().end());
    EXPECT_EQ(found->LastName, "Replicator");
    EXPECT_TRUE(std::any_of(security.UserInfo().begin(), security.UserInfo().end(),
                            [](const TUserInfo& u) { return u.UserName == "SYSDBA"; }));

    security.UserName = user;
    security.DeleteUser();
    security.DisplayUsers();
    EXPECT_TRUE(std::none_of(security.UserInfo().begin(), security.UserInfo().end(),
                             [&](const TUserInfo& u) { return u.UserName == user; }));
    EXPECT_THROW(loginAs("second2"), EIBInterBaseError);
}

}  // namespace
}  // namespace mirro
