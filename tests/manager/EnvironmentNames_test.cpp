// Environment names on configuration databases whose character set is NONE
// or a single-byte one: a new name is stored upper-cased as far as the set
// has letters for it, and a name or value the set cannot hold is refused
// with a message that names its line, leaving every row as it was.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <algorithm>

#include "manager/EnvironmentDialog.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

TEST(EnvironmentNames, AreUpperCasedWhereTheCharacterSetAllowsAndRefusedByLineWhereItCannotHoldThem) {
    struct Case {
        const char* databaseSet;
        const char* connectionSet;
        const char* typed;
        std::vector<std::string> rows;  // sorted NAME|VAL after OK and Commit
        const char* error;              // nullptr: saved
    };
    const std::vector<Case> cases{
        // NONE keeps the bytes as they come: the manager upper-cases its text.
        {"NONE", "NONE", "größe=1\nтест=2\n", {"GRÖßE|1", "ТЕСТ|2"}, nullptr},
        {"NONE", "UTF8", "größe=1\nтест=2\n", {"GRÖßE|1", "ТЕСТ|2"}, nullptr},
        // A single-byte set upper-cases its own letters.
        {"WIN1251", "UTF8", "тест=2\n", {"ТЕСТ|2"}, nullptr},
        {"ISO8859_1", "UTF8", "größe=1\n", {"GRÖßE|1"}, nullptr},
        // What the set cannot hold is refused by its line.
        {"WIN1251",
         "UTF8",
         "ok=1\n\ngröße=2\n",
         {"OLD|x"},
         "Line 3: the name \"größe\" cannot be stored in character set WIN1251"},
        {"ISO8859_1",
         "UTF8",
         "OLD=x\nnew=тест\n",
         {"OLD|x"},
         "Line 2: the value of \"NEW\" cannot be stored in character set ISO8859_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.databaseSet) + "/" + c.connectionSet + " " + c.typed);
        ManagerSetup s("", true, c.databaseSet, c.connectionSet);
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        s.Exec({"INSERT INTO " + s.Table("ENVIRONMENT") + " (NAME, VAL) VALUES ('OLD', 'x')"});
        TSchemaEditor& e = *s.editor;
        bool stayedOpen = false;
        e.ExecDialog = [&](QDialog& dialog) {
            auto& d = dynamic_cast<TEnvironmentDialog&>(dialog);
            d.Keys->setPlainText(QString::fromUtf8(c.typed));
            d.accept();
            stayedOpen = d.result() != QDialog::Accepted;
            return static_cast<int>(QDialog::Rejected);
        };
        e.Action("ConfigEnvironmentAction").trigger();
        if (c.error != nullptr) {
            EXPECT_TRUE(stayedOpen);
            ASSERT_EQ(s.Errors.size(), 1u);
            EXPECT_EQ(s.Errors[0], c.error);
        } else {
            EXPECT_TRUE(s.Errors.empty()) << s.Errors.front();
        }
        e.Action("CommitAction").trigger();
        // Read as UTF-8 whatever the column's set.
        std::vector<std::string> rows =
            QueryRows(s.Name(),
                      "SELECT CAST(NAME AS VARCHAR(50) CHARACTER SET UTF8), CAST(VAL AS VARCHAR(1024) CHARACTER SET "
                      "UTF8) FROM " +
                          s.Table("ENVIRONMENT") + " WHERE NAME NOT STARTING '_'");
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows);
    }
}

}  // namespace
}  // namespace mirro::test
