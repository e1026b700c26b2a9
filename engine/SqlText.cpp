/*
 * Small helpers that turn parameters, statement texts and column values into log text or variants.
 * LogParamItem puts a parameter line together and passes its value through EscapeLogValue, so that
 * quotes and line breaks in the value cannot break up the line.
 */
#include "engine/SqlText.h"

#include "base/Format.h"
#include "db/IBXSQLVar.h"

namespace mirro {

const char* ParamDirectionLetter(TParamType type) {
    switch (type) {
        case TParamType::Input:
            return "I";
        case TParamType::Output:
            return "O";
        case TParamType::InputOutput:
            return "I/O";
        case TParamType::Result:
            return "R";
        case TParamType::Unknown:
            break;
    }
    return "U";
}

std::string TrimLineEnds(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
    return std::string(text.substr(0, n));
}

std::string EscapeLogValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, byte 0xE4 would be -28 and pass for a control character; the cast
        // keeps it at 228.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32) {
            // A tab (9) becomes \x09.
            out += Format("\\x{:02X}", c);
        } else {
            if (c == '\'' || c == '\\') out += '\\';
            out += ch;
        }
    }
    return out;
}

std::string LogParamItem(const std::string& name, const TVariant& value, std::string_view direction) {
    // NULL stands without quotes, which tells it from the text 'NULL'.
    std::string v = value.IsNull() ? std::string("NULL") : "'" + EscapeLogValue(value.AsString()) + "'";
    if (direction.empty()) return Format("\"{}\"={}", name, v);
    return Format("\"{}\":{}={}", name, direction, v);
}

TVariant SQLVarToVariant(const TIBXSQLVAR& column) {
    if (column.IsBlob()) {
        // Null is tested before the text is read, so a null blob does not turn into an empty
        // string.
        if (column.IsNull()) return TVariant::Null();
        return TVariant::FromString(column.AsString());
    }
    return column.AsVariant();
}

}  // namespace mirro
