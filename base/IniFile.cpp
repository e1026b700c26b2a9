/*
 * Keeps an INI file in memory line by line, so that edits leave comments, blank lines and
 * untouched spacing as they were. The constructor parses the file into a preamble and a list of
 * sections; reads look up the first matching section and key, and writes change single lines and
 * set modified_. UpdateFile joins the lines again and replaces the file through a temporary one,
 * but only after a change. Public methods take lock_ before touching the sections, while helpers
 * such as WriteLocked and TextLocked expect the caller to hold it.
 */
#include "base/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fmt/format.h>

namespace mirro {

namespace {

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise be
// negative and count as blanks. Tabs, carriage returns and other control characters do count.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string ErrnoText(int err) { return std::strerror(err); }

// A comment line that shows a key commented out: ";key=..." or "# key = ...".
bool IsCommentedKeyText(const std::string& text, const std::string& key) {
    const std::string s = Trim(text);
    if (s.empty() || (s[0] != ';' && s[0] != '#')) return false;
    const size_t eq = s.find('=');
    // The name is what lies between the marker and the first '='. For ";key=1", eq is 4 and
    // substr(1, 3) gives "key".
    return eq != std::string::npos && Trim(s.substr(1, eq - 1)) == key;
}

// Closes a descriptor on every path.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
    // nothing.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Whole file content; false when the file does not exist.
bool ReadWholeFile(const std::string& fileName, std::string& content) {
    TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        // Only a missing file counts as "no content". Other failures raise, so an unreadable file
        // is not taken for an empty one and later overwritten.
        if (errno == ENOENT) return false;
        throw EIniFileError(fmt::format("Cannot open INI file \"{}\": {}", fileName, ErrnoText(errno)));
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            throw EIniFileError(fmt::format("Cannot read INI file \"{}\": {}", fileName, ErrnoText(errno)));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// write may accept fewer bytes than asked for, so the loop continues from the count already
// written until all of it is out.
void WriteAll(int fd, const std::string& data, const std::string& fileName) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EIniFileError(fmt::format("Cannot write INI file \"{}\": {}", fileName, ErrnoText(errno)));
        }
        done += static_cast<size_t>(n);
    }
}

// "a/b.ini" gives "a", "b.ini" gives ".", and "/b.ini" gives "/", where cutting at the slash would
// leave an empty name.
std::string DirectoryOf(const std::string& fileName) {
    size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return fileName.substr(0, slash);
}

// Writes content to a new file next to fileName and renames it over fileName.
void ReplaceFileAtomically(const std::string& fileName, const std::string& content) {
    static std::atomic<unsigned> counter{0};
    struct stat original {};
    const bool exists = ::stat(fileName.c_str(), &original) == 0;

    std::string tempName;
    int rawFd = -1;
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        // The process id and the counter keep names apart between processes and threads, and
        // O_EXCL refuses a leftover file of the same name. Only that collision is worth another
        // attempt; other errors end the loop. The file must be in the same directory because
        // rename does not work across file systems.
        tempName = fmt::format("{}.tmp.{}.{}", fileName, ::getpid(), counter.fetch_add(1));
        // A new settings file may hold passwords: owner only.
        rawFd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (rawFd < 0 && errno != EEXIST) break;
    }
    if (rawFd < 0)
        throw EIniFileError(
            fmt::format("Cannot create a temporary file for INI file \"{}\": {}", fileName, ErrnoText(errno)));
    TFd fd(rawFd);
    try {
        if (exists) {
            // Keep the file's permissions, and its owner where we may.
            (void)::fchmod(fd.Get(), original.st_mode & 07777);
            if (::fchown(fd.Get(), original.st_uid, original.st_gid) != 0) {
                // Not ours to hand over; the file keeps our ownership.
            }
        }
        WriteAll(fd.Get(), content, fileName);
        // The data is flushed before the rename, so that after a crash the real name does not
        // point to content that never reached the disk.
        if (::fsync(fd.Get()) != 0)
            throw EIniFileError(fmt::format("Cannot flush INI file \"{}\": {}", fileName, ErrnoText(errno)));
        // close can still report a failed write, hence the check. Release comes first so that the
        // TFd destructor does not close the same number again.
        if (::close(fd.Release()) != 0)
            throw EIniFileError(fmt::format("Cannot write INI file \"{}\": {}", fileName, ErrnoText(errno)));
        if (::rename(tempName.c_str(), fileName.c_str()) != 0)
            throw EIniFileError(fmt::format("Cannot replace INI file \"{}\": {}", fileName, ErrnoText(errno)));
    } catch (...) {
        ::unlink(tempName.c_str());
        // The temporary file is gone by now and the original has not been replaced; the caller
        // gets the original error.
        throw;
    }
    // Flushing the directory makes the rename itself durable. Failures are ignored because the new
    // content is already in place.
    TFd dir(::open(DirectoryOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) (void)::fsync(dir.Get());
}

}  // namespace

