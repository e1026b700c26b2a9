// The script target and a configured field that the source relation does
// not have: when the record carries no value for it (no logged value, and
// the source row is gone), the field is left out of the statement with the
// warning line on DBLog channel 3, and the record is still written.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using Fx = test::ReplRunFixture;

TEST(ScriptMissingField, LeftOutWithItsWarningLine) {
    Fx fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(10))",
                {{"ID", 1}, {"A", 3}, {"GHOST", 3}});
    fx.Install();
    {
        auto user = fx.User();
        Exec(*user, "INSERT INTO T VALUES (1, 'a')");
        Exec(*user, "UPDATE T SET A='b' WHERE ID=1");
        Exec(*user, "DELETE FROM T WHERE ID=1");
    }
    fx.Run(0, {Fx::kScript});
    // Insert and update each leave GHOST out; the delete names only the key.
    EXPECT_EQ(Fx::Count(fx.dbLog, "3||Field \"GHOST\" not found in relation \"T\""), 2);
    const std::string script = fx.ScriptText();
    EXPECT_NE(script.find("INSERT INTO \"T\"(\"ID\")\r\nVALUES('1');"), std::string::npos) << script;
    EXPECT_NE(script.find("DELETE FROM \"T\" WHERE (\"ID\"='1');"), std::string::npos) << script;
    EXPECT_EQ(script.find("GHOST"), std::string::npos);
    EXPECT_EQ(fx.LogMasks(), "3,3,3");
}

}  // namespace
}  // namespace mirro
