#pragma once
// INI files held in memory.
//
// TMemIniFile reads its whole file when it is created (a file that does not
// exist gives an empty object; one that exists but cannot be read raises
// EIniFileError) and answers every read from memory. Section and key names are
// compared with regard to case: "Log" and "log" are different keys.
//
// Text format: "[name]" starts a section; "name=value" is a key (blanks around
// the name and the value are dropped); lines whose first non-blank character is
// ";" or "#" are comments; a line without "=" inside a section is kept as a
// value line without a value (ReadSectionValues lists it, ReadString does not
// find it). When a section name occurs twice, reads and writes go to the first.
//
// Writing: Write*, EraseSection and DeleteKey change the memory image only and
// mark the object modified when they change something (writing the value a key
// already has changes nothing). UpdateFile writes the image back, and only when
// it was modified: into a temporary file in the same directory, flushed to disk
// and renamed over the file, so that readers never see a half-written file.
// Comments, blank lines, the order of sections and keys and the file's line
// ends (LF, or CR LF when its first line ends so) survive. A new key goes after
// the first commented-out line of the same key in its section (";key=..." or
// "#key=...", as a commented example file shows its keys), else after the last
// key of its section, else right after the section's header; a new section goes
// at the end. The file
// is replaced as a whole: an existing file keeps its permissions (and owner
// where allowed), a new one is readable by its owner only (it may hold
// passwords).
//
// TIniFile is the same object that, in addition, writes itself back (when
// modified) when it is destroyed; errors at that moment are ignored.
//
// All operations are serialized by the object's own lock.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Exception.h"

namespace mirro {

// An INI file that cannot be read or written.
class EIniFileError : public Exception {
public:
    using Exception::Exception;
};

// Integer as the INI readers take it: optional blanks and sign, then decimal
// digits or "0x"/"0X" and hexadecimal digits, nothing after. Decimal values
// must fit 32 bits; hexadecimal ones up to 0xFFFFFFFF wrap into the negative
// half. False (value untouched) for anything else.
bool TryParseIniInteger(const std::string& text, int& value);

class TMemIniFile {
public:
    // An empty object without a file (UpdateFile has nowhere to write).
    TMemIniFile();
    // Reads fileName; EIniFileError when it exists but cannot be read.
    explicit TMemIniFile(std::string fileName);
    virtual ~TMemIniFile();

    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // TryParseIniInteger of the value; the default when missing or not a number.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // ReadInteger with 1 / 0 for the default; non-zero is true.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // Section names in file order, each once.
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // Every value line of a section as "name=value" (a line without "=" as it stands).
    std::vector<std::string> ReadSectionValues(const std::string& section) const;

    void EraseSection(const std::string& section);  // every section of that name
    void DeleteKey(const std::string& section, const std::string& key);
    // Makes the section hold exactly these keys with these values (names
    // compared with case), in place: a key that is there keeps its line and
    // gets its value as WriteString gives it, further lines of a key and keys
    // not listed are deleted, new keys are added as WriteString adds them.
    // Comment lines and value lines without "=" stay. A name listed twice
    // takes the first value.
    void WriteSectionValues(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);

    // Whether the memory image differs from what was read or last written.
    bool Modified() const;
    // Writes the image back when modified (see above); EIniFileError on failure,
    // in which case the object stays modified and the old file stays in place.
    void UpdateFile();
    // The image as it would be written.
    std::string Text() const;

private:
    struct Line {
        enum Kind { Other, Value } kind = Other;
        std::string text;  // as read; rebuilt from name and value when edited
        std::string name;
        std::string value;
        bool hasEquals = false;
    };
    struct Section {
        std::string name;
        std::string header;  // the header line as read
        std::vector<Line> lines;
    };

    void Parse(const std::string& content);
    std::string TextLocked() const;
    const Section* FindSection(const std::string& name) const;
    Section* FindSection(const std::string& name);
    static const Line* FindKey(const Section& section, const std::string& key);
    static Line* FindKey(Section& section, const std::string& key);
    void WriteLocked(const std::string& section, const std::string& key, const std::string& value);
    Section& AddSection(const std::string& name);

    std::string fileName_;
    std::vector<Line> preamble_;  // lines before the first section
    std::vector<Section> sections_;
    bool crlf_ = false;  // lines end with CR LF
    bool modified_ = false;
    mutable std::mutex lock_;
};

class TIniFile : public TMemIniFile {
public:
    using TMemIniFile::TMemIniFile;
    ~TIniFile() override;
};

}  // namespace mirro
