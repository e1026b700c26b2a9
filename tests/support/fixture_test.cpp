// The fixture itself: databases really appear and disappear, dialect and
// character set reach the server, and isql failures surface with their text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "base/Exception.h"
#include "tests/support/Credentials.h"
#include "tests/support/Isql.h"
#include "tests/support/TempDatabase.h"

namespace mirro::test {
namespace {

bool FileExists(const std::string& path) {
    struct stat st;
    // Any failure of stat counts as absent, and a directory would count as present.
    return stat(path.c_str(), &st) == 0;
}

TEST(Credentials, ParsesDebianPasswordFile) {
    // The quotes around the password are removed, while the = and the apostrophe inside it belong
    // to the value.
    Login login = ParseCredentialsFile("# comment\nISC_USER=sysdba\nISC_PASSWORD=\"f8=97'31\"\n");
    EXPECT_EQ(login.user, "sysdba");
    EXPECT_EQ(login.password, "f8=97'31");
    // Without an ISC_USER line the user falls back to SYSDBA.
    EXPECT_EQ(ParseCredentialsFile("ISC_PASSWORD=abc\n").user, "SYSDBA");
    EXPECT_EQ(ParseCredentialsFile("# nothing\n").password, "");
}

TEST(TempDatabase, CreatesAndRemovesTheFile) {
    // Declared outside the block so that the path outlives db, whose destructor has to run before
    // the last check.
    std::string path;
    {
        TempDatabase db;
        path = db.Path();
        EXPECT_EQ(db.Name(), "localhost:" + path);
        EXPECT_TRUE(FileExists(path));
        // The commit makes the row visible to the next RunIsql call, which connects anew.
        RunIsql(db.Name(), "CREATE TABLE T (A INTEGER);\nINSERT INTO T VALUES (42);\nCOMMIT;\n");
        std::string out = RunIsql(db.Name(), "SELECT A FROM T;\n");
        EXPECT_NE(out.find("42"), std::string::npos) << out;
    }
    EXPECT_FALSE(FileExists(path));
}

TEST(TempDatabase, DialectAndCharsetReachTheServer) {
    TempDatabase db1(1, "WIN1252");
    // The D= and C= prefixes keep a stray digit or name elsewhere in isql's output from matching.
    std::string out = RunIsql(db1.Name(),
                              "SELECT 'D=' || MON$SQL_DIALECT FROM MON$DATABASE;\n"
                              "SELECT 'C=' || TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE;\n");
    EXPECT_NE(out.find("D=1"), std::string::npos) << out;
    EXPECT_NE(out.find("C=WIN1252"), std::string::npos) << out;

    TempDatabase db3;
    out = RunIsql(db3.Name(), "SELECT 'D=' || MON$SQL_DIALECT FROM MON$DATABASE;\n");
    EXPECT_NE(out.find("D=3"), std::string::npos) << out;
}

TEST(RunIsql, FailureThrowsWithServerText) {
    TempDatabase db;
    try {
        RunIsql(db.Name(), "SELECT * FROM NO_SUCH_TABLE;\n");
        // Reached only if nothing was thrown; FAIL also leaves the test.
        FAIL() << "expected an exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace mirro::test
