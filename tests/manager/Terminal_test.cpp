// The terminal log view: line limits and terminal-like character handling,
// text written from other threads, read-only keys, and the manager's logger.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStringList>

#include <thread>

#include "engine/Mirrovan.h"
#include "host/ConfigIni.h"
#include "manager/FileTermLogger.h"
#include "manager/ManagerModule.h"
#include "manager/Terminal.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using man::TTerminal;

// Covers the log view from single characters up to the manager's logger. Writers hand over lines
// or characters, which show up once the event loop runs, so the tests pump events until the
// expected lines appear before they check anything else. The parameterised cases fix how control
// characters move the cursor, the next tests cover threads, keys and clearing, and the last two
// log through a data module into a view and a file.
struct TerminalCase {
    // Also becomes the suffix of the test name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    int maxLines;
    std::vector<std::pair<bool, std::string>> writes;  // true: whole line, false: characters
    QStringList lines;
    // Cursor column expected after the last write; whole lines leave it at 0.
    int column;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// parameter.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TerminalCases : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalCases, FlushMergesPendingText) {
    const TerminalCase& c = GetParam();
    TTerminal view;
    view.MaxLines = c.maxLines;
    for (const auto& [whole, text] : c.writes) {
        if (whole)
            view.AddLine(text);
        else
            view.AddChars(text);
    }
    // The exact line list is the wait condition, so a wrong result shows up as a timeout with the
    // actual lines joined by bars.
    ASSERT_TRUE(PumpUntil([&] { return view.Lines() == c.lines; })) << view.Lines().join("|").toStdString();
    EXPECT_EQ(view.CursorColumn, c.column);
    EXPECT_EQ(view.toPlainText(), c.lines.join('\n'));
}

// A carriage return goes to column 0 and a backspace one column left, neither erasing; later
// characters overwrite. With "ab\bX" the cursor goes from 2 to 1, X replaces b, and the column
// ends at 2. A line feed alone keeps the column, so Z after "abcd\n" is padded with four spaces
// and ends at column 5.
INSTANTIATE_TEST_SUITE_P(
    Manager, TerminalCases,
    ::testing::Values(
        TerminalCase{
            "OldLinesDropOffTheTop", 3, {{true, "A"}, {true, "B"}, {true, "C"}, {true, "D"}}, {"B", "C", "D"}, 0},
        TerminalCase{"CarriageReturnOverwrites", 100, {{false, "abc\rX"}}, {"Xbc"}, 1},
        TerminalCase{"LineFeedKeepsTheColumn", 100, {{false, "abcd\nZ"}}, {"abcd", "    Z"}, 5},
        TerminalCase{"BackspaceAtColumnZero", 100, {{false, "\bq"}}, {"q"}, 1},
        TerminalCase{"BackspaceMovesWithoutErasing", 100, {{false, "ab\b"}}, {"ab"}, 1},
        TerminalCase{"BackspaceThenOverwrite", 100, {{false, "ab\bX"}}, {"aX"}, 2},
        TerminalCase{"CharactersAfterALineStartANewLine", 100, {{true, "L1"}, {false, "xy"}}, {"L1", "xy"}, 2},
        TerminalCase{"CrLfEndsAtAnEmptyLine", 100, {{false, "one\r\ntwo\r\n"}}, {"one", "two", ""}, 0}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

TEST(Terminal, LinesFromOtherThreadsAllArriveInOrderPerWriter) {
    TTerminal view;
    // Well above the 200 lines written, so none drop off the top and the count is exact.
    view.MaxLines = 1000;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&view, w] {
            for (int i = 0; i < 50; ++i) view.AddLine("w" + std::to_string(w) + "-" + std::to_string(i));
        });
    // Joining comes before any event is pumped, so AddLine must not wait for the GUI thread;
    // otherwise this would hang.
    for (auto& t : writers) t.join();
    ASSERT_TRUE(PumpUntil([&] { return view.Lines().size() == 200; })) << view.Lines().size();
    // Lines of different writers may interleave freely. Only the order within one writer is fixed,
    // so each prefix is followed with its own counter, which must reach 50.
    for (int w = 0; w < 4; ++w) {
        int next = 0;
        for (const QString& line : view.Lines())
            if (line.startsWith(QString("w%1-").arg(w))) {
                EXPECT_EQ(line, QString("w%1-%2").arg(w).arg(next));
                ++next;
            }
        EXPECT_EQ(next, 50);
    }
}

