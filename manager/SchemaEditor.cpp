// The main window's structure: components, data sets with their statement
// templates, grids with their columns and state pictures, actions, menus,
// tool bar, start-up, template expansion and sorting.
#include "manager/SchemaEditor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Exception.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "host/ConfigIni.h"
#include "manager/DBNavigator.h"
#include "manager/DataGrid.h"
#include "manager/ManagerModule.h"
#include "manager/SortDlg.h"
#include "manager/SqlTemplates.h"
#include "manager/Terminal.h"
#include "manager/ToolIcons.h"
#include "manager/WindowLayout.h"

namespace mirro::man {

namespace {

// Reads the text as UTF-8 up to its first zero byte.
QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The picture strip of the grids: small marks that share a picture where
// values share a meaning.
std::vector<QIcon> MakeImageList() {
    struct TPicture {
        QColor color;
        const char* text;
    };
    // The position in this table is the number that GetIcon in SetupGridIcons returns, so entries
    // may be added at the end but not moved. Examples: 0 and 1 show a DISABLED value, 10 and 11 a
    // DBTYPE, 12 and 13 a SCHEMATYPE, 14 to 16 a FIELDTYPE. Pictures 6 and 7 repeat 0 and 1 for
    // the relations grid.
    static const TPicture pictures[17] = {
        {Qt::red, "x"},         {Qt::darkGreen, "+"}, {QColor(220, 160, 0), "~"},
        {Qt::gray, ""},         {Qt::lightGray, "-"}, {Qt::darkCyan, "S"},
        {Qt::red, "x"},         {Qt::darkGreen, "+"}, {Qt::darkBlue, "T"},
        {Qt::darkMagenta, "P"}, {Qt::darkBlue, "D"},  {Qt::darkYellow, "F"},
        {Qt::darkBlue, "R"},    {Qt::darkRed, "H"},   {Qt::darkRed, "K"},
        {Qt::darkBlue, "F"},    {Qt::gray, "."},
    };
    std::vector<QIcon> icons;
    for (const TPicture& p : pictures) {
        QPixmap pixmap(14, 14);
        // A new pixmap has undefined contents; without the fill, the corners outside the rounded
        // square would show them.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(p.color);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, p.text);
        // Painting has to end before the icon takes its copy of the pixmap.
        painter.end();
        icons.emplace_back(pixmap);
    }
    return icons;
}

// The width a grid wants: its columns side by side, its frame and its
// vertical scroll bar.
int GridWidth(const TDataGrid& grid) {
    // The scroll bar is counted even while it is hidden, so the columns still fit when it appears.
    int width = 2 * grid.frameWidth() + grid.verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < grid.Model().columnCount(); ++column) width += grid.columnWidth(column);
    return width;
}

// The window's first size: the width its grids want (at least 900 pixels)
// and three quarters of the screen's height (at least 640), as far as the
// screen's free area allows (nine tenths of it in width).
QSize DefaultWindowSize(int gridsWidth) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the minimum size stands in for the free area.
    const QSize free = screen != nullptr ? screen->availableGeometry().size() : QSize(900, 640);
    // With grids wanting 1300 pixels and 1920x1040 free, the width is min(1300, 1728) = 1300 and
    // the height max(780, 640) = 780. With 800x600 free, nine tenths would be 720, but the inner
    // minimum raises the limit to 800, and the height is cut to 600.
    const int width = std::min(std::max(gridsWidth, 900), std::max(free.width() * 9 / 10, std::min(900, free.width())));
    const int height = std::min(std::max(free.height() * 3 / 4, 640), free.height());
    return {width, height};
}

}  // namespace

TSchemaEditor::TSchemaEditor(QWidget* parent) : QMainWindow(parent) {
    setObjectName("SchemaEditor");
    setWindowTitle("Mirrovan Manager");
    // Message boxes and dialogs are run through these function members, so the way they are shown
    // is decided in one place; EditSortOrder, for one, opens its dialog through ExecDialog.
    Ask = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, this);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    ShowError = [this](const QString& text) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
    };
    ExecDialog = [](QDialog& dialog) { return dialog.exec(); };

    // Both timers only get their intervals here; setting an interval does not start a QTimer.
    incSearchTimer_ = new QTimer(this);
    incSearchTimer_->setObjectName("IncSearchTimer");
    incSearchTimer_->setInterval(3000);
    incSearchTimer_->setSingleShot(false);
    connect(incSearchTimer_, &QTimer::timeout, this, [this] { IncSearchTimerTimer(); });
    statRefreshTimer_ = new QTimer(this);
    statRefreshTimer_->setObjectName("StatRefreshTimer");
    statRefreshTimer_->setInterval(StatRefreshInterval);
    connect(statRefreshTimer_, &QTimer::timeout, this, [this] { StatRefreshTimerTimer(); });

    CreatePages();  // the log view exists before the data module logs
    transaction_ = std::make_unique<TIBTransaction>();
    // Read committed lets the window see what other connections have committed. With rec_version a
    // read takes the latest committed version of a row that someone else is changing, and nowait
    // reports a lock conflict at once instead of blocking the user interface.
    for (const char* word : {"read_committed", "rec_version", "nowait"}) transaction_->Params().Add(word);
    transaction_->SetDefaultAction(TTransactionAction::Rollback);
    FormCreate();
    // Cleared only after FormCreate has returned, so the flag covers the whole construction.
    creating_ = false;
}

