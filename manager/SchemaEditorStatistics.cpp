// The Statistics page following the runs: the statistics rows are watched
// while the page is shown, and the page's data sets are read again when a run
// has changed them, when the page is shown and when the window is activated.
#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"

namespace mirro::man {

bool TSchemaEditor::StatisticsShown() const {
    return !destroying_ && !creating_ && module_ && pageControl_->currentIndex() == 2 &&
           module_->IBCfgDB().Connected() && DataSet("StatSchemaQuery").Active();
}

std::string TSchemaEditor::StatisticsFingerprint() {
    const TIBDatabase& config = module_->IBCfgDB();
    std::string select;
    // RDB$RECORD_VERSION is the transaction that wrote the row's version:
    // every update a run commits raises it.
    for (const char* word : {"SCHEMATA", "SCHEMADB", "RELATIONS"}) {
        const std::string table =
            TMirrovan::QuoteName(config.SQLDialect(), module_->Mirrovan().ConfigDatabasePrefix + word);
        select += Format("{}(SELECT COUNT(*) || ':' || COALESCE(SUM(RDB$RECORD_VERSION), 0) FROM {})",
                         select.empty() ? "" : " || '/' || ", table);
    }
    const TVariant value = GetSQLValue("SELECT " + select + " FROM RDB$DATABASE");
    return value.IsNull() ? std::string() : value.AsString();
}

void TSchemaEditor::RefreshStatistics() {
    TGridDataSet& schema = DataSet("StatSchemaQuery");
    TGridDataSet& group = DataSet("StatSchemaDB1Query");
    TGridDataSet& relation = DataSet("StatRelationsQuery");
    if (!schema.Active()) return;
    const TVariant schemaId = schema.FieldValue("SCHEMAID");
    const TVariant groupId = group.FieldValue("GROUPID");
    const TVariant relationId = relation.FieldValue("RELATIONID");
    statFingerprint_ = StatisticsFingerprint();
    schema.Close();
    schema.Open();  // the details open with it
    if (!schemaId.IsNull()) schema.LocateInt("SCHEMAID", schemaId.AsInt64());
    if (!groupId.IsNull()) group.LocateInt("GROUPID", groupId.AsInt64());
    if (!relationId.IsNull()) relation.LocateInt("RELATIONID", relationId.AsInt64());
}

void TSchemaEditor::StatRefreshTimerTimer() {
    // Not in the middle of an action, a dialog or a menu: the rows they show
    // stay as they are.
    if (busy_ > 0 || QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
        !StatisticsShown())
        return;
    RunAction([this] {
        if (StatisticsFingerprint() != statFingerprint_) RefreshStatistics();
    });
}

}  // namespace mirro::man
