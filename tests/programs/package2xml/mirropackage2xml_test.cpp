// mirropackage2xml as a process: usage, exit codes, the outputs (standard
// output, export file, /SILENT with /O:), header levels, encoder layers and
// well-formed documents for any byte content.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/package/PackageXmlTestUtil.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using namespace test;

const std::string kHead = "Mirrovan Suite version 2.0 (Build 10.1)\r\nTool exporting offline package to XML\r\n\r\n";

const std::string kUsage =
    "Usage: mirropackage2xml <package> [/X:[<export>]] [/L:<level>] [/E:<par>=<val>] [/H] [/?]\r\n"
    "Description:\r\n"
    "  <package> package file name\r\n"
    "  <export>  write to export file instead to stdout, if not used use package.xml\r\n"
    "  <level>   0..no XML header output, 1{default}..no DOCTYPE, 2..complete header\r\n"
    "  <par>=<val> set environment parameter(s)\r\n"
    "\r\n"
    "WARNING:\r\n"
    "Long names containing spaces put as quoted parameter\r\n";

RunResult RunConverter(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string out = dir.File("stdout.txt");
    Process process(ProgramPath("mirropackage2xml"), args, out);
    const int code = process.Wait();
    return {code, ReadFile(out)};
}

// A file as the package parameter, relative to the working folder (an
// absolute path is accepted too, AbsolutePathsArePackageNames).
std::string Param(const std::string& path) { return std::filesystem::relative(path).string(); }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Whether an XML parser accepts the file as a well-formed document.
bool WellFormed(const std::string& file) {
    const std::string cmd =
        "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' '" + file + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// The sample data package as a file and the document it renders to with
// the default header level.
struct SampleFile {
    explicit SampleFile(const TempDir& dir, const std::string& name = "00001_s_00002_00003_0000000042")
        : path(dir.File(name)) {
        WriteFile(path, SampleSourcePackage());
    }
    std::string path;
    std::string xml = std::string(kXmlDeclaration) + kSampleSourceBody;
};

TEST(Mirropackage2xml, UsageForHelpSwitches) {
    TempDir dir;
    for (const char* sw : {"/H", "/?", "-h"}) {
        RunResult r = RunConverter({"some.pkg", sw}, dir);
        EXPECT_EQ(r.exitCode, 0) << sw;
        EXPECT_EQ(r.output, kHead + kUsage) << sw;
    }
}

TEST(Mirropackage2xml, FailuresPrintTheirMessage) {
    TempDir dir;
    RunResult none = RunConverter({}, dir);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.output, kHead + "Missing name of package\r\n");

    RunResult onlySwitches = RunConverter({"/L:0", "/X:"}, dir);
    EXPECT_EQ(onlySwitches.exitCode, 1);
    EXPECT_EQ(onlySwitches.output, kHead + "Missing name of package\r\n");

    const std::string missing = dir.File("nosuch");
    RunResult r = RunConverter({Param(missing)}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(StartsWith(r.output, kHead + "Cannot open file \"" + Param(missing) + "\". ")) << r.output;

    const std::string garbage = dir.File("garbage");
    WriteFile(garbage, "not a package at all");
    RunResult bad = RunConverter({Param(garbage)}, dir);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.output, kHead + "Bad offline package magic number\r\n");
}

TEST(Mirropackage2xml, PackageToStandardOutput) {
    TempDir dir;
    SampleFile sample(dir);
    RunResult r = RunConverter({Param(sample.path)}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + sample.xml);

    const std::string answer = dir.File("answer");
    WriteFile(answer, SampleTargetPackage());
    RunResult t = RunConverter({"/L:0", Param(answer)}, dir);
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_EQ(t.output, kHead + kSampleTargetBody);
}

// A package named by its absolute path is no switch, before or after the
// switches.
TEST(Mirropackage2xml, AbsolutePathsArePackageNames) {
    TempDir dir;
    SampleFile sample(dir, "p.mvg");
    ASSERT_EQ(sample.path.front(), '/');
    const std::string body = kSampleSourceBody;
    struct Case {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{sample.path}, kHead + sample.xml},
        {{"/L:0", sample.path}, kHead + body},
        {{sample.path, "/L:2"}, kHead + kXmlDeclaration + kXmlDoctype + body},
        {{"/I:" + dir.File("none.conf"), sample.path}, kHead + sample.xml},
    };
    for (const Case& c : cases) {
        RunResult r = RunConverter(c.args, dir);
        EXPECT_EQ(r.exitCode, 0) << c.args[0];
        EXPECT_EQ(r.output, c.output) << c.args[0];
    }
    // the export file is named after the package, in its folder
    std::remove(dir.File("p.xml").c_str());
    RunResult x = RunConverter({sample.path, "/X:"}, dir);
    EXPECT_EQ(x.exitCode, 0);
    EXPECT_EQ(x.output, kHead + "Exporting to \"" + dir.File("p.xml") + "\"\r\n");
    EXPECT_EQ(ReadFile(dir.File("p.xml")), sample.xml);

    const std::string missing = dir.File("nosuch/p.mvg");
    RunResult m = RunConverter({missing}, dir);
    EXPECT_EQ(m.exitCode, 1);
    EXPECT_TRUE(StartsWith(m.output, kHead + "Cannot open file \"" + missing + "\". ")) << m.output;
}