TSchemaEditor::~TSchemaEditor() {
    // Set before anything is torn down: DatabasesQueryBeforeOpen and the disconnect handler test
    // it and keep away from the window's parts from here on.
    destroying_ = true;
    incSearchTimer_->stop();
    statRefreshTimer_->stop();
    // The grids watch the data sets, which go with the window's members:
    // the grids go first.
    navigator_->SetDataSet(nullptr);
    for (auto& [name, grid] : grids_) delete grid;
    grids_.clear();
    // These callbacks hold a pointer to the window, so they are cut before the objects they use
    // are destroyed.
    for (auto& dataSet : dataSets_) dataSet->BeforeOpen = nullptr;
    if (module_) {
        module_->IBCfgDB().BeforeConnect = nullptr;
        module_->IBCfgDB().AfterDisconnect = nullptr;
    }
    // The transaction has the module's configuration database as its default, so it has to go
    // while that database still exists.
    transaction_.reset();
    // The logger writes into DBLog: the module goes before the view.
    module_.reset();
}

// Builds the window in order of dependence. The data sets take their database from the module, the
// menus and tool bar look up actions by name, and the grids look up data sets by name. The
// connection handlers and the page signal come last, when the parts they reach exist.
void TSchemaEditor::FormCreate() {
    module_ = std::make_unique<TMirroDataModule2>(dbLog_);
    TIBDatabase& config = module_->IBCfgDB();
    transaction_->SetDefaultDatabase(&config);
    CreateDataSets();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    // The grids of the two other pages.
    auto* editor = pageControl_->widget(1);
    auto* stats = pageControl_->widget(2);
    // Wraps a grid with its caption. The buddy link makes the caption's "&" letter move the focus
    // to the grid, and the layout gives the grid, created without a parent, to the box.
    auto labelled = [](const QString& label, TDataGrid* grid) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(2, 2, 2, 2);
        if (!label.isEmpty()) {
            auto* l = new QLabel(label, box);
            l->setBuddy(grid);
            layout->addWidget(l);
        }
        layout->addWidget(grid);
        return box;
    };
    using C = TGridColumn;
    // The third argument is the title of a main menu. The grid's context menu finds it by that
    // exact text, so a title changed in CreateMenus must be changed here as well.
    auto* databases = AddGrid("Databases_DBGrid", "DatabasesQuery", "Database",
                              {C{"DBID", "", 3}, C{"NAME", "", 20}, C{"DBTYPE", "", 2}});
    auto* schema = AddGrid("Schema_DBGrid2", "SchemaQuery", "Schema",
                           {C{"SCHEMAID", "", 3}, C{"NAME", "", 18}, C{"SCHEMATYPE", "", 2}, C{"SRCNAME", "", 20},
                            C{"REPLUSER", "", 10}, C{"DISABLED", "", 2}});
    auto* groups =
        AddGrid("SchemaDB1_DBGrid1", "SchemaDB1Query", "Group (S)", {C{"GROUPID", "", 3}, C{"COUNT", "", 25}});
    auto* targets =
        AddGrid("SchemaDB2_DBGrid1", "SchemaDB2Query", "Group (T)",
                {C{"DBID", "", 3}, C{"NAME", "", 20}, C{"DISABLED", "", 2}, C{"DBTYPE", "", 2}, C{"REPLUSER", "", 10}});
    auto* relations = AddGrid("Relations_DBGrid3", "RelationsQuery", "Relation",
                              {C{"RELATIONID", "", 3}, C{"RELATIONNAME", "", 20}, C{"TARGETNAME", "", 20},
                               C{"TARGETTYPE", "", 2}, C{"DISABLED", "", 2}, C{"SYNCACTIONS", "", 2}});
    auto* fields = AddGrid("Fields_DBGrid4", "FieldsQuery", "Field",
                           {C{"FIELDID", "", 3}, C{"FIELDNAME", "", 20}, C{"FIELDTYPE", "", 2}, C{"TARGETNAME", "", 20},
                            C{"OPTIONS", "", 2}});
    // Shared by the schema and relation statistics, so both grids show the same counters in the
    // same order.
    const std::vector<C> counters{C{"S_INSERT", "INSERT #", 8}, C{"S_UPDATE", "UPDATE #", 8},
                                  C{"S_DELETE", "DELETE #", 8}, C{"S_CONFLICT", "Conflict #", 8},
                                  C{"S_ERROR", "Error #", 8},   C{"S_MSEC", "Time [msec]", 10}};
    std::vector<C> schemaColumns{C{"SCHEMAID", "SchemaID", 5}, C{"NAME", "Schema", 20}};
    schemaColumns.insert(schemaColumns.end(), counters.begin(), counters.end());
    std::vector<C> relationColumns{C{"RELATIONID", "RelationID", 3}, C{"RELATIONNAME", "Relation name", 25},
                                   C{"TARGETNAME", "Target name", 25}, C{"TARGETTYPE", "Type", 4}};
    relationColumns.insert(relationColumns.end(), counters.begin(), counters.end());
    // An empty menu title selects the fixed context menus in AddGrid, which are keyed by grid
    // name.
    auto* statSchema = AddGrid("Statistics_Schema", "StatSchemaQuery", "", schemaColumns);
    auto* statGroup = AddGrid("Statistics_Group", "StatSchemaDB1Query", "",
                              {C{"GROUPID", "GroupID", 5}, C{"COUNT", "Target DB", 25}});
    auto* statRelation = AddGrid("Statistics_Relation", "StatRelationsQuery", "", relationColumns);

    auto splitter = [](Qt::Orientation orientation, const char* name) {
        auto* split = new QSplitter(orientation);
        split->setObjectName(name);
        return split;
    };
    auto* editorLayout = new QHBoxLayout(editor);
    auto* left = splitter(Qt::Vertical, "EditorLeft");
    left->addWidget(labelled("&Databases", databases));
    left->addWidget(labelled("&Schema", schema));
    auto* middle = splitter(Qt::Vertical, "EditorMiddle");
    middle->addWidget(labelled("&Groups", groups));
    middle->addWidget(labelled("Databases &in group", targets));
    auto* right = splitter(Qt::Vertical, "EditorRight");
    right->addWidget(labelled("&Relations", relations));
    right->addWidget(labelled("&Fields", fields));
    auto* columns = splitter(Qt::Horizontal, "EditorColumns");
    columns->addWidget(left);
    columns->addWidget(middle);
    columns->addWidget(right);
    editorLayout->addWidget(columns);
    // Each column of grids gets the width its widest grid wants; the window
    // as much of it as the screen allows.
    const std::vector<int> paneWidths{std::max(GridWidth(*databases), GridWidth(*schema)),
                                      std::max(GridWidth(*groups), GridWidth(*targets)),
                                      std::max(GridWidth(*relations), GridWidth(*fields))};
    columns->setSizes(QList<int>(paneWidths.begin(), paneWidths.end()));

    auto* statsLayout = new QVBoxLayout(stats);
    auto* statSplit = splitter(Qt::Vertical, "StatisticsRows");
    statSplit->addWidget(statSchema);
    statSplit->addWidget(statGroup);
    statSplit->addWidget(statRelation);
    statsLayout->addWidget(statSplit);

    layout_ = std::make_unique<TWindowLayout>(*this, ConfigIni(), ProgramSection());
    for (QSplitter* split : {columns, left, middle, right, statSplit}) layout_->AddSplitter(*split);
    for (const auto& [name, grid] : grids_) layout_->AddGrid(*grid);
    // Around the grids: the page's margins and frame, the splitter's two
    // handles and the margins of each column of grids (2 pixels either side).
    const int around =
        2 * (editorLayout->contentsMargins().left() + style()->pixelMetric(QStyle::PM_DefaultFrameWidth)) +
        2 * columns->handleWidth() + 3 * (2 + 2);
    layout_->Restore(DefaultWindowSize(paneWidths[0] + paneWidths[1] + paneWidths[2] + around));

    statusPanel_ = new QLabel(this);
    statusPanel_->setMinimumWidth(250);
    statusBar()->addWidget(statusPanel_);

    // Start-up proper.
    pageControl_->setCurrentIndex(0);
    // Closed before the handlers below are attached, so this close does not run the window's own
    // disconnect handling during start-up.
    config.ForceClose();
    config.BeforeConnect = [this](TIBDatabase& db) { module_->IBCfgDBBeforeConnect(db, module_->Mirrovan()); };
    // The module's part runs first and unconditionally; the window's part is skipped once the
    // destructor has begun.
    config.AfterDisconnect = [this](TIBDatabase& db) {
        module_->IBCfgDBAfterDisconnect(db);
        if (!destroying_) ConfigDatabaseAfterDisconnect();
    };
    LoadManagerSettings();
    module_->LoadConfiguration(false, true);
    EnableConnectionActions(false);
    // Connected after the first page was selected, so that selection does not reach the handler;
    // the direct call below runs it once for the starting page.
    connect(pageControl_, &QTabWidget::currentChanged, this, [this] { RunAction([this] { PageControl1Change(); }); });
    PageControl1Change();
}

