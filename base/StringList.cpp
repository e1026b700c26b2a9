/*
 * Keeps lines in one vector and searches it either from front to back or, in sorted mode, by
 * bisection. Bisection relies on the vector being in the order defined by Compare, which depends
 * on the case flag and the separator, so changing either re-sorts a sorted list. In sorted mode
 * new and changed lines pass through Add, which finds their place with Find. Name lookups use the
 * same order, since Compare ranks the separator below every character. Loading and saving convert
 * between the lines and one text, which the stream classes carry.
 */
#include "base/StringList.h"

#include <algorithm>

#include "base/Streams.h"

namespace mirro {

namespace {

// Folds to upper case, so '_' sorts after the letters when case is ignored. The result lies in
// 0..255, which leaves -1 free for the separator in Compare.
inline int Fold(char c, bool caseSensitive) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!caseSensitive && u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    return u;
}

}  // namespace

int TStringList::Compare(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Ranking the separator lowest puts "AB=1" before "AB C", although a blank is smaller than
        // '=' as a byte. IndexOfName depends on this to find the names in ascending order.
        int x = a[i] == separator_ ? -1 : Fold(a[i], caseSensitive_);
        int y = b[i] == separator_ ? -1 : Fold(b[i], caseSensitive_);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Takes bare names, so the separator gets no special rank here; when one name begins the other,
// the shorter comes first.
int TStringList::CompareNames(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = Fold(a[i], caseSensitive_), y = Fold(b[i], caseSensitive_);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view TStringList::OrderName(std::string_view line) const {
    size_t p = line.find(separator_);
    return p == std::string_view::npos ? line : line.substr(0, p);
}

// allowEnd admits index == Count(), which only an insertion can use, to append.
void TStringList::CheckIndex(int index, bool allowEnd) const {
    if (index < 0 || index > Count() || (!allowEnd && index == Count()))
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::CheckUnsorted(const char* what) const {
    if (sorted_) throw EStringListError(std::string("Operation not allowed on sorted list (") + what + ")");
}

const std::string& TStringList::operator[](int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string s) {
    CheckUnsorted("Put");
    CheckIndex(index);
    items_[static_cast<size_t>(index)] = std::move(s);
}

int TStringList::Add(std::string s) {
    if (!sorted_) {
        items_.push_back(std::move(s));
        return Count() - 1;
    }
    int index = 0;
    // Find sets index even when it answers false, and that is then the insertion place. With
    // Accept a new line goes in front of the lines equal to it.
    if (Find(s, index)) {
        if (duplicates_ == TDuplicates::Ignore) return index;
        if (duplicates_ == TDuplicates::Error) throw EStringListError("String list does not allow duplicates");
    }
    items_.insert(items_.begin() + index, std::move(s));
    return index;
}

void TStringList::AddStrings(const TStringList& other) {
    if (&other == this) {
        // Add may reallocate items_, which would invalidate a loop running over the same vector,
        // so the lines are copied first.
        std::vector<std::string> copy = items_;
        for (auto& s : copy) Add(std::move(s));
        return;
    }
    for (const auto& s : other.items_) Add(s);
}

void TStringList::Insert(int index, std::string s) {
    CheckUnsorted("Insert");
    CheckIndex(index, true);
    items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    // Allowed in sorted mode, because removing a line cannot disturb the order of the others.
    items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int a, int b) {
    CheckUnsorted("Exchange");
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TStringList::Assign(const TStringList& other) {
    if (&other == this) return;
    if (!sorted_) {
        items_ = other.items_;
        return;
    }
    // The source may be ordered by other rules, so each line is added under this list's own case,
    // separator and duplicates settings. With Ignore the result can hold fewer lines than the
    // source.
    items_.clear();
    for (const auto& s : other.items_) Add(s);
}

bool TStringList::Find(std::string_view s, int& index) const {
    if (!sorted_) throw EStringListError("Find needs a sorted list");
    auto it = std::lower_bound(items_.begin(), items_.end(), s, [this](const std::string& line, std::string_view key) {
        return Compare(line, key) < 0;
    });
    index = static_cast<int>(it - items_.begin());
    return it != items_.end() && Compare(*it, s) == 0;
}

int TStringList::IndexOf(std::string_view s) const {
    if (sorted_) {
        int index = 0;
        return Find(s, index) ? index : -1;
    }
    for (size_t i = 0; i < items_.size(); ++i)
        if (Compare(items_[i], s) == 0) return static_cast<int>(i);
    return -1;
}

void TStringList::SortItems() {
    // The stable sort keeps lines that compare equal, such as "a" and "A", in their earlier order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

void TStringList::Sort() { SortItems(); }

void TStringList::SetSorted(bool value) {
    // Equal lines already present stay; the duplicates setting takes effect in later calls of Add.
    if (value && !sorted_) SortItems();
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
    caseSensitive_ = value;
    // The flag must be set before sorting, as Compare reads it. Without the new sort, bisection
    // could miss lines that are present.
    if (sorted_) SortItems();
}

void TStringList::SetNameValueSeparator(char c) {
    separator_ = c;
    if (sorted_) SortItems();
}

std::string TStringList::Text() const {
    std::string out;
    size_t total = 0;
    for (const auto& s : items_) total += s.size() + lineBreak_.size();
    out.reserve(total);
    for (size_t i = 0; i < items_.size(); ++i) {
        out += items_[i];
        if (trailingLineBreak_ || i + 1 < items_.size()) out += lineBreak_;
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0, i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.emplace_back(text.substr(start, i - start));
            // Takes CR LF as one break: "a\r\n\nb" gives "a", "" and "b".
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n) lines.emplace_back(text.substr(start));
    // The lines are complete before items_ is touched, so text may even be a view into this list.
    if (!sorted_) {
        items_ = std::move(lines);
        return;
    }
    items_.clear();
    for (auto& s : lines) Add(std::move(s));
}

std::string TStringList::Names(int index) const {
    const std::string& s = (*this)[index];
    // The first separator splits the line, so "a=b=c" has the name "a" and the value "b=c".
    size_t p = s.find(separator_);
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& s = (*this)[index];
    size_t p = s.find(separator_);
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
    if (sorted_) {
        // lines are in the order of their names (see the header)
        auto it = std::lower_bound(
            items_.begin(), items_.end(), name,
            [this](const std::string& line, std::string_view key) { return CompareNames(OrderName(line), key) < 0; });
        // A line "X" without separator sorts before "X=1" and shares its order name. The loop
        // steps over such lines to the first real name=value line.
        for (; it != items_.end() && CompareNames(OrderName(*it), name) == 0; ++it)
            if (it->find(separator_) != std::string::npos) return static_cast<int>(it - items_.begin());
        return -1;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::string& s = items_[i];
        size_t p = s.find(separator_);
        if (p != std::string::npos && CompareNames(std::string_view(s).substr(0, p), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name);
    line += separator_;
    line.append(value);
    if (i < 0) {
        Add(std::move(line));
    } else if (sorted_) {
        // A new value can change the line's place, so it is removed and added again. Deleting
        // comes first because an insertion could shift index i, and the new line is built earlier
        // still, since name or value may point into the old one.
        Delete(i);
        Add(std::move(line));
    } else {
        items_[static_cast<size_t>(i)] = std::move(line);
    }
}

void TStringList::SetValueFromIndex(int index, std::string_view value) {
    CheckIndex(index);
    if (value.empty()) {
        Delete(index);
        return;
    }
    std::string line = Names(index);
    line += separator_;
    line.append(value);
    if (sorted_) {
        Delete(index);
        Add(std::move(line));
    } else {
        items_[static_cast<size_t>(index)] = std::move(line);
    }
}

void TStringList::LoadFromStream(TStream& stream) {
    // At or past the end of the stream nothing is read, and the list becomes empty.
    int64_t rest = stream.Size() - stream.Position();
    std::string data = rest > 0 ? stream.ReadString(static_cast<size_t>(rest)) : std::string();
    SetText(data);
}

void TStringList::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, TFileMode::OpenRead);
    LoadFromStream(f);
}

void TStringList::SaveToFile(const std::string& fileName) const {
    TFileStream f(fileName, TFileMode::Create);
    SaveToStream(f);
}

}  // namespace mirro