TEST(Mirropackage2xml, HeaderLevels) {
    TempDir dir;
    SampleFile sample(dir);
    const std::string decl = kXmlDeclaration, doctype = kXmlDoctype, body = kSampleSourceBody;
    struct Case {
        std::string level, header;
    } cases[] = {
        {"/L:0", ""},   {"/L:1", decl},   {"/L:2", decl + doctype}, {"/L:255", decl + doctype},
        {"/L:256", ""}, {"/L:257", decl}, {"/L:abc", decl},         {"/L:", decl},
        {"/l:0", ""},
    };
    for (const Case& c : cases) {
        RunResult r = RunConverter({Param(sample.path), c.level}, dir);
        EXPECT_EQ(r.exitCode, 0) << c.level;
        EXPECT_EQ(r.output, kHead + c.header + body) << c.level;
    }
}

TEST(Mirropackage2xml, ExportFiles) {
    TempDir dir;
    // shown: the export file as the program names it (from the package
    // parameter, or the switch's value)
    struct Case {
        std::string package, sw, file;
        bool fromPackage;
    } cases[] = {
        {"00001_s_00002_00003_0000000042", "/X:", "00001_s_00002_00003_0000000042.xml", true},
        {"p.mvg", "/X:", "p.xml", true},
        {"p.mvg", "/x:", "p.xml", true},
        {"p.mvg", "/X:" + dir.File("Out Put.txt"), "Out Put.txt", false},
    };
    for (const Case& c : cases) {
        SampleFile sample(dir, c.package);
        const std::string file = dir.File(c.file);
        WriteFile(file, "an older and longer export file than the new one" + std::string(5000, '.'));
        RunResult r = RunConverter({Param(sample.path), c.sw}, dir);
        EXPECT_EQ(r.exitCode, 0) << c.sw;
        const std::string shown = c.fromPackage ? Param(file) : file;
        EXPECT_EQ(r.output, kHead + "Exporting to \"" + shown + "\"\r\n") << c.sw;
        EXPECT_EQ(ReadFile(file), sample.xml) << c.sw;
        EXPECT_TRUE(WellFormed(file)) << c.sw;
    }
    // the line about the export file is printed under /SILENT too, and is
    // not copied to the /O: file
    SampleFile sample(dir, "q.mvg");
    const std::string copy = dir.File("copy.txt");
    RunResult r = RunConverter({Param(sample.path), "/X:", "/SILENT", "/O:" + copy}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "Exporting to \"" + Param(dir.File("q.xml")) + "\"\r\n");
    EXPECT_EQ(ReadFile(dir.File("q.xml")), sample.xml);
    EXPECT_EQ(ReadFile(copy), kHead);
}

TEST(Mirropackage2xml, SilentWritesOnlyTheCopyFile) {
    TempDir dir;
    SampleFile sample(dir);
    RunResult quiet = RunConverter({Param(sample.path), "/SILENT"}, dir);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.output, "");

    const std::string copy = dir.File("out.txt");
    WriteFile(copy, "before\r\n");
    RunResult r = RunConverter({Param(sample.path), "/SILENT", "/O:" + copy}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(ReadFile(copy), "before\r\n" + kHead + sample.xml);

    // without /SILENT the copy file gets the console lines, not the document
    const std::string copy2 = dir.File("out2.txt");
    RunResult loud = RunConverter({Param(sample.path), "/O:" + copy2}, dir);
    EXPECT_EQ(loud.output, kHead + sample.xml);
    EXPECT_EQ(ReadFile(copy2), kHead);
}

