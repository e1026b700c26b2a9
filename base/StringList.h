#pragma once
// TStringList: an ordered list of lines (byte strings) with name=value access
// and an optional sorted mode, after the classic runtime's string list.
//
// Indices are int; -1 means "none". A bad index raises EStringListError.
// Comparisons (sorting, Find, IndexOf, IndexOfName) ignore ASCII case unless
// CaseSensitive is set.
//
// Sorted mode keeps the lines in ascending order, with one refinement: the
// name-value separator sorts before every other character, so that lines are
// in the order of their names ("X_1=a" before "X_10=b", although '0' < '=').
// Add then inserts at the sorted place (Duplicates decides what an equal line
// does); Insert and Put raise; IndexOfName bisects.
#include <string>
#include <string_view>
#include <vector>

#include "base/Exception.h"

namespace mirro {

class TStream;

class EStringListError : public Exception {
public:
    using Exception::Exception;
};

enum class TDuplicates { Ignore, Accept, Error };

class TStringList {
public:
    TStringList() = default;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& operator[](int index) const;
    const std::string& Strings(int index) const { return (*this)[index]; }
    void Put(int index, std::string s);  // replaces a line; raises in sorted mode

    // Appends (sorted mode: inserts at its place). Returns the line's index;
    // with Duplicates Ignore and an equal line present, that line's index.
    int Add(std::string s);
    void AddStrings(const TStringList& other);
    void Insert(int index, std::string s);  // raises in sorted mode
    void Delete(int index);
    void Clear() { items_.clear(); }
    void Exchange(int a, int b);            // raises in sorted mode
    void Assign(const TStringList& other);  // lines only

    int IndexOf(std::string_view s) const;
    // Sorted mode only (EStringListError otherwise): bisection; true when an
    // equal line exists, index = its position or the insertion place.
    bool Find(std::string_view s, int& index) const;
    void Sort();

    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);  // switching it on sorts the lines
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);  // re-sorts a sorted list

    // Text: every line followed by LineBreak ("\n" by default; the last one
    // too unless TrailingLineBreak is off). SetText splits on LF, CR LF or CR;
    // a line break at the end makes no empty last line.
    std::string Text() const;
    void SetText(std::string_view text);
    const std::string& LineBreak() const { return lineBreak_; }
    void SetLineBreak(std::string value) { lineBreak_ = std::move(value); }
    bool TrailingLineBreak() const { return trailingLineBreak_; }
    void SetTrailingLineBreak(bool value) { trailingLineBreak_ = value; }

    // name=value lines. A line without the separator has the name "" and the
    // value "". Names compare without regard to ASCII case.
    char NameValueSeparator() const { return separator_; }
    void SetNameValueSeparator(char c);  // re-sorts a sorted list
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;
    std::string Values(std::string_view name) const;  // "" when there is no such line
    // Sets the value of the first line of that name, appending a line when
    // there is none; an empty value deletes the line.
    void SetValue(std::string_view name, std::string_view value);
    void SetValueFromIndex(int index, std::string_view value);

    void LoadFromStream(TStream& stream);  // from the stream's position to its end
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }
    const std::vector<std::string>& Lines() const { return items_; }

private:
    int Compare(std::string_view a, std::string_view b) const;  // the sort order
    int CompareNames(std::string_view a, std::string_view b) const;
    std::string_view OrderName(std::string_view line) const;  // text before the separator, or all of it
    void CheckIndex(int index, bool allowEnd = false) const;
    void CheckUnsorted(const char* what) const;
    void SortItems();

    std::vector<std::string> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    bool trailingLineBreak_ = true;
    TDuplicates duplicates_ = TDuplicates::Ignore;
    char separator_ = '=';
    std::string lineBreak_ = "\n";
};

}  // namespace mirro
