// The declaration table: order, texts and the statements built from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "udf/UdfDeclarations.h"

namespace mirro::udf {
namespace {

TEST(UdfDeclarations, EntriesInDeclarationOrder) {
    // Compared as a whole, so a missing, extra, renamed or moved entry in kUdfDeclarations fails
    // the test.
    const std::vector<std::string> order = {
        "NowUTC",         "Cmp_Blobs",       "Integer_To_Blob", "Double_To_Blob",    "TimeStamp_To_Blob",
        "String_To_Blob", "Blob_To_Integer", "Blob_To_Double",  "Blob_To_TimeStamp", "Blob_To_String",
        "Blob_Length",    "Concat_Blobs",    "Memo_Line_Count", "Memo_Get_Line",     "Bit_And",
        "Bit_Or",         "Bit_Xor",         "Bit_Not"};
    std::vector<std::string> entries;
    for (const UdfDeclaration& udf : kUdfDeclarations) entries.emplace_back(udf.entry);
    EXPECT_EQ(entries, order);
}

TEST(UdfDeclarations, StatementsCarryNameDeclarationEntryAndModule) {
    struct Case {
        // quotedName enters the statement exactly as given: the caller supplies any quotes, and a
        // bare name such as B stays bare.
        std::string entry, quotedName, statement;
    };
    // The rows cover different shapes of declaration: no arguments, a result returned through the
    // last blob parameter (2 or 3), and strings returned with free_it.
    const Case cases[] = {
        {"NowUTC", "\"REPL$NOWUTC\"",
         "DECLARE EXTERNAL FUNCTION \"REPL$NOWUTC\" returns TimeStamp free_it ENTRY_POINT 'NowUTC' "
         "MODULE_NAME 'mirro_udf'"},
        {"Concat_Blobs", "REPL$CONCAT_BLOBS",
         "DECLARE EXTERNAL FUNCTION REPL$CONCAT_BLOBS blob,blob,blob returns parameter 3 ENTRY_POINT "
         "'Concat_Blobs' MODULE_NAME 'mirro_udf'"},
        {"String_To_Blob", "\"X$STRING_TO_BLOB\"",
         "DECLARE EXTERNAL FUNCTION \"X$STRING_TO_BLOB\" CSTRING(32765) CHARACTER SET NONE,blob returns "
         "parameter 2 ENTRY_POINT 'String_To_Blob' MODULE_NAME 'mirro_udf'"},
        {"Blob_To_String", "B",
         "DECLARE EXTERNAL FUNCTION B blob returns CSTRING(32765) CHARACTER SET NONE free_it ENTRY_POINT "
         "'Blob_To_String' MODULE_NAME 'mirro_udf'"},
        {"Memo_Get_Line", "M",
         "DECLARE EXTERNAL FUNCTION M blob,integer returns CSTRING(32765) CHARACTER SET NONE free_it "
         "ENTRY_POINT 'Memo_Get_Line' MODULE_NAME 'mirro_udf'"},
    };
    for (const Case& c : cases) {
        const UdfDeclaration* udf = FindUdfDeclaration(c.entry);
        // Fatal on purpose, because the lines below dereference udf.
        ASSERT_NE(udf, nullptr) << c.entry;
        EXPECT_EQ(DeclareExternalFunction(c.quotedName, *udf), c.statement);
        // Assembling the statement from kind, name and body must give the same text, which keeps
        // both routes in step.
        EXPECT_EQ("DECLARE " + std::string(kUdfObjectKind) + " " + c.quotedName + " " + UdfDeclarationBody(*udf),
                  c.statement);
    }
    // Lookup is case-sensitive: the entry is spelled NowUTC.
    EXPECT_EQ(FindUdfDeclaration("nowutc"), nullptr);
}

TEST(UdfDeclarations, ObjectWordIsTheEntryInUpperCase) {
    // Only the letter case changes. Underscores stay and inner capitals add none, so
    // TimeStamp_To_Blob does not become TIME_STAMP_TO_BLOB.
    EXPECT_EQ(UdfObjectWord("NowUTC"), "NOWUTC");
    EXPECT_EQ(UdfObjectWord("Memo_Get_Line"), "MEMO_GET_LINE");
    EXPECT_EQ(UdfObjectWord("TimeStamp_To_Blob"), "TIMESTAMP_TO_BLOB");
}

}  // namespace
}  // namespace mirro::udf
