#pragma once
// Reading SQL scripts for the snapshot player (TMirrovan::RunScript) and the
// connection to the database a script is played into.
//
// TScriptReader cuts a script into statements and the comments that stand
// between statements, one character at a time:
//   - outside comments, a LF right after a CR, a CR right after a LF and
//     every character below 32 other than CR and LF (tabs included) are
//     dropped, and the previous character then counts as none; a line break
//     thus stays as one character;
//   - "/*" outside quotes starts a comment, "*/" ends it; a comment inside a
//     statement is dropped from the statement's text; a comment outside a
//     statement is handed out with its text between the markers exactly as
//     written (line breaks, tabs and control characters kept, so that the
//     contents of a blob comment come back unchanged);
//   - a CR or LF ends both quote states; a single quote outside a
//     double-quoted part toggles the single-quote state, a double quote
//     outside a single-quoted part the double-quote state;
//   - a character above the blank starts a statement; ";" outside quotes and
//     comments ends it, and so does the stream's last character; the text
//     handed out is the statement's text followed by that character;
//   - a ";" while no statement is in progress is an empty statement and is
//     passed over;
//   - a stream that ends with a statement still in progress outside quotes and
//     comments (e.g. after a trailing line break) hands that statement out as
//     it stands; one that ends inside quotes or a comment hands out nothing.
// Each item carries the line of the script it begins on (from 1; a CR, a LF
// and a CR LF or LF CR pair each end a line).
// The reader buffers the stream; the stream is read from its position on.
#include <cstdint>
#include <string>
#include <vector>

namespace mirro {

class TStream;
class TIBDatabase;
class TMirrovan;

struct TScriptItem {
    enum class TKind { Statement, Comment };
    TKind Kind = TKind::Statement;
    std::string Text;
    int Line = 0;  // where the statement's first character or the comment's "/*" stands
};

class TScriptReader {
public:
    explicit TScriptReader(TStream& stream);

    // The next statement or comment; false at the end of the stream.
    bool Next(TScriptItem& item);

private:
    // The next character of the stream; false at its end.
    bool ReadChar(char& c);
    // Whether a character follows; next gets it without consuming it.
    bool PeekChar(char& next);
    bool Fill();

    TStream& stream_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;

    std::string statement_;
    std::string comment_;
    bool inStatement_ = false;
    bool inComment_ = false;
    bool inSingleQuote_ = false;
    bool inDoubleQuote_ = false;
    int previous_ = -1;   // the previous character, -1 for none
    int line_ = 1;        // the line of the next character
    char openBreak_ = 0;  // a CR or LF read last that a LF or CR would pair with
    int statementLine_ = 0, commentLine_ = 0;
};

// Kinds of the comments the player interprets (the text trimmed): "@" run
// stamp, "#" sequence number, "BLOB_TXT:" / "BLOB_BIN:" blob contents.
bool IsBlobCommentText(const std::string& text);

// Connects database to the database a script is played into, under the
// replication user of its SCHEMADB row: dbId 0 is the schema's source
// database (its row of group 0), any other id the database of group groupId;
// OFFDBID is not looked at. objPrefix gets the database's object prefix.
// A schema without source raises EMirrovanError "Schema <id> not defined"
// (code 1); a missing SCHEMADB row raises EMirrovanError code 1
// "Database <dbId> not defined in schema <schemaId>, group <groupId>".
void ConnectPlayedDatabase(TMirrovan& replicator, TIBDatabase& database, int32_t schemaId, int32_t groupId,
                           int32_t dbId, std::string& objPrefix);

// The quoted name (the database's dialect) of objPrefix + "SNAPSHOT".
std::string SnapshotTableName(TIBDatabase& database, const std::string& objPrefix);

}  // namespace mirro
