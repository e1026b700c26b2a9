/*
 * Turns a byte stream into statements and comments for the script player, and resolves the played
 * database and its snapshot table. Next pulls characters through ReadChar, looks one ahead with
 * PeekChar, and both refill the shared buffer through Fill. Quote, comment and statement state
 * lives in the reader, so each call resumes right behind the item handed out before.
 */
#include "engine/script/ScriptPlayer.h"

#include "base/Format.h"
#include "base/StrUtils.h"
#include "base/Streams.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char CR = '\r';
constexpr char LF = '\n';

}  // namespace

TScriptReader::TScriptReader(TStream& stream) : stream_(stream), buffer_(kBufferSize) {}

// Refills only once the buffer is used up. A read of zero bytes marks the end for good, while a
// short read does not.
bool TScriptReader::Fill() {
    if (pos_ < end_) return true;
    if (eof_) return false;
    end_ = stream_.Read(buffer_.data(), buffer_.size());
    pos_ = 0;
    if (end_ == 0) eof_ = true;
    return end_ > 0;
}

bool TScriptReader::ReadChar(char& c) {
    if (!Fill()) return false;
    c = buffer_[pos_++];
    if (c != CR && c != LF) {
        // Counts a pair once: CR LF CR LF adds two lines, and LF LF also adds two because equal
        // breaks never pair.
        openBreak_ = 0;
    } else if (openBreak_ != 0 && c != openBreak_) {
        openBreak_ = 0;  // the second character of a CR LF or LF CR pair
    } else {
        ++line_;
        openBreak_ = c;
    }
    return true;
}

bool TScriptReader::PeekChar(char& next) {
    if (!Fill()) return false;
    next = buffer_[pos_];
    return true;
}

bool TScriptReader::Next(TScriptItem& item) {
    char c;
    // The line is taken before the read, so a line break still belongs to the line it ends.
    for (int line = line_; ReadChar(c); line = line_) {
        // Unsigned, so that bytes above 127 are not taken for control characters where char is
        // signed.
        const auto u = static_cast<unsigned char>(c);
        // Line ends and control characters outside comments; a comment keeps
        // its text as written (the contents of blob comments).
        if (!inComment_ &&
            ((c == CR && previous_ == LF) || (c == LF && previous_ == CR) || (u < 32 && c != CR && c != LF))) {
            // Forgetting the dropped character lets the next break count afresh: CR LF CR LF
            // leaves CR CR, so the empty line survives.
            previous_ = -1;
            continue;
        }
        previous_ = u;
        const bool inQuotes = inSingleQuote_ || inDoubleQuote_;
        char next = 0;
        // The look ahead may refill the buffer, so a comment marker split between two reads is
        // still recognised.
        const bool hasNext = PeekChar(next);

        if (c == '/' && !inComment_ && !inQuotes && hasNext && next == '*') {
            ReadChar(next);
            previous_ = '*';
            inComment_ = true;
            comment_.clear();
            commentLine_ = line;
            continue;
        }
        if (c == '*' && inComment_ && hasNext && next == '/') {
            ReadChar(next);
            previous_ = '/';
            inComment_ = false;
            if (!inStatement_) {
                item.Kind = TScriptItem::TKind::Comment;
                item.Text = comment_;
                item.Line = commentLine_;
                return true;
            }
            continue;
        }
        // An unclosed quote can hide semicolons only up to the end of its line.
        if (c == CR || c == LF) {
            inSingleQuote_ = false;
            inDoubleQuote_ = false;
        } else if (c == '\'' && !inComment_ && !inDoubleQuote_) {
            inSingleQuote_ = !inSingleQuote_;
        } else if (c == '"' && !inComment_ && !inSingleQuote_) {
            inDoubleQuote_ = !inDoubleQuote_;
        }

        // Runs after the quote toggles, so a closing quote that is the stream's last character
        // still ends its statement.
        if (!inComment_ && !inSingleQuote_ && !inDoubleQuote_) {
            if (c == ';' && !inStatement_) continue;  // an empty statement
            if (inStatement_ && (c == ';' || !hasNext)) {
                inStatement_ = false;
                item.Kind = TScriptItem::TKind::Statement;
                item.Text = statement_ + c;
                item.Line = statementLine_;
                return true;
            }
        }

        if (inComment_) {
            comment_ += c;
        } else {
            // Blanks and line breaks before a statement are skipped here and never reach its text.
            if (!inStatement_ && u > 32) {
                inStatement_ = true;
                statement_.clear();
                statementLine_ = line;
            }
            if (inStatement_) statement_ += c;
        }
    }
    // Reached when the last character was dropped or closed a comment, or when it began the
    // statement itself. "A" CR LF, for example, yields "A" CR here.
    if (inStatement_ && !inComment_ && !inSingleQuote_ && !inDoubleQuote_) {
        inStatement_ = false;
        item.Kind = TScriptItem::TKind::Statement;
        item.Text = statement_;
        item.Line = statementLine_;
        return true;
    }
    return false;
}

bool IsBlobCommentText(const std::string& text) { return StartsStr("BLOB_TXT:", text) || StartsStr("BLOB_BIN:", text); }

void ConnectPlayedDatabase(TMirrovan& replicator, TIBDatabase& database, int32_t schemaId, int32_t groupId,
                           int32_t dbId, std::string& objPrefix) {
    if (dbId == 0)
        replicator.ConnectReplDatabase(database, schemaId, 0, replicator.GetSourceDBId(schemaId), false, objPrefix);
    else
        replicator.ConnectReplDatabase(database, schemaId, groupId, dbId, false, objPrefix);
    // The connection state is the only sign of failure looked at here.
    if (!database.Connected())
        RaiseMirrovanError(Format("Database {} not defined in schema {}, group {}", dbId, schemaId, groupId), 1);
}

// The prefix is joined before quoting, so that both parts form one identifier.
std::string SnapshotTableName(TIBDatabase& database, const std::string& objPrefix) {
    return TMirrovan::QuoteName(database.SQLDialect(), objPrefix + "SNAPSHOT");
}

}  // namespace mirro
