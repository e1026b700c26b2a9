#pragma once
// TIBParamList: the parameter lines of a connection, transaction or service,
// kept as written: "name=value" lines (connections, services) or bare words
// (transactions: "write", "read_committed", ...). Names compare without regard
// to case.
//   Value(name)            value of the first "name=..." line, "" when none
//   SetValue(name, value)  replaces that line, adds it when missing; an empty
//                          value removes the line
#include <initializer_list>
#include <string>
#include <vector>

namespace mirro {

class TIBParamList {
public:
    TIBParamList() = default;
    TIBParamList(std::initializer_list<std::string> lines) : lines_(lines) {}

    const std::vector<std::string>& Lines() const { return lines_; }
    size_t Count() const { return lines_.size(); }
    const std::string& operator[](size_t i) const { return lines_.at(i); }

    void Add(const std::string& line) { lines_.push_back(line); }
    void Clear() { lines_.clear(); }
    void Assign(const std::vector<std::string>& lines) { lines_ = lines; }

    int IndexOfName(const std::string& name) const;  // -1 when missing
    bool HasName(const std::string& name) const { return IndexOfName(name) >= 0; }
    std::string Value(const std::string& name) const;
    void SetValue(const std::string& name, const std::string& value);
    void Remove(const std::string& name);

    // Name and value of a line ("name=value"; a bare word has an empty value).
    static std::string LineName(const std::string& line);
    static std::string LineValue(const std::string& line);

private:
    std::vector<std::string> lines_;
};

// Upper-cased copy (ASCII only).
std::string IBUpperCase(const std::string& s);
bool IBSameText(const std::string& a, const std::string& b);

}  // namespace mirro
