// Template expansion and the sort order of the main window's data sets.
#include <gtest/gtest.h>

#include "manager/GridDataSet.h"
#include "manager/SqlTemplates.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// Checks how SQL templates turn into runnable statements. The first test expands table markers on
// a bare string, the second derives an order list from a grid's sort value, and the last two send
// a whole data set through ExpandTemplates. That call rewrites SelectSQL and DeleteSQL in place
// and fills RefreshSQL, so a repeated call works on text the previous one left behind.
struct MacroCase {
    int dialect;
    const char* prefix;
    const char* expected;
};

TEST(SqlTemplates, TableMarkersExpandForDialectAndPrefix) {
    for (const MacroCase& c : {MacroCase{1, "CFG_", "SELECT * FROM CFG_DATABASES D JOIN CFG_SCHEMADB S"},
                               MacroCase{3, "CFG_", "SELECT * FROM \"CFG_DATABASES\" D JOIN \"CFG_SCHEMADB\" S"},
                               MacroCase{3, "", "SELECT * FROM \"DATABASES\" D JOIN \"SCHEMADB\" S"},
                               MacroCase{1, "", "SELECT * FROM DATABASES D JOIN SCHEMADB S"}}) {
        // The prefix goes inside the quoted name; dialect 3 keeps the quotes and dialect 1 drops
        // them along with the marker.
        std::string text = "SELECT * FROM /*$*/\"DATABASES\" D JOIN /*$*/\"SCHEMADB\" S";
        ExpandTableMacros(text, c.dialect, c.prefix);
        EXPECT_EQ(text, c.expected) << c.dialect << " " << c.prefix;
    }
}

struct OrderCase {
    const char* sortValue;
    const char* order;
};

TEST(SqlTemplates, SortValueGivesTheOrderList) {
    const char* relations = SortRow(4).sql;
    // Only starred entries count, as zero-based positions in the select list: "2,*1,*5" ignores
    // the 2 and gives columns 1 and 5. Entries that match no column, such as *9, *x or *-1, are
    // skipped without spoiling the rest, and the output follows the order of the sort value.
    for (const OrderCase& c : {OrderCase{"2,*1,*5", "RELATIONNAME,SYNCORDER"}, OrderCase{"*9", ""},
                               OrderCase{"*x,abc", ""}, OrderCase{"*0", "RELATIONID"}, OrderCase{"", ""},
                               OrderCase{"*-1,*3", "TARGETTYPE"}, OrderCase{"*5,*0,1", "SYNCORDER,RELATIONID"}})
        EXPECT_EQ(OrderList(c.sortValue, relations), c.order) << c.sortValue;
}

TEST(SqlTemplates, OpenRebuildsOnlyTheOrderTail) {
    TGridDataSet ds("DatabasesQuery", 1);
    ds.SelectSQL = "SELECT * FROM\n/*$*/\"DATABASES\" D\n/*WHERE*//*PRIMARY*/\n/*ORDER BY*/";
    ds.DeleteSQL = "DELETE FROM /*$*/\"DATABASES\" WHERE \nDBID=:DBID";
    ExpandTemplates(ds, 3, "CFG_", "*1");
    EXPECT_EQ(ds.SelectSQL, "SELECT * FROM\n\"CFG_DATABASES\" D\n/*WHERE*//*PRIMARY*/\n/*ORDER BY*/ ORDER BY NAME");
    // The refresh text takes its key condition from what follows WHERE in DeleteSQL, and carries
    // no order.
    EXPECT_EQ(ds.RefreshSQL, "SELECT * FROM\n\"CFG_DATABASES\" D\nWHERE 1=1 AND DBID=:DBID\n/*ORDER BY*/");
    EXPECT_EQ(ds.DeleteSQL, "DELETE FROM \"CFG_DATABASES\" WHERE \nDBID=:DBID");
    // The prefix no longer matters: the names stay as first expanded.
    ExpandTemplates(ds, 3, "OTHER_", "*3,*0");
    EXPECT_EQ(ds.SelectSQL,
              "SELECT * FROM\n\"CFG_DATABASES\" D\n/*WHERE*//*PRIMARY*/\n/*ORDER BY*/ ORDER BY FILENAME,DBID");
    // An entry without a star yields an empty order list, so the old tail is removed altogether.
    ExpandTemplates(ds, 3, "OTHER_", "9");
    EXPECT_EQ(ds.SelectSQL, "SELECT * FROM\n\"CFG_DATABASES\" D\n/*WHERE*//*PRIMARY*/\n/*ORDER BY*/");
}

TEST(SqlTemplates, CommentDeleteTextOnlyFeedsTheRefresh) {
    TGridDataSet ds("StatSchemaQuery", 6);
    ds.SelectSQL = "SELECT S.* FROM\n/*$*/\"SCHEMATA\" S\nWHERE S.SCHEMATYPE=0  /*PRIMARY*/\n/*ORDER BY*/";
    // A delete text that is only a comment still supplies the key condition, but must never run as
    // a statement, so it ends up empty.
    ds.DeleteSQL = "/*\nSCHEMAID=:SCHEMAID\nfor beforeopen event*/";
    ExpandTemplates(ds, 1, "", "*0");
    EXPECT_EQ(ds.DeleteSQL, "");
    EXPECT_EQ(ds.RefreshSQL, "SELECT S.* FROM\nSCHEMATA S\nWHERE S.SCHEMATYPE=0  AND SCHEMAID=:SCHEMAID\n/*ORDER BY*/");
    EXPECT_EQ(ds.SelectSQL,
              "SELECT S.* FROM\nSCHEMATA S\nWHERE S.SCHEMATYPE=0  /*PRIMARY*/\n/*ORDER BY*/ ORDER BY SCHEMAID");
}

}  // namespace
}  // namespace mirro::test
