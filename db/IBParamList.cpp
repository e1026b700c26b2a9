/*
 * Looks up and edits "name=value" lines in a plain list by scanning from the front. IndexOfName
 * compares the trimmed name part without regard to case, and Value, SetValue and Remove build on
 * it, so among duplicate names the first line answers.
 */
#include "db/IBParamList.h"

namespace mirro {

std::string IBUpperCase(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool IBSameText(const std::string& a, const std::string& b) { return IBUpperCase(a) == IBUpperCase(b); }

namespace {

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

std::string TIBParamList::LineName(const std::string& line) {
    auto eq = line.find('=');
    return TrimBlanks(eq == std::string::npos ? line : line.substr(0, eq));
}

std::string TIBParamList::LineValue(const std::string& line) {
    auto eq = line.find('=');
    // Split at the first '=' and not trimmed: "a=b=c" gives "b=c".
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

int TIBParamList::IndexOfName(const std::string& name) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (IBSameText(LineName(lines_[i]), name)) return static_cast<int>(i);
    return -1;
}

std::string TIBParamList::Value(const std::string& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : LineValue(lines_[static_cast<size_t>(i)]);
}

void TIBParamList::SetValue(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        // Only the first matching line goes; a later duplicate then becomes the one Value finds.
        if (i >= 0) lines_.erase(lines_.begin() + i);
        return;
    }
    std::string line = name + "=" + value;
    if (i >= 0)
        lines_[static_cast<size_t>(i)] = line;
    else
        lines_.push_back(line);
}

void TIBParamList::Remove(const std::string& name) {
    // Searches again after each erase, since indexes shift, until no duplicate is left.
    for (int i = IndexOfName(name); i >= 0; i = IndexOfName(name)) lines_.erase(lines_.begin() + i);
}

}  // namespace mirro
