// Texts and elements of the package XML rendering.
#include "engine/package/PackageXml.h"

#include <clocale>
#include <cmath>

#include "base/DateTime.h"
#include "base/Format.h"
#include "engine/Mirrovan.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/sync/SyncLogText.h"

namespace mirro {

namespace {

constexpr char kLineEnd[] = "\r\n";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at text[i] (a lead byte of 128 or more)
// whose character XML allows; 0 when there is none.
size_t XmlUtf8Length(std::string_view text, size_t i) {
    // Does no bounds check itself; each use relies on the test of left that comes before it in the
    // same condition.
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const size_t left = text.size() - i;
    const unsigned char c = at(0);
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && IsContinuation(at(1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !IsContinuation(at(1)) || !IsContinuation(at(2))) return 0;
        // A three-byte form must reach U+0800, and after E0 that takes a second byte of at least
        // A0.
        if (c == 0xE0 && at(1) < 0xA0) return 0;                    // overlong
        if (c == 0xED && at(1) >= 0xA0) return 0;                   // surrogates
        if (c == 0xEF && at(1) == 0xBF && at(2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !IsContinuation(at(1)) || !IsContinuation(at(2)) || !IsContinuation(at(3))) return 0;
        if (c == 0xF0 && at(1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && at(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// Gives at most 15 significant digits and the decimal point of the process's C locale: where that
// is a comma, 1.5 comes out as "1,5". Not-a-number and infinity are handled first because they
// have no digits to format.
std::string FloatText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    std::string text = FormatGeneralFloat(value, 15);
    const std::lconv* conv = std::localeconv();
    const std::string point =
        conv != nullptr && conv->decimal_point != nullptr && *conv->decimal_point ? conv->decimal_point : ".";
    const size_t dot = text.find('.');
    if (dot != std::string::npos && point != ".") text.replace(dot, 1, point);
    return text;
}

}  // namespace

// Makes any byte string fit for both element content and a quoted attribute value. The result is
// always valid UTF-8, but it is not reversible for every input, since stray bytes and control
// characters are replaced by other characters.
std::string XmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t n = XmlUtf8Length(text, i);
            if (n > 0) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                // A byte outside any valid sequence is taken as the Latin-1 character of that
                // number: 0xE9 becomes C3 A9, which is U+00E9. Only this byte is consumed, so
                // valid text after it is kept.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
                ++i;
            }
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
            case '\n':
            case '\r':
                // Written as references such as &#x0A; because an XML parser turns literal tabs
                // and line ends in attribute values into spaces.
                out += Format("&#x{:02X};", c);
                break;
            default:
                // XML 1.0 forbids the other control characters even as references, so each is
                // shown by its symbol from U+2400 on: 0x01 becomes E2 90 81, U+2401.
                if (c < 32) {
                    out += '\xE2';
                    out += '\x90';
                    out += static_cast<char>(0x80 + c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out;
}

std::string XmlStampText(const TBcdStamp& stamp) {
    // In this format nn is the minute, as mm is the month. Milliseconds are left out, and the
    // quotes keep the separators literal.
    return FormatDateTime("yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss", DecodeBcdStamp(stamp));
}

// The result is already escaped where needed and goes into an element as it stands; escaping it
// again would double the ampersands. A NULL and an empty string both give empty text, and only the
// datatype word tells them apart.
std::string XmlValueText(const TPackageValue& value) {
    switch (value.Letter) {
        case kValueAbsent:
        case kValueNull:
            return "";
        case kValueDate:
        case kValueTime:
        case kValueDateTime:
            // One format serves all three letters, so a date shows midnight and a time shows the
            // date of day 0.
            return FormatDateTime("yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss", value.Value.AsDateTime());
        case kValueString:
        case kValueMemo:
        case kValueBcd:
        case kValueBinary:
            return XmlText(value.Value.AsString());
        case kValueInteger:
        case kValueLargeInt:
            return Format("{}", value.Value.AsInt64());
        case kValueFloat:
            return FloatText(value.Value.AsDouble());
        case kValueBool:
            return value.Value.AsBool() ? "True" : "False";
        default:
            RaiseBadPackage();
    }
}

std::string XmlDataTypeWord(char letter) {
    switch (letter) {
        case kValueBool:
            return "byte";
        case kValueString:
        case kValueBcd:
            return "string";
        case kValueDate:
            return "date";
        case kValueFloat:
            return "float";
        case kValueInteger:
            return "integer";
        case kValueLargeInt:
            return "int64";
        case kValueMemo:
            return "memo";
        case kValueNull:
            return "null";
        case kValueBinary:
            return "binary";
        case kValueDateTime:
            return "datetime";
        case kValueTime:
            return "time";
        default:
            RaiseBadPackage();
    }
}

std::string XmlValueElementOf(const std::string& fieldName, const TPackageValue& value) {
    // An absent value gets no element at all, unlike a NULL, which gets one of datatype "null".
    // The test must come first, because XmlDataTypeWord raises for the absent letter.
    if (value.IsAbsent()) return "";
    return TMirrovan::XmlElement("value", {"fieldname", "datatype", "fieldtype"},
                                 {XmlText(fieldName), XmlDataTypeWord(value.Letter), Format("{}", value.FieldType)},
                                 false, XmlValueText(value));
}

// Each byte holds two BCD digits: 0x0213 gives "2.13". The lower part is not padded, so 0x0205
// gives "2.5".
std::string VersionText(uint16_t version) {
    return Format("{}.{}", BcdToByte(static_cast<uint8_t>(version >> 8)), BcdToByte(static_cast<uint8_t>(version)));
}

// Level 0 gives nothing, level 1 the XML declaration alone, and any other level adds the DOCTYPE
// line.
std::string TMirrovanReplication::XmlHeader(const std::string& name, const std::string& systemId, uint8_t level) {
    if (level == 0) return "";
    std::string header = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + kLineEnd;
    if (level != 1) header += "<!DOCTYPE " + name + " SYSTEM \"" + systemId + "\">" + kLineEnd;
    return header;
}

// Names, attribute values and content are inserted unescaped, so callers must pass texts through
// XmlText first. Content may itself be finished elements, as in XmlConflict.
std::string TMirrovanReplication::XmlElement(const std::string& name, const TStringOpenArray& attrNames,
                                             const TStringOpenArray& attrValues, bool lineBreak,
                                             const std::string& content) {
    std::string element = "<" + name;
    for (size_t i = 0; i < attrNames.size(); ++i) {
        // An empty name drops its attribute, yet the index still advances, so the later names keep
        // their own values. A name without a value gets an empty one.
        if (attrNames[i].empty()) continue;
        element += " " + attrNames[i] + "=\"" + (i < attrValues.size() ? attrValues[i] : std::string()) + "\"";
    }
    // Empty content gives the short form "<name/>", and lineBreak then has no effect.
    if (content.empty()) return element + "/>" + kLineEnd;
    element += ">";
    if (lineBreak) element += kLineEnd;
    return element + content + "</" + name + ">" + kLineEnd;
}

// Moves the stream past the value, also when the value is absent and the result is empty.
std::string TMirrovanReplication::XmlValueElement(TStream& stream, const std::string& fieldName, bool utf8) {
    return XmlValueElementOf(fieldName, ReadPackageValue(stream, utf8));
}

std::string TMirrovanReplication::XmlConflict(TStream& stream) {
    static const char* const kViolations[] = {"unknown", "primary_key", "record", "field"};
    const TConflictRecord record = ReadConflictRecord(stream);
    // Kind indexes kViolations below, so this test must come before that use, and a new kind needs
    // its word in the array.
    if (record.Kind > kConflictMaxKind) RaiseBadPackage();
    std::string source, target;
    // Each field feeds both sides, but a side whose value is absent gets no element, so the two
    // lists can differ in length.
    for (const TConflictField& field : record.Fields) {
        source += XmlValueElementOf(field.SourceName, field.SourceValue);
        target += XmlValueElementOf(field.TargetName, field.TargetValue);
    }
    const std::string content = XmlElement("sourcerecord", {}, {}, true, source) +
                                XmlElement("targetrecord", {"relationname"}, {XmlText(record.TableName)}, true, target);
    return XmlElement("conflict", {"violation", "stamp", "tgtdbid"},
                      {kViolations[record.Kind], XmlStampText(record.Stamp), Format("{}", record.DBId)}, true, content);
}

}  // namespace mirro