TEST(Terminal, KeysNeverChangeTheText) {
    TTerminal view;
    view.AddLine("keep me");
    ASSERT_TRUE(PumpUntil([&] { return view.Lines() == QStringList{"keep me"}; }));
    // A filled clipboard and a full selection give paste, cut and delete something to act on;
    // without them the keys could pass without effect.
    QApplication::clipboard()->setText("pasted");
    view.selectAll();
    for (const auto& [key, modifiers] :
         std::vector<std::pair<int, Qt::KeyboardModifiers>>{{Qt::Key_V, Qt::ControlModifier},
                                                            {Qt::Key_X, Qt::ControlModifier},
                                                            {Qt::Key_Delete, Qt::NoModifier},
                                                            {Qt::Key_Backspace, Qt::NoModifier},
                                                            {Qt::Key_A, Qt::NoModifier},
                                                            {Qt::Key_Return, Qt::ControlModifier}}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_A ? "a" : "");
        QApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(view.toPlainText(), "keep me");
    // Read-only still allows copying, and the clipboard must now hold the view's text rather than
    // "pasted".
    view.selectAll();
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "keep me");
}

TEST(Terminal, ClearedViewStartsAfresh) {
    TTerminal view;
    view.AddChars("abc\r\n");
    ASSERT_TRUE(PumpUntil([&] { return view.Lines() == QStringList{"abc", ""}; }));
    // Before clearing, the cursor stands on the empty second line; afterwards "z" must land on the
    // first line with nothing above it.
    view.ClearLines();
    view.AddChars("z");
    ASSERT_TRUE(PumpUntil([&] { return view.Lines() == QStringList{"z"}; })) << view.Lines().join("|").toStdString();
}

// The manager's logger: every text on the view as characters (lfAutoCR) and
// in the file; a file that cannot be opened shows its error as one line and
// keeps the texts coming.
TEST(ManagerLogger, WritesTheViewAndTheFile) {
    const std::string file = "/tmp/" + UniqueTestFileName("termlog", ".log");
    TMemIniFile& ini = ConfigIni();
    // The configuration is shared within the process, so keys left by other tests are erased
    // before the log file name is set, and that has to happen before LoadConfiguration reads it.
    for (const std::string& section : ini.ReadSections()) ini.EraseSection(section);
    ini.WriteString(SectionPrefix, "DBLog.FileName", file);
    TTerminal view;
    {
        // The module logs into the view, so it sits in an inner scope: the view outlives it, and
        // the file is read only after the module is gone.
        man::TMirroDataModule2 module(&view);
        module.LoadConfiguration(false, false);
        TMirrovan& m = module.Mirrovan();
        ASSERT_NE(m.DBLog, nullptr);
        // Both logs are one object here, which is why LogRepl and LogDB texts meet in the same
        // view and file.
        EXPECT_EQ(m.DBLog, m.ReplLog);
        std::thread other([&m] { m.LogRepl(0, "from a run thread"); });
        // Joined before the second text is logged, which fixes the order of the two lines checked
        // below.
        other.join();
        m.LogDB(3, "from the GUI thread");
        // Two texts give three lines, because each ends in CR LF and the last one leaves the
        // cursor on an empty line.
        ASSERT_TRUE(PumpUntil([&] { return view.Lines().size() == 3; })) << view.Lines().join("|").toStdString();
        // Only the end is compared, since a prefix closing with a parenthesis precedes each text.
        EXPECT_TRUE(view.Lines()[0].endsWith(")from a run thread")) << view.Lines()[0].toStdString();
        EXPECT_TRUE(view.Lines()[1].endsWith(")from the GUI thread"));
        EXPECT_EQ(view.Lines()[2], "");
    }
    std::string content;
    {
        FILE* f = fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
        fclose(f);
    }
    unlink(file.c_str());
    EXPECT_NE(content.find(")from a run thread\r\n"), std::string::npos);
    EXPECT_NE(content.find(")from the GUI thread\r\n"), std::string::npos);
}

TEST(ManagerLogger, UnopenableFileShowsItsErrorAndKeepsLogging) {
    TMemIniFile& ini = ConfigIni();
    for (const std::string& section : ini.ReadSections()) ini.EraseSection(section);
    // The directory does not exist, so opening the log file fails.
    ini.WriteString(SectionPrefix, "DBLog.FileName", "/nonexistent-dir/x/manager.log");
    TTerminal view;
    man::TMirroDataModule2 module(&view);
    module.LoadConfiguration(false, false);
    module.Mirrovan().LogDB(0, "first text");
    ASSERT_TRUE(PumpUntil([&] { return view.Lines().size() >= 2; }));
    // One error line (whole), then the text as characters.
    EXPECT_FALSE(view.Lines()[0].contains("first text"));
    EXPECT_FALSE(view.Lines()[0].isEmpty());
    EXPECT_TRUE(view.Lines()[1].endsWith(")first text")) << view.Lines().join("|").toStdString();
    module.Mirrovan().LogDB(0, "second text");
    // The second text is looked for on any line, so the test does not depend on how many lines
    // come before it.
    ASSERT_TRUE(PumpUntil([&] {
        for (const QString& line : view.Lines())
            if (line.endsWith(")second text")) return true;
        return false;
    })) << view.Lines().join("|").toStdString();
}

}  // namespace
}  // namespace mirro::test
