// The handle core's parameter lookup and package file naming, linked directly.
#include <gtest/gtest.h>

#include <string>

#include "plugins/transfer/core/PackageFiles.h"
#include "plugins/transfer/core/TransferError.h"
#include "plugins/transfer/core/TransferParams.h"

namespace mirro::transfer {
namespace {

// A CR LF pair is one break, while LF CR is two, so "\n\r" yields two empty lines. A break at the
// very end adds no further line, and null or empty text gives no lines at all.
TEST(TransferParamsTest, SplitsAtCrLfAndCrLf) {
    EXPECT_EQ(SplitParamLines("a=1\rb=2\nc=3\r\nd=4"), (TParamLines{"a=1", "b=2", "c=3", "d=4"}));
    EXPECT_EQ(SplitParamLines("a=1\n\nb=2\r\n"), (TParamLines{"a=1", "", "b=2"}));
    EXPECT_EQ(SplitParamLines("\n\r"), (TParamLines{"", ""}));
    EXPECT_TRUE(SplitParamLines(nullptr).empty());
    EXPECT_TRUE(SplitParamLines("").empty());
}

// The lookup tries the key with the direction appended, then the plain key, then the default, and
// an empty value counts as missing at each step. With direction 0, "ftp.host.0=" is empty, so
// "ftp.host=x" supplies x. Direction -1 skips the first step.
TEST(TransferParamsTest, ReadParamLookup) {
    const struct {
        const char* Case;
        const char* Text;
        int Direction;
        std::string Expected;
    } cases[] = {
        {"value untrimmed, after the first =", "ftp.Host= a=b \n", 0, " a=b "},
        {"case-insensitive name", "FTP.HOST=x", 0, "x"},
        {"first match wins", "ftp.host=x\nftp.host=y", 0, "x"},
        {"per direction", "ftp.host=x\nftp.host.1=y", 1, "y"},
        {"other direction", "ftp.host=x\nftp.host.1=y", 0, "x"},
        {"no direction lookup", "ftp.host=x\nftp.host.0=y", -1, "x"},
        {"empty per-direction value", "ftp.host.0=\nftp.host=x", 0, "x"},
        {"empty plain value gives the default", "ftp.host=", 0, "dflt"},
        {"missing gives the default", "ftp.port=1", 0, "dflt"},
        {"blank before = is part of the name", "ftp.host =x", 0, "dflt"},
        {"blank after the name in a direction key", "ftp.host.0 =y\nftp.host=x", 0, "x"},
        {"line without =", "ftp.host", 0, "dflt"},
        {"prefix is required", "host=x", 0, "dflt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadParam(SplitParamLines(c.Text), "ftp.", "Host", "dflt", c.Direction), c.Expected) << c.Case;
    }
}

TEST(PackageFilesTest, FileNamesAndPatterns) {
    // The prefix length includes the trailing underscore.
    EXPECT_EQ(PackageFilePrefix.size(), 24u);
    EXPECT_EQ(PackageFileExtension.size(), 4u);
    EXPECT_EQ(PackageFileName("00001_s_00002_00003_0000000042"),
              "mirrovanoutboundbundles_00001_s_00002_00003_0000000042.mvg");
    const std::string pattern = PackageListingPattern("00001_s_");
    EXPECT_EQ(pattern, "mirrovanoutboundbundles_00001_s_*.mvg");
    EXPECT_TRUE(MatchesPattern(pattern, PackageFileName("00001_s_00002")));
    EXPECT_FALSE(MatchesPattern(pattern, PackageFileName("00001_t_00002")));
    // The pattern must cover the whole name, so anything after the extension rules a file out.
    EXPECT_FALSE(MatchesPattern(pattern, PackageFileName("00001_s_00002") + ".bak"));

    // Two calls for one file must give different names, so that two uploads of a package do not
    // write to the same temporary file.
    const std::string file = PackageFileName("00001_s_00002");
    const std::string temp1 = TemporaryFileName(file);
    const std::string temp2 = TemporaryFileName(file);
    EXPECT_NE(temp1, temp2);
    EXPECT_EQ(temp1.rfind(file, 0), 0u);
    EXPECT_FALSE(MatchesPattern(PackageListingPattern(""), temp1)) << "no listing sees a file in flight";
}

TEST(PackageFilesTest, OnlyPlainNamesPass) {
    // An empty name and single dots pass.
    for (const char* good : {"", "00001_s_00002_00003_0000000042", "a.b", "Name-1"}) {
        EXPECT_NO_THROW(CheckPackageName(good)) << good;
    }
    // Slashes, backslashes, control characters and a double dot are refused in names and masks
    // alike, even where the double dot only ends the name, as in "x..".
    for (const char* bad : {"a/b", "/abs", "..", "../x", "x..", "a\\b", "a\nb", "a\rb", "tab\tx", "del\x7f"}) {
        EXPECT_THROW(CheckPackageName(bad), ETransferError) << bad;
        EXPECT_THROW(CheckPackageMask(bad), ETransferError) << bad;
    }
    // EXPECT_THROW does not look at the message, hence the try block; FAIL covers the case where
    // nothing is thrown.
    try {
        CheckPackageName("../x");
        FAIL();
    } catch (const ETransferError& error) {
        EXPECT_STREQ(error.what(), "Invalid package name \"../x\"");
    }
}

}  // namespace
}  // namespace mirro::transfer
