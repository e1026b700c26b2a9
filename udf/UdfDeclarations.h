#pragma once
// The SQL declarations of the functions of mirro_udf.so, in the order in which
// the system objects declare them. Header only: code that declares the
// functions in a database includes this without linking the library.
//
// Each function is declared under the object prefix + the entry name in upper
// case (UdfObjectWord), written the way the connection's dialect quotes names:
//   DECLARE EXTERNAL FUNCTION {quoted name} {declaration}
//     ENTRY_POINT '{entry}' MODULE_NAME 'mirro_udf'
// (on one line). The string parameters and results are CSTRING(32765)
// CHARACTER SET NONE, long enough for any CHAR or VARCHAR value a table can
// hold, in any database character set.
#include <array>
#include <string>
#include <string_view>

namespace mirro::udf {

struct UdfDeclaration {
    std::string_view entry;        // entry point name in the library, e.g. "NowUTC"
    std::string_view declaration;  // text between the function name and ENTRY_POINT
};

// Module name under which the server finds the library in its UDF directory.
inline constexpr std::string_view kUdfModuleName = "mirro_udf";

// Object kind word that follows DECLARE in the declaration statement.
inline constexpr std::string_view kUdfObjectKind = "EXTERNAL FUNCTION";

inline constexpr std::array<UdfDeclaration, 18> kUdfDeclarations{{
    {"NowUTC", "returns TimeStamp free_it"},
    {"Cmp_Blobs", "blob,blob returns integer by value"},
    {"Integer_To_Blob", "integer,blob returns parameter 2"},
    {"Double_To_Blob", "double precision,blob returns parameter 2"},
    {"TimeStamp_To_Blob", "timestamp,blob returns parameter 2"},
    {"String_To_Blob", "CSTRING(32765) CHARACTER SET NONE,blob returns parameter 2"},
    {"Blob_To_Integer", "blob returns integer by value"},
    {"Blob_To_Double", "blob returns double precision by value"},
    {"Blob_To_TimeStamp", "blob returns TimeStamp free_it"},
    {"Blob_To_String", "blob returns CSTRING(32765) CHARACTER SET NONE free_it"},
    {"Blob_Length", "blob returns integer by value"},
    {"Concat_Blobs", "blob,blob,blob returns parameter 3"},
    {"Memo_Line_Count", "blob returns integer by value"},
    {"Memo_Get_Line", "blob,integer returns CSTRING(32765) CHARACTER SET NONE free_it"},
    {"Bit_And", "integer,integer returns integer by value"},
    {"Bit_Or", "integer,integer returns integer by value"},
    {"Bit_Xor", "integer,integer returns integer by value"},
    {"Bit_Not", "integer returns integer by value"},
}};

// The entry name in upper case ("NowUTC" -> "NOWUTC"); the object name is the
// prefix followed by this word.
inline std::string UdfObjectWord(std::string_view entry) {
    std::string word(entry);
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return word;
}

// The body that follows the quoted name: "{declaration} ENTRY_POINT '{entry}'
// MODULE_NAME 'mirro_udf'".
inline std::string UdfDeclarationBody(const UdfDeclaration& udf) {
    std::string body(udf.declaration);
    body += " ENTRY_POINT '";
    body += udf.entry;
    body += "' MODULE_NAME '";
    body += kUdfModuleName;
    body += "'";
    return body;
}

// The whole statement for a name already written the way the dialect quotes
// it (e.g. "\"REPL$NOWUTC\"" in dialect 3, "REPL$NOWUTC" in dialect 1).
inline std::string DeclareExternalFunction(std::string_view quotedName, const UdfDeclaration& udf) {
    std::string statement = "DECLARE ";
    statement += kUdfObjectKind;
    statement += " ";
    statement += quotedName;
    statement += " ";
    statement += UdfDeclarationBody(udf);
    return statement;
}

// The declaration of an entry point by its name; nullptr for an unknown name.
inline constexpr const UdfDeclaration* FindUdfDeclaration(std::string_view entry) {
    for (const UdfDeclaration& udf : kUdfDeclarations)
        if (udf.entry == entry) return &udf;
    return nullptr;
}

}  // namespace mirro::udf
