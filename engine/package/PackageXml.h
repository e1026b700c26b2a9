#pragma once
// The XML rendering of an offline package (TMirrovan::PackageToXml and its
// helpers in Mirrovan.h; code in PackageXml.cpp, PackageXmlExport.cpp and
// PackageXmlDecode.cpp).
//
// Document layout: every element on a line of its own, none indented, lines
// ended by CR LF. An element with content is its start tag, optionally a line
// break, the content and the end tag; one without content is an empty-element
// tag ("<name a=\"v\"/>"). Attributes are written in the order given, each as
// a blank, the name, "=\"", the value, "\"".
//
//   package (version, schemaid, transferid, status, srcdbid, tgtdbid, groupid, stamp[,
//            prevtransferid: a data package that names its predecessor])
//     data packages:   log > record (relationid, relationname, seqid, reptype, stamp)
//                              > values (type, state) > value (fieldname, datatype[, fieldtype])
//                      acknowledges2 > acknowledge2 (transferid, transferidack, stampsent, stamprec, stampproc)
//                      resends > resend (transferid, transferidack, stamprec, stampproc)
//     answer packages: acknowledges1 > acknowledge1 (transferidack, stamprec, stampproc)
//                              > seqid (seqid, action) > reason, conflict (violation, stamp, tgtdbid)
//                              > sourcerecord, targetrecord (relationname) > value
//                      acknowledges3 > acknowledge3 (transferidack, stampsent)
//                      resends
//   Group elements appear only when they have content.
//
// Texts (values, names, key parts, error texts) are escaped by XmlText so
// that the document is well-formed XML in UTF-8 whatever bytes they hold.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Streams.h"
#include "engine/package/PackageStamp.h"
#include "engine/package/PackageValues.h"

namespace mirro {

class TMirrovan;

inline constexpr char kXmlDocumentName[] = "package";
inline constexpr char kXmlSystemId[] = "offpackage.dtd";

// A text as XML character data or attribute value:
//   "&" -> "&amp;", ">" -> "&gt;", "<" -> "&lt;", "\"" -> "&quot;";
//   tab, line feed, carriage return -> "&#x09;", "&#x0A;", "&#x0D;";
//   the other bytes below 32, which XML cannot carry in any form, -> the
//     control picture U+2400 + byte (U+2401 for byte 1);
//   valid UTF-8 sequences of characters XML allows are copied unchanged;
//   every other byte of 128 or more (not UTF-8, surrogates, U+FFFE, U+FFFF)
//     is taken as the Latin-1 character of that code and written in UTF-8.
std::string XmlText(std::string_view text);

// "yyyy-mm-ddThh:nn:ss" of a stamp (no fraction; a time-only stamp and nine
// zero bytes show the date 1899-12-30).
std::string XmlStampText(const TBcdStamp& stamp);

// The content text of a value: empty for no value and SQL NULL; dates, times
// and date-times as XmlStampText; 'C', 'M', 'H', 'O' through XmlText; 'I' and
// 'J' as exact decimal integers; 'F' with up to 15 significant digits in the
// general number format and the decimal separator of the C locale
// (localeconv); 'B' "True" or "False".
std::string XmlValueText(const TPackageValue& value);

// The datatype word of a value letter ('B' "byte", 'C'/'H' "string", 'D'
// "date", 'F' "float", 'I' "integer", 'J' "int64", 'M' "memo", 'N' "null",
// 'O' "binary", 'S' "datetime", 'T' "time"); another letter raises
// "Bad package".
std::string XmlDataTypeWord(char letter);

// The value element of a typed value (fieldname, datatype, fieldtype); empty
// for a value with the letter ' ' (no value).
std::string XmlValueElementOf(const std::string& fieldName, const TPackageValue& value);

// "%d.%d" of a version word read as two BCD bytes (0x0101 gives "1.1").
std::string VersionText(uint16_t version);

// Undoes the encoder wrappers of the package that fills stream (from its
// start): each layer's encoder "enc_" + name + ".so" is loaded, asked to
// decode (EncProcess with Encode 0) and unloaded again. Returns the plain
// package positioned at 0, or null when stream itself is plain (then
// positioned at 0). Logs "Decoding: <name>/<params>" on DBLog channel 0 per
// layer. Errors (EMirrovanError code 1): "Bad offline package magic number",
// "Cannot load encoder library "<name>"", "Encoder error: "<name>":
// "<text>"", "Too many encoder layers" (above kMaxEncoderLayers), and the
// wrapper header's "Bad package".
// Unlike the offline runs, no target configuration limits which encoders may
// be named: the converter works on a package file alone.
std::unique_ptr<TStream> UnwrapPackageLayers(TMirrovan& replicator, TStream& stream);

}  // namespace mirro