// FormCreate fetches the pages by index, 1 for the editor and 2 for the statistics, so the order
// of the addTab calls must not change.
void TSchemaEditor::CreatePages() {
    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName("PageControl1");
    auto* logPage = new QWidget;
    logPage->setObjectName("TabSheet1");
    auto* logLayout = new QVBoxLayout(logPage);
    logLayout->setContentsMargins(0, 0, 0, 0);
    dbLog_ = new TTerminal(logPage);
    dbLog_->setObjectName("DBLog");
    // Holds until LoadManagerSettings reads MaxLogLines, and stays in force when that setting is
    // absent.
    dbLog_->MaxLines = 100;
    logLayout->addWidget(dbLog_);
    auto* editorPage = new QWidget;
    editorPage->setObjectName("TabSheet2");
    auto* statsPage = new QWidget;
    statsPage->setObjectName("TabSheet3");
    pageControl_->addTab(logPage, "Log");
    pageControl_->addTab(editorPage, "Schema editor");
    pageControl_->addTab(statsPage, "Statistics");
    setCentralWidget(pageControl_);
}

// Creates a data set on the window's shared transaction. The tag selects its sort setting and its
// sortable columns; the data sets without a sort action have tag 0.
TGridDataSet& TSchemaEditor::AddDataSet(const std::string& name, int tag, const std::string& master,
                                        const std::string& select, const std::string& deleteSql,
                                        const std::string& modify) {
    auto dataSet = std::make_unique<TGridDataSet>(name, tag);
    dataSet->Database = &module_->IBCfgDB();
    dataSet->Transaction = transaction_.get();
    dataSet->SelectSQL = select;
    dataSet->DeleteSQL = deleteSql;
    dataSet->ModifySQL = modify;
    // DataSet throws for an unknown name, so a master has to be added before its details.
    if (!master.empty()) dataSet->SetMaster(&DataSet(master));
    dataSet->BeforeOpen = [this](TGridDataSet& ds) { DatabasesQueryBeforeOpen(ds); };
    // The name is captured by value because the handler outlives this call. SchemaQuery has a
    // change handler of its own; the other data sets share one.
    dataSet->OnChange.push_back([this, name](TGridDataSet&, TGridDataSet::TChange) {
        if (name == "SchemaQuery")
            DataSource2DataChange();
        else
            DataSource1DataChange();
    });
    dataSets_.push_back(std::move(dataSet));
    // The vector holds pointers to the data sets, so this reference stays valid when later
    // additions make the vector grow.
    return *dataSets_.back();
}

