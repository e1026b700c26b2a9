#pragma once
// Blob comments of SQL scripts: the content of a blob or memo column written
// after the statement that changed its row, inside a comment that names the
// table, the column and the row:
//   "/* BLOB_BIN:" or "/* BLOB_TXT:" + table + "." + column + " " + key + CR LF
//   body + "*/" + CR LF + CR LF
// Blob body: upper-case hexadecimal, CR LF after every 80 digits (none after
// the last). Memo body: every backslash doubled, then every "*/" written as
// "*\_/". An empty value gives no comment. The snapshot player reads them back
// with CommentToBlob. The key condition ends at the head's line break and the
// comment at the first "*/": the writers give it with literals of
// SQLStringLiteral (EngineText.h), which hold neither.
#include <string>

namespace mirro {

// The comment of one value (empty for an empty value); asHex for a blob,
// false for a memo.
std::string BlobToCommentText(const std::string& tableName, const std::string& fieldName,
                              const std::string& keyCondition, bool asHex, const std::string& value);

// The inverse. comment is the text between "/*" and "*/" with the blanks and
// line breaks before it trimmed, starting with the kind word, and otherwise as
// written: a memo's value is everything after the key line, trailing blanks
// and line breaks included (a blob's hexadecimal digits are read without
// blanks and line breaks around them). A blob body that is not an even number
// of hexadecimal digits raises EConvertError naming the first wrong
// character or the count. A text that is no blob comment gives whatever the
// cutting steps find.
void CommentToBlobParts(const std::string& comment, std::string& tableName, std::string& fieldName,
                        std::string& keyCondition, std::string& value);

// Cutting steps of CommentToBlobParts. CutIdentToken: trims the start of the
// text (its end is left as it is), drops leading blanks and "."; a token in
// double quotes runs to the next double quote that is not doubled (quotes
// kept, so "My""T" is one token) and is removed with the character after it;
// otherwise
// the token runs to the first "." or blank (or the end) and is removed with
// that separator. CutLine: the text up to the first CR (or the end), removed
// with the CR and a LF that follows.
void CutIdentToken(std::string& text, std::string& token);
void CutLine(std::string& text, std::string& line);

}  // namespace mirro
