// The second connection a run makes beside its own: same database, login and
// dialect on the server, none where it cannot or may not be made.
#include <gtest/gtest.h>

#include "db/IBDatabase.h"
#include "engine/SecondConnection.h"
#include "tests/support/DbQuery.h"
#include "tests/support/DbSession.h"
#include "tests/support/TempDatabase.h"

namespace mirro {
namespace {

TEST(SecondConnection, SameDatabaseLoginAndDialect) {
    test::TempDatabase db(1);
    auto first = std::make_unique<TIBDatabase>(db.Name());
    test::SetLogin(*first);
    first->SetSQLDialect(1);
    first->Open();
    const std::unique_ptr<TIBDatabase> second = OpenSecondConnection(*first);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->Connected());
    EXPECT_EQ(second->SQLDialect(), 1);
    EXPECT_EQ(test::Query(*second, "SELECT CURRENT_USER FROM RDB$DATABASE"),
              test::Query(*first, "SELECT CURRENT_USER FROM RDB$DATABASE"));
    // Another attachment, not the first one again.
    EXPECT_NE(test::Query(*second, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"),
              test::Query(*first, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
}

TEST(SecondConnection, NoneWhereItCannotOrMayNotBeMade) {
    test::TempDatabase db;
    auto first = test::Connect(db.Name());
    struct Case {
        const char* what;
        std::string name;
    };
    for (const Case& c : {Case{"a database the process would open itself", db.Path()},
                          Case{"a file the server does not have", db.Name() + ".missing"}}) {
        SCOPED_TRACE(c.what);
        TIBDatabase source(c.name);
        source.Params() = first->Params();
        EXPECT_EQ(OpenSecondConnection(source), nullptr);
    }
}

}  // namespace
}  // namespace mirro