void TSchemaEditor::CreateDataSets() {
    // SCHEMAID cannot be 0 and -1 at once, so this update matches no row and changes nothing even
    // when it is executed.
    const std::string dummyModify =
        " SET SCHEMAID=SCHEMAID \nWHERE SCHEMAID=0 AND SCHEMAID=-1  /* dummy to enable refresh */";
    AddDataSet("DatabasesQuery", 1, "", "SELECT * FROM\n/*$*/\"DATABASES\" D\n/*WHERE*//*PRIMARY*/\n/*ORDER BY*/",
               "DELETE FROM /*$*/\"DATABASES\" WHERE \nDBID=:DBID", "");
    // The source row and its database are joined to each other first, and the result is
    // left-joined to the schema. A schema without a source row is therefore still listed, with
    // null source columns.
    TGridDataSet& schema = AddDataSet(
        "SchemaQuery", 2, "",
        "SELECT S.*, D.DBID,D.NAME AS SRCNAME,SD.SCHEMAID AS SRCSCHID, 0 AS GROUPID,SD.REPLUSER,SD.DISABLED FROM\n"
        "/*$*/\"SCHEMATA\" S LEFT JOIN /*$*/\"SCHEMADB\" SD LEFT JOIN /*$*/\"DATABASES\" D ON SD.DBID=D.DBID ON "
        "S.SCHEMAID=SD.SCHEMAID AND SD.GROUPID=0\n/*WHERE*//*PRIMARY*/\n/*ORDER BY*/",
        "DELETE FROM /*$*/\"SCHEMATA\" S WHERE \nS.SCHEMAID=:SCHEMAID\n", "");
    schema.CalcFieldNames = {"GROUPID1", "GROUPID2"};
    // Computes the group range that SchemaDB1Query uses as :GROUPID1 and :GROUPID2. A replication
    // schema, type 0, gets 1 to 2147483647, which leaves out the source row; another or null type
    // gets 0 to 0, which is the source row alone.
    schema.OnCalcFields = [](TGridDataSet& ds, TGridDataSet::TRow& row) {
        const int type = ds.FieldIndex("SCHEMATYPE");
        const bool replication =
            type >= 0 && !row[static_cast<size_t>(type)].IsNull() && row[static_cast<size_t>(type)].AsInt64() == 0;
        row[static_cast<size_t>(ds.FieldIndex("GROUPID1"))] = TVariant::FromInt(replication ? 1 : 0);
        row[static_cast<size_t>(ds.FieldIndex("GROUPID2"))] = TVariant::FromInt(replication ? 2147483647 : 0);
    };
    // A row here stands for a whole group, not for one SCHEMADB record. The server names the
    // unnamed COUNT(*) column COUNT, and the grid column and GetText rely on that name.
    AddDataSet("SchemaDB1Query", 0, "SchemaQuery",
               "SELECT SCHEMAID,GROUPID,COUNT(*),0 AS DBID FROM\n/*$*/\"SCHEMADB\" SD\n"
               "WHERE SCHEMAID=:SCHEMAID AND (GROUPID>=:GROUPID1 AND GROUPID<=:GROUPID2)\n"
               "GROUP BY SCHEMAID,GROUPID\nORDER BY SCHEMAID,GROUPID",
               "DELETE FROM /*$*/\"SCHEMADB\" SD WHERE \nSD.SCHEMAID=:SCHEMAID AND SD.GROUPID=0\n", "");
    // The left join keeps a target row visible even when its DBID has no match in DATABASES.
    AddDataSet(
        "SchemaDB2Query", 3, "SchemaDB1Query",
        "SELECT SD.*,D.NAME,D.DBTYPE FROM\n/*$*/\"SCHEMADB\" SD LEFT JOIN /*$*/\"DATABASES\" D ON SD.DBID=D.DBID\n"
        "WHERE SD.SCHEMAID=:SCHEMAID AND SD.GROUPID=:GROUPID /*PRIMARY*/\n/*ORDER BY*/",
        "DELETE FROM /*$*/\"SCHEMADB\" SD WHERE \nSD.SCHEMAID=:SCHEMAID AND SD.GROUPID=:GROUPID AND SD.DBID=:DBID\n\n",
        "");
    AddDataSet(
        "RelationsQuery", 4, "SchemaDB1Query",
        "SELECT * FROM\n/*$*/\"RELATIONS\"\nWHERE SCHEMAID=:SCHEMAID AND GROUPID=:GROUPID /*PRIMARY*/\n/*ORDER BY*/",
        "DELETE FROM /*$*/\"RELATIONS\" WHERE \nSCHEMAID=:SCHEMAID AND GROUPID=:GROUPID AND RELATIONID=:RELATIONID\n",
        "");
    AddDataSet("FieldsQuery", 5, "RelationsQuery",
               "SELECT * FROM\n/*$*/\"FIELDS\"\n"
               "WHERE SCHEMAID=:SCHEMAID AND GROUPID=:GROUPID AND RELATIONID=:RELATIONID /*PRIMARY*/\n/*ORDER BY*/",
               "DELETE FROM /*$*/\"FIELDS\" WHERE \n"
               "SCHEMAID=:SCHEMAID AND GROUPID=:GROUPID AND RELATIONID=:RELATIONID AND FIELDID=:FIELDID\n\n",
               "");
    // Only replication schemas are listed. The delete text of the statistics data sets is nothing
    // but a comment naming the key columns; as it says itself, it is there for the before-open
    // step.
    AddDataSet("StatSchemaQuery", 6, "",
               "SELECT S.* FROM\n/*$*/\"SCHEMATA\" S\nWHERE S.SCHEMATYPE=0  /*PRIMARY*/\n/*ORDER BY*/",
               "/*\nSCHEMAID=:SCHEMAID\nfor beforeopen event*/", "UPDATE /*$*/\"SCHEMATA\"" + dummyModify);
    // Leaving out group 0 keeps the source row from being counted as a target database.
    AddDataSet(
        "StatSchemaDB1Query", 0, "StatSchemaQuery",
        "SELECT SCHEMAID,GROUPID,COUNT(*) FROM\n/*$*/\"SCHEMADB\" SD\n"
        "WHERE SCHEMAID=:SCHEMAID AND GROUPID<>0 /*PRIMARY*/\nGROUP BY SCHEMAID,GROUPID\nORDER BY SCHEMAID,GROUPID",
        "/*\nSCHEMAID=:SCHEMAID AND GROUPID=:GROUPID\nfor beforeopen event */",
        "UPDATE /*$*/\"SCHEMADB\"" + dummyModify);
    AddDataSet(
        "StatRelationsQuery", 7, "StatSchemaDB1Query",
        "SELECT * FROM\n/*$*/\"RELATIONS\"\nWHERE SCHEMAID=:SCHEMAID AND GROUPID=:GROUPID /*PRIMARY*/\n/*ORDER BY*/",
        "/*\nSCHEMAID=:SCHEMAID AND GROUPID=:GROUPID AND RELATIONID=:RELATIONID\nfor beforeopen event */",
        "UPDATE /*$*/\"RELATIONS\"" + dummyModify);
    InstallBeforeDelete();
}