// Accepts leading blanks, one sign, then decimal digits or 0x with hex digits, and nothing after
// them. On failure value is left untouched.
bool TryParseIniInteger(const std::string& text, int& value) {
    size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty or blank text and a lone sign are not numbers.
    if (i >= n) return false;
    int64_t result = 0;
    if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        if (i >= n) return false;
        for (; i < n; ++i) {
            char c = text[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            result = result * 16 + digit;
            // Testing after each digit stops long input well before the 64-bit result could
            // overflow.
            if (result > 0xFFFFFFFFLL) return false;
        }
        uint32_t bits = static_cast<uint32_t>(result);
        if (negative) bits = 0u - bits;
        // Hex digits are a 32-bit pattern, so "0xFFFFFFFF" gives -1, and "-0x1" is negated in
        // unsigned arithmetic to the same bits.
        value = static_cast<int32_t>(bits);
        return true;
    }
    for (; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
        // One more than INT_MAX is let through here because the sign is applied later:
        // "-2147483648" is valid, while "2147483648" fails the range test below.
        if (result > static_cast<int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) result = -result;
    if (result < INT_MIN || result > INT_MAX) return false;
    value = static_cast<int>(result);
    return true;
}

TMemIniFile::TMemIniFile() = default;

// A missing file leaves the object empty but keeps the name, so a later UpdateFile can create it.
TMemIniFile::TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    std::string content;
    if (ReadWholeFile(fileName_, content)) Parse(content);
}

TMemIniFile::~TMemIniFile() = default;

// Lines are recognised by their trimmed form but stored raw, which lets untouched lines be written
// back with their own indentation and spacing.
void TMemIniFile::Parse(const std::string& content) {
    Section* current = nullptr;
    size_t pos = 0;
    const size_t firstEnd = content.find('\n');
    // The first line end decides the style for the whole file; TextLocked later writes that style
    // on every line.
    crlf_ = firstEnd != std::string::npos && firstEnd > 0 && content[firstEnd - 1] == '\r';
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string raw = content.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();

        std::string s = Trim(raw);
        if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
            // The name between the brackets is not trimmed, so "[ a ]" is the section " a ".
            sections_.push_back(Section{s.substr(1, s.size() - 2), raw, {}});
            // push_back may move the sections, so the pointer is taken anew after each one.
            current = &sections_.back();
            continue;
        }
        Line line;
        line.text = raw;
        // Text before the first section is kept in the preamble but not marked as a value, so
        // lookups do not see it.
        if (!s.empty() && s[0] != ';' && s[0] != '#' && current) {
            line.kind = Line::Value;
            size_t eq = s.find('=');
            if (eq == std::string::npos) {
                line.name = s;
            } else {
                line.hasEquals = true;
                line.name = Trim(s.substr(0, eq));
                // Only the first '=' separates, so "a=b=c" has the name "a" and the value "b=c".
                line.value = Trim(s.substr(eq + 1));
            }
        }
        (current ? current->lines : preamble_).push_back(std::move(line));
    }
}