TEST(Mirropackage2xml, FailedConversionLeavesTheExportFile) {
    TempDir dir;
    std::string package = SampleSourcePackage();
    package[120] = static_cast<char>(package[120] ^ 1);
    const std::string path = dir.File("p.mvg");
    WriteFile(path, package);
    WriteFile(dir.File("p.xml"), "previous export");
    RunResult r = RunConverter({Param(path), "/X:"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, kHead + "Stream corrupted, bad CRC\r\n");
    EXPECT_EQ(ReadFile(dir.File("p.xml")), "previous export");

    // nor is one created
    std::remove(dir.File("p.xml").c_str());
    EXPECT_EQ(RunConverter({Param(path), "/X:"}, dir).exitCode, 1);
    EXPECT_FALSE(std::ifstream(dir.File("p.xml")).good());

    // an export file that cannot be created
    SampleFile sample(dir);
    const std::string unwritable = dir.File("no/such/folder/x.xml");
    RunResult w = RunConverter({Param(sample.path), "/X:" + unwritable}, dir);
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_TRUE(StartsWith(
        w.output, kHead + "Exporting to \"" + unwritable + "\"\r\nCannot create file \"" + unwritable + "\". "))
        << w.output;
}

// A package whose names and values hold every byte value renders to a
// document that an XML parser accepts.
TEST(Mirropackage2xml, AnyBytesGiveWellFormedXml) {
    TempDir dir;
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    PackageBuilder b('S');
    TStream& s = b.Stream();
    WriteRelationBlock(s, {1, "R\x01<&\"\xFF", {{1, "K\x02\xE9"}, {3, "B"}, {3, "C"}}});
    TRecordBlock r;
    r.RelationId = 1;
    r.SeqId = 1;
    r.ReplType = 'U';
    r.Separator = '\x05';
    r.Flags = kRecordHasRowData | kRecordUtf8;
    r.OldKey = all.substr(1, 4) + all.substr(6);  // without the separator
    WriteRecordBlock(s, r);
    WriteValueList(s, {{1, TVariant::FromString("x")},
                       {15, TVariant::FromString(all)},
                       {1, TVariant::FromString("\xED\xA0\x80\xEF\xBF\xBF\xC0\xAF]]>")}});
    const std::string path = dir.File("bytes.mvg");
    WriteFile(path, b.Finish());
    const std::string xml = dir.File("bytes.xml");
    RunResult run = RunConverter({Param(path), "/X:" + xml, "/L:2"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(WellFormed(xml)) << ReadFile(xml);
    // the checker rejects what XML cannot carry: a character reference to byte 1, and bytes that are no UTF-8
    const std::string broken = dir.File("broken.xml");
    WriteFile(broken, "<a>&#x01;</a>");
    EXPECT_FALSE(WellFormed(broken));
    WriteFile(broken, "<a>\xFF</a>");
    EXPECT_FALSE(WellFormed(broken));
}

// An encoder wrapper: the 29-byte header and the package XOR 0x5A, undone
// by the test encoder "testxor" found through the loader's search path.
std::string Wrapped(const std::string& encoder, const std::string& package) {
    auto shortText = [](const std::string& t) {
        return static_cast<char>(t.size()) + t + std::string(10 - t.size(), '\0');
    };
    std::string out = std::string("MVPK\x01\x01\x01", 7) + shortText(encoder) + shortText("");
    for (char c : package) out += static_cast<char>(c ^ 0x5A);
    return out;
}

TEST(Mirropackage2xml, EncoderLayersAreUndone) {
    TempDir dir;
    const std::string build = ProgramPath("").substr(0, ProgramPath("").size() - std::string("/bin/").size());
    const std::string plugins = build + "/testlib";
    if (!std::ifstream(plugins + "/enc_testxor.so").good()) GTEST_SKIP() << "no test encoder in " << plugins;
    ::setenv("LD_LIBRARY_PATH", plugins.c_str(), 1);

    const std::string twice = dir.File("twice");
    WriteFile(twice, Wrapped("testxor", Wrapped("testxor", SampleSourcePackage())));
    RunResult r = RunConverter({Param(twice)}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kHead + kXmlDeclaration + kSampleSourceBody);

    const std::string unknown = dir.File("unknown");
    WriteFile(unknown, Wrapped("nosuchenc", SampleSourcePackage()));
    RunResult u = RunConverter({Param(unknown)}, dir);
    EXPECT_EQ(u.exitCode, 1);
    EXPECT_EQ(u.output, kHead + "Cannot load encoder library \"nosuchenc\"\r\n");

    // a layer whose content is no package
    const std::string inner = dir.File("inner");
    WriteFile(inner, Wrapped("testxor", "plain garbage, no package"));
    RunResult g = RunConverter({Param(inner)}, dir);
    EXPECT_EQ(g.exitCode, 1);
    EXPECT_EQ(g.output, kHead + "Bad offline package magic number\r\n");
}

}  // namespace
}  // namespace mirro