// An unknown name throws instead of giving null, so callers can use the reference untested. The
// lookups of grids, actions, tool buttons and menus below follow the same rule.
TGridDataSet& TSchemaEditor::DataSet(const std::string& name) const {
    for (const auto& dataSet : dataSets_)
        if (dataSet->Name() == name) return *dataSet;
    throw Exception("No data set " + name);
}

TDataGrid& TSchemaEditor::Grid(const std::string& name) const {
    auto it = grids_.find(name);
    if (it == grids_.end()) throw Exception("No grid " + name);
    return *it->second;
}

QAction& TSchemaEditor::Action(const std::string& name) const {
    auto it = actions_.find(name);
    if (it == actions_.end()) throw Exception("No action " + name);
    return *it->second;
}

QToolButton& TSchemaEditor::ToolButton(const std::string& name) const {
    auto it = toolButtons_.find(name);
    if (it == toolButtons_.end()) throw Exception("No tool button " + name);
    return *it->second;
}

QMenu& TSchemaEditor::Menu(const std::string& name) const {
    auto it = menus_.find(name);
    if (it == menus_.end()) throw Exception("No menu " + name);
    return *it->second;
}

QString TSchemaEditor::StatusText() const { return statusPanel_->text(); }

// Creates the grid without a parent; it gets one when FormCreate puts it into a layout. The
// handlers are set here once for both pages, so the editor and statistics grids behave alike.
TDataGrid* TSchemaEditor::AddGrid(const std::string& name, const std::string& dataSet, const std::string& popupMenu,
                                  std::vector<TGridColumn> columns) {
    auto* grid = new TDataGrid(Q(name), DataSet(dataSet), std::move(columns), nullptr);
    grids_[name] = grid;
    grid->OnEnter = [this](TDataGrid& g) { Databases_DBGridEnter(&g); };
    // Leaving the grid ends a running search, so the typed text does not carry over to the next
    // grid.
    grid->OnExit = [this](TDataGrid&) { EndSearch(); };
    grid->OnKey = [this](TDataGrid& g, QKeyEvent& key) { return GridKey(g, key.key(), key.text(), key.modifiers()); };
    grid->WantsKey = [this](TDataGrid& g, QKeyEvent& key) {
        // Shift is left out of the test because capitals and shifted signs are search text too,
        // while Ctrl, Alt and Meta mark a command.
        const bool plainText = !key.text().isEmpty() && key.text()[0].unicode() >= 32 &&
                               (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
        if (plainText) return !g.SelectedField().empty();
        // Tab, Enter and Escape are claimed only while search text is pending; otherwise they keep
        // their normal effect in the grid.
        return !SearchText.empty() && (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Return ||
                                       key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape);
    };
    grid->OnDblClick = [this](TDataGrid& g) { GridDblClick(g); };
    grid->OnError = [this](std::exception_ptr error) { ReportLater(error); };
    // A copy for the handler below, which runs long after the argument's string is gone.
    const std::string popupName = popupMenu;
    grid->OnPopup = [this, popupName, name](TDataGrid&, const QPoint& at) {
        // The menu is built anew each time it is opened, and exec returns only after it has
        // closed, so a local object lives long enough.
        QMenu popup;
        if (!popupName.empty()) {
            FillPopupFromMenu(Menu(popupName), popup);
        } else {
            // The fixed context menus of the statistics grids.
            static const std::map<std::string, std::vector<std::string>> fixed{
                {"Statistics_Schema", {"StatClearSchemaAction", "StatSortSchemaAction"}},
                {"Statistics_Group", {"StatClearGroupAction"}},
                {"Statistics_Relation", {"StatClearRelationAction", "StatSortRelationAction"}}};
            // A grid created without a menu title must have an entry in this map, since at()
            // throws for a missing one. Actions that are not registered are left out.
            for (const std::string& action : fixed.at(name))
                if (actions_.count(action) != 0) popup.addAction(actions_.at(action));
        }
        popup.exec(at);
    };
    SetupGridIcons(*grid);
    return grid;
}

// Gives the grid's model its pictures and two callbacks: GetText turns a field value into the
// cell's text, GetIcon into an index of the picture table, or -1 for no picture.
void TSchemaEditor::SetupGridIcons(TDataGrid& grid) {
    TDataSetModel& model = grid.Model();
    model.Icons = MakeImageList();
    const std::string name = grid.objectName().toStdString();
    model.GetText = [](const TGridDataSet& ds, int row, const std::string& field, const TVariant& value) -> QString {
        // Both group data sets deliver the count as a bare number, so "3 database(s)" is made
        // here.
        if (field == "COUNT" && (ds.Name() == "SchemaDB1Query" || ds.Name() == "StatSchemaDB1Query"))
            return value.IsNull() ? QString() : QString("%1 database(s)").arg(value.AsInt64());
        // Shows bit value 2 of OPTIONS and ignores the rest: 6 contains it and gives Y, 5 does not
        // and gives N.
        if (field == "OPTIONS" && ds.Name() == "FieldsQuery")
            return value.IsNull() ? QString() : QString((value.AsInt64() & 2) != 0 ? "Y" : "N");
        (void)row;
        return value.IsNull() ? QString() : Q(value.AsString()).trimmed();
    };
    model.GetIcon = [name](const TGridDataSet& ds, int row, const std::string& field, const TVariant& value) -> int {
        // Stands for "not null"; the number ranges are tested separately, after it, because a null
        // value has no number to read.
        const bool inRange = !value.IsNull();
        auto text = [&] { return Q(value.AsString()).trimmed(); };
        if (field == "DBTYPE" && (name == "Databases_DBGrid" || name == "SchemaDB2_DBGrid1")) {
            // Type 0 gives picture 10 and type 1 picture 11; a number outside the table's range
            // must not become an index.
            if (inRange && (value.AsInt64() == 0 || value.AsInt64() == 1))
                return 10 + static_cast<int>(value.AsInt64());
            return -1;
        }
        // "Y" gives the red mark; a different text counts as enabled, and null shows nothing.
        if (field == "DISABLED" && (name == "Schema_DBGrid2" || name == "SchemaDB2_DBGrid1"))
            return inRange ? (text() == "Y" ? 0 : 1) : -1;
        if (field == "SCHEMATYPE" && name == "Schema_DBGrid2") {
            if (inRange && (value.AsInt64() == 0 || value.AsInt64() == 1))
                return 12 + static_cast<int>(value.AsInt64());
            return -1;
        }
        if (name == "Relations_DBGrid3") {
            if (field == "DISABLED") return inRange ? (text() == "Y" ? 6 : 7) : -1;
            if (field == "TARGETTYPE") return inRange ? (text() == "T" ? 8 : 9) : -1;
            if (field == "SYNCACTIONS") {
                // Without this test an empty grid would look like a relation without sync actions;
                // it gets the neutral dot instead.
                if (ds.IsEmpty()) return 16;
                return !value.IsNull() && !text().isEmpty() ? 5 : 4;
            }
        }
        if (name == "Fields_DBGrid4") {
            if (field == "FIELDTYPE") {
                // Types 1, 2 and 3 give pictures 14, 15 and 16, the end of the table; a further
                // type needs a further picture.
                if (inRange && value.AsInt64() >= 1 && value.AsInt64() <= 3)
                    return 13 + static_cast<int>(value.AsInt64());
                return -1;
            }
            if (field == "OPTIONS" && inRange) {
                // The two low bits are judged first: both set give the red mark, one alone the
                // yellow one. With neither set, a field of type 1 is green whatever the higher
                // bits say, and another field is yellow as soon as a higher bit is set. OPTIONS 4
                // is thus green for type 1 and yellow for type 2.
                const int64_t bits = value.AsInt64() & 3;
                if (bits == 3) return 0;
                if (bits == 1 || bits == 2) return 2;
                // The picture depends on a second column of the same row; if the data set lacks
                // it, the type is treated as null.
                const int typeColumn = ds.FieldIndex("FIELDTYPE");
                const TVariant type = typeColumn < 0 ? TVariant::Null() : ds.Value(row, typeColumn);
                if (!type.IsNull() && type.AsInt64() == 1) return 1;
                return value.AsInt64() != 0 ? 2 : 1;
            }
        }
        return -1;
    };
}

// Creates an action and registers it twice: in actionList_, which keeps the order of creation, and
// in actions_, where menus, tool bar and context menus find it by name. A name must be unique,
// since a second use would replace the first in the map.
QAction* TSchemaEditor::AddAction(const std::string& name, const QString& caption, const std::string& category, int tag,
                                  const QKeySequence& shortcut, const QString& hint, std::function<void()> execute) {
    auto* action = new QAction(caption, this);
    action->setObjectName(Q(name));
    action->setProperty("category", Q(category));
    action->setProperty("tag", tag);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    action->setStatusTip(hint);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setIcon(ToolIcon(name, *style()));
    // The function is captured by value, and each trigger passes through RunAction, which gives
    // the window a single place around its commands.
    connect(action, &QAction::triggered, this, [this, execute] { RunAction(execute); });
    // Adding the action to the window itself lets its shortcut work even when no menu contains it.
    addAction(action);
    actionList_.push_back(action);
    actions_[name] = action;
    return action;
}

void TSchemaEditor::CreateActions() {
    AddAction("CommitAction", "Commit", "", 0, QKeySequence("Ctrl+S"), "Commit changes",
              [this] { CommitActionExecute(); });
    AddAction("RollbackAction", "Rollback", "", 0, {}, "Rollback changes", [this] { RollbackActionExecute(); });
    AddAction("OpenDatabaseAction", "Open database", "", 0, {}, "Open configuration database",
              [this] { OpenDatabaseActionExecute(); });
    AddAction("CloseDatabaseAction", "Close database", "", 0, {}, "Close configuration database",
              [this] { CloseDatabaseActionExecute(); });
    struct TSort {
        const char* name;
        const char* caption;
        const char* category;
        const char* dataSet;
    };
    // One row per sortable data set. A data set named here needs a tag for which SortRow has
    // columns, otherwise EditSortOrder returns without doing anything.
    static const TSort sorts[] = {
        {"DatabasesSortAction", "Order by...", "Databases", "DatabasesQuery"},
        {"SchemaSortAction", "Order by...", "Schema", "SchemaQuery"},
        {"Group2SortAction", "Order by...", "SchemaDB2", "SchemaDB2Query"},
        {"RelationsSortAction", "Order by...", "Relations", "RelationsQuery"},
        {"FieldsSortAction", "Order by...", "Fields", "FieldsQuery"},
        {"StatSortSchemaAction", "Schema statistics order...", "Statistics", "StatSchemaQuery"},
        {"StatSortRelationAction", "Relation statistics order...", "Statistics", "StatRelationsQuery"},
    };
    for (const TSort& s : sorts) {
        // Only the name is captured, and the data set is looked up when the action is triggered.
        const std::string dataSet = s.dataSet;
        // These actions share Ctrl+O. Qt triggers none of several enabled actions with the same
        // shortcut, so the key works only while just one of them is enabled.
        AddAction(s.name, s.caption, s.category, 0, QKeySequence("Ctrl+O"), "Set order of records in grid",
                  [this, dataSet] { EditSortOrder(DataSet(dataSet)); });
    }
    CreateRecordActions();
    CreateAdminActions();
}

// Builds the menu bar from lists of action names. The titles also serve as keys in menus_, through
// which the grids' context menus are filled.
void TSchemaEditor::CreateMenus() {
    struct TMenu {
        const char* title;
        std::vector<std::string> items;
    };
    const std::vector<TMenu> menus{
        {"Config.database",
         {"CommitAction", "RollbackAction", "-", "OpenDatabaseAction", "CloseDatabaseAction", "CreateDatabaseAction",
          "UpgradeDatabaseAction", "ConfigEnvironmentAction", "-", "BackupDatabaseAction", "RestoreDatabaseAction", "-",
          "ConfigAction", "ClearLogAction"}},
        {"Database",
         {"DatabasesInsertAction", "DatabasesEditAction", "DatabasesDeleteAction", "-", "DatabasesEnvironmentAction",
          "DatabasesUpgradeAction", "-", "DatabasesCreateObjectsAction", "DatabasesDropObjectsAction",
          "DatabasesDropTriggersAction", "-", "DatabasesCreateServerObjectsAction", "DatabasesDropServerObjectsAction",
          "-", "DatabasesBackupAction", "DatabasesRestoreAction", "-", "DatabasesSortAction"}},
        {"Schema",
         {"SchemaInsertAction", "SchemaEditAction", "SchemaDeleteAction", "-", "SchemaSourceAction", "-",
          "SchemaSortAction"}},
        {"Group (S)",
         {"Group1InsertAction", "-", "GroupGenerateAction", "-", "GroupCreateObjectsAction", "GroupDropObjectsAction",
          "GroupDropTriggersAction", "GroupCleanData", "-", "GroupCreateServerObjectsAction",
          "GroupDropServerObjectsAction"}},
        {"Group (T)",
         {"GroupInsertAction", "GroupEditAction", "GroupDeleteAction", "-", "Group2CreateObjectsAction",
          "Group2DropObjectsAction", "Group2DropTriggersAction", "Group2CleanData", "Group2CreateStoredProcAction", "-",
          "Group2CreateServerObjectsAction", "Group2DropServerObjectsAction", "-", "Group2CloneSourceDatabaseAction",
          "Group2CloneEmptySourceDatabaseAction", "-", "Group2SortAction"}},
        {"Relation",
         {"RelationsInsertAction", "RelationsEditAction", "RelationsDeleteAction", "-", "RelationsCopyFromAction",
          "RelationsSortAction"}},
        {"Field",
         {"FieldsInsertAction", "FieldsEditAction", "FieldsDeleteAction", "-", "FieldsCopyFromAction",
          "FieldsSortAction"}},
        {"Statistics",
         {"StatClearSchemaAction", "StatClearGroupAction", "StatClearRelationAction", "-", "StatSortSchemaAction",
          "StatSortRelationAction"}},
        {"Help", {"AboutAction"}},
    };
    for (const TMenu& m : menus) {
        QMenu* menu = menuBar()->addMenu(m.title);
        menus_[m.title] = menu;
        bool separatorOwed = false;
        for (const std::string& item : m.items) {
            if (item == "-") {
                // A separator is only noted here and drawn before the next action that exists, so
                // none is drawn at the start or end of a menu or twice in a row. If both backup
                // actions were absent, the two "-" around them would give one line before
                // ConfigAction.
                separatorOwed = !menu->actions().isEmpty();
                continue;
            }
            auto it = actions_.find(item);
            if (it == actions_.end()) continue;  // an action this build does not have
            if (separatorOwed) menu->addSeparator();
            separatorOwed = false;
            menu->addAction(it->second);
        }
    }
    // Visibility belongs to the action, so this hides it wherever it is used, although it has its
    // place in the menu list.
    if (actions_.count("Group2DropTriggersAction") != 0) actions_.at("Group2DropTriggersAction")->setVisible(false);
}

void TSchemaEditor::CreateToolBar() {
    // Icon-only buttons with hints, so that every action fits the window's
    // default width; the caption and hint show as the button's tool tip.
    toolBar_ = addToolBar("ToolBar1");
    toolBar_->setObjectName("ToolBar1");
    toolBar_->setMovable(false);
    const QSize iconSize(20, 20);
    toolBar_->setIconSize(iconSize);
    // Makes one group of buttons followed by a separator. Each pair is the button's own name and
    // the action it starts with; a button whose action is not registered stays without one.
    auto group = [this, iconSize](std::initializer_list<std::pair<const char*, const char*>> items) {
        for (const auto& [name, action] : items) {
            auto* b = new QToolButton(toolBar_);
            b->setObjectName(name);
            b->setAutoRaise(true);
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            b->setIconSize(iconSize);
            if (actions_.count(action) != 0) BindToolButton(*b, *actions_.at(action));
            toolBar_->addWidget(b);
            // Kept by name so that a button can be found later and given another action through
            // BindToolButton.
            toolButtons_[name] = b;
        }
        toolBar_->addSeparator();
    };
    group({{"CloseDatabase_ToolButton", "CloseDatabaseAction"}});
    // Named for their function and not for a table; they start out with the actions of the
    // Databases menu.
    group({{"Prefix_Insert_ToolButton", "DatabasesInsertAction"},
           {"Prefix_Edit_ToolButton", "DatabasesEditAction"},
           {"Prefix_Delete_ToolButton", "DatabasesDeleteAction"},
           {"Prefix_Sort_ToolButton", "DatabasesSortAction"}});
    group({{"SchemaSource_ToolButton", "SchemaSourceAction"}});
    group({{"GroupGenerate_ToolButton", "GroupGenerateAction"},
           {"Prefix_CopyFrom_ToolButton", "RelationsCopyFromAction"}});
    group({{"Prefix_CreateObjects_ToolButton", "DatabasesCreateObjectsAction"},
           {"Prefix_CreateServerObjects_ToolButton", "DatabasesCreateServerObjectsAction"}});
    group({{"Commit_ToolButton", "CommitAction"}, {"Rollback_ToolButton", "RollbackAction"}});
    group({{"ClearLog_ToolButton", "ClearLogAction"}, {"StatToolButton", "StatClearSchemaAction"}});
    group({{"Config_ToolButton", "ConfigAction"}});
    // Created without a data set; the destructor detaches it again before the grids and data sets
    // go.
    navigator_ = new TDBNavigator(toolBar_);
    navigator_->OnError = [this](std::exception_ptr error) { ReportLater(error); };
    toolBar_->addWidget(navigator_);
}

void TSchemaEditor::BindToolButton(QToolButton& button, QAction& action) {
    // A button keeps only its current action: with more it would offer the
    // earlier ones in a drop-down menu.
    for (QAction* earlier : button.actions())
        if (earlier != &action) button.removeAction(earlier);
    // This also adds the action to the button's list when it is not there yet, so binding the same
    // action twice does no harm.
    button.setDefaultAction(&action);
}

// ---------------------------------------------------------------- settings, templates, sorting

void TSchemaEditor::LoadManagerSettings() {
    // The present limit is passed as the default, so a missing setting changes nothing.
    dbLog_->MaxLines = ConfigIni().ReadInteger(ProgramSection(), "MaxLogLines", dbLog_->MaxLines);
    KeyLength = ConfigIni().ReadInteger(ProgramSection(), "KeyLength", 255);
}

// Sort orders are stored per tag, for example "Sort.4" for RelationsQuery. Changing a tag in
// CreateDataSets would separate a data set from the order the user saved.
std::string TSchemaEditor::SortKey(int tag) { return "Sort." + std::to_string(tag); }

// Attached to every data set by AddDataSet, not just to the one in its name. It connects on
// demand, so the first data set opened brings up the connection and the later ones share it.
void TSchemaEditor::DatabasesQueryBeforeOpen(TGridDataSet& dataSet) {
    if (destroying_) return;
    TIBDatabase& config = module_->IBCfgDB();
    if (!config.Connected()) {
        config.Open();
        ShowStatus();
    }
    // Comes after the connection, which a transaction needs, and reuses one that is running, so
    // uncommitted changes stay visible to each data set.
    if (!transaction_->InTransaction()) transaction_->StartTransaction();
    // "*0" is the fallback when no order was saved; EditSortOrder uses the same one, so the dialog
    // shows the order in force.
    const std::string sortValue = ConfigIni().ReadString(ProgramSection(), SortKey(dataSet.Tag()), "*0");
    // Expanded at every opening, so a changed prefix, dialect or sort order takes effect on the
    // next one.
    ExpandTemplates(dataSet, config.SQLDialect(), module_->Mirrovan().ConfigDatabasePrefix, sortValue);
}

void TSchemaEditor::EditSortOrder(TGridDataSet& dataSet) {
    const TCustomSQLSort row = SortRow(dataSet.Tag());
    // A tag without sortable columns has no display list, and there is nothing to ask.
    if (row.display == nullptr) return;
    TSortDlg dialog(this);
    dialog.setObjectName("SortDlg");
    dialog.SetColumns(row.display, ConfigIni().ReadString(ProgramSection(), SortKey(dataSet.Tag()), "*0"));
    if (ExecDialog(dialog) != QDialog::Accepted) return;
    // The setting must be written before the data set is reopened, because
    // DatabasesQueryBeforeOpen reads the order back from there. Cancelling the dialog leaves both
    // the setting and the open rows as they were.
    ConfigIni().WriteString(ProgramSection(), SortKey(dataSet.Tag()), dialog.SortValue());
    dataSet.Close();
    dataSet.Open();
}

}  // namespace mirro::man