// Names compare exactly, including case. When a section appears twice, the first one is used for
// reading and writing.
const TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) const {
    for (const Section& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) {
    for (Section& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

// A line without '=' is stored as a value line but never matches as a key. Of repeated keys the
// first wins.
const TMemIniFile::Line* TMemIniFile::FindKey(const Section& section, const std::string& key) {
    for (const Line& l : section.lines)
        if (l.kind == Line::Value && l.hasEquals && l.name == key) return &l;
    return nullptr;
}

TMemIniFile::Line* TMemIniFile::FindKey(Section& section, const std::string& key) {
    for (Line& l : section.lines)
        if (l.kind == Line::Value && l.hasEquals && l.name == key) return &l;
    return nullptr;
}

// The returned reference holds only until sections_ grows or shrinks again.
TMemIniFile::Section& TMemIniFile::AddSection(const std::string& name) {
    // A blank line between the previous content and the new section.
    std::vector<Line>& tail = sections_.empty() ? preamble_ : sections_.back().lines;
    // An empty tail means either an empty file, which needs no blank line, or a last section that
    // is just its header, which does.
    bool endsWithText = tail.empty() ? !sections_.empty() : !Trim(tail.back().text).empty();
    if (endsWithText) tail.push_back(Line{});
    sections_.push_back(Section{name, "[" + name + "]", {}});
    return sections_.back();
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
    std::lock_guard guard(lock_);
    if (const Section* s = FindSection(section))
        if (const Line* l = FindKey(*s, key)) return l->value;
    return defaultValue;
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    // Takes no lock itself, since ReadString does and returns a copy. A missing key reads as empty
    // text, which does not parse and so yields the default.
    std::string text = ReadString(section, key, "");
    int value = defaultValue;
    return TryParseIniInteger(text, value) ? value : defaultValue;
}

bool TMemIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    // A number other than 0 is true; words such as "true" do not parse and give the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard guard(lock_);
    WriteLocked(section, key, value);
}

// The caller holds lock_. An existing key is changed in place, a new one is inserted, and a
// missing section is added first.
void TMemIniFile::WriteLocked(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = FindSection(section);
    if (!s) s = &AddSection(section);
    if (Line* l = FindKey(*s, key)) {
        // An equal value changes nothing, so a line like "key = 1" keeps its spacing and the file
        // is not rewritten needlessly.
        if (l->value == value) return;
        l->value = value;
        l->text = key + "=" + value;
        modified_ = true;
        return;
    }
    Line line;
    line.kind = Line::Value;
    line.hasEquals = true;
    line.name = key;
    line.value = value;
    line.text = key + "=" + value;
    // A new key goes directly below a commented-out example of itself, such as ";key=...", if the
    // section has one.
    auto example = std::find_if(s->lines.begin(), s->lines.end(), [&](const Line& l) {
        return l.kind == Line::Other && IsCommentedKeyText(l.text, key);
    });
    auto at = s->lines.begin();
    if (example != s->lines.end()) {
        at = example + 1;
    } else {
        // Otherwise it follows the last value line, leaving trailing comments and blank lines
        // behind it; a section without values gets it at the top.
        for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
            if (it->kind == Line::Value) at = it + 1;
    }
    s->lines.insert(at, std::move(line));
    modified_ = true;
}

void TMemIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TMemIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TMemIniFile::SectionExists(const std::string& section) const {
    std::lock_guard guard(lock_);
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::lock_guard guard(lock_);
    const Section* s = FindSection(section);
    return s && FindKey(*s, key);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    for (const Section& s : sections_) {
        bool seen = false;
        // A section name that occurs twice in the file is listed once, at its first position.
        for (const std::string& n : names) seen = seen || n == s.name;
        if (!seen) names.push_back(s.name);
    }
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> keys;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (l.kind == Line::Value && l.hasEquals) keys.push_back(l.name);
    return keys;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(const std::string& section) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> lines;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (l.kind == Line::Value) lines.push_back(l.hasEquals ? l.name + "=" + l.value : l.name);
    return lines;
}

void TMemIniFile::EraseSection(const std::string& section) {
    std::lock_guard guard(lock_);
    auto before = sections_.size();
    // Removes every section of that name; otherwise a second one would become visible to
    // FindSection.
    std::erase_if(sections_, [&](const Section& s) { return s.name == section; });
    if (sections_.size() != before) modified_ = true;
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::lock_guard guard(lock_);
    Section* s = FindSection(section);
    if (!s) return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (it->kind == Line::Value && it->hasEquals && it->name == key) {
            // erase invalidates the iterator, so the loop has to end here. One line is removed per
            // call.
            s->lines.erase(it);
            modified_ = true;
            return;
        }
}

// Makes the keys of the section match the given list while keeping comments, blank lines and lines
// without '='. With "a=1", "b=2", "a=3" and the list a=5, c=1, the second "a" and "b" are dropped,
// then "a" becomes 5 and "c=1" is added after it.
void TMemIniFile::WriteSectionValues(const std::string& section,
                                     const std::vector<std::pair<std::string, std::string>>& values) {
    std::lock_guard guard(lock_);
    // The list without repeated names; the first value given for a name counts.
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& [name, value] : values) {
        bool listed = false;
        for (const auto& w : wanted) listed = listed || w.first == name;
        if (!listed) wanted.emplace_back(name, value);
    }
    if (Section* s = FindSection(section)) {
        std::vector<std::string> kept;
        const size_t before = s->lines.size();
        // The predicate remembers surviving names in kept, which is captured by reference, so a
        // later line with the same key is recognised and removed.
        std::erase_if(s->lines, [&](const Line& l) {
            if (l.kind != Line::Value || !l.hasEquals) return false;
            bool listed = false;
            for (const auto& w : wanted) listed = listed || w.first == l.name;
            for (const std::string& k : kept)
                if (k == l.name) return true;  // a further line of a key
            if (listed) kept.push_back(l.name);
            return !listed;
        });
        if (s->lines.size() != before) modified_ = true;
    }
    // Survivors are updated where they stand and the other keys are inserted. With an empty list
    // nothing is written, so a missing section is not created.
    for (const auto& [name, value] : wanted) WriteLocked(section, name, value);
}

bool TMemIniFile::Modified() const {
    std::lock_guard guard(lock_);
    return modified_;
}

// The caller holds lock_. Each line gets an ending, so a last line that had none in the file gains
// one.
std::string TMemIniFile::TextLocked() const {
    const char* end = crlf_ ? "\r\n" : "\n";
    std::string out;
    for (const Line& l : preamble_) out += l.text + end;
    for (const Section& s : sections_) {
        out += s.header + end;
        for (const Line& l : s.lines) out += l.text + end;
    }
    return out;
}

std::string TMemIniFile::Text() const {
    std::lock_guard guard(lock_);
    return TextLocked();
}

void TMemIniFile::UpdateFile() {
    std::lock_guard guard(lock_);
    if (!modified_ || fileName_.empty()) return;
    ReplaceFileAtomically(fileName_, TextLocked());
    // Cleared only after the replacement succeeded; if it raises, the changes stay pending and a
    // later call tries again.
    modified_ = false;
}

// Saves pending changes on destruction, which the base class does not do: a plain TMemIniFile
// drops edits unless UpdateFile was called. An exception leaving a destructor would end the
// program, so all are caught.
TIniFile::~TIniFile() {
    try {
        UpdateFile();
    } catch (...) {
        // A file that cannot be written back at this point is left as it was.
    }
}

}  // namespace mirro
