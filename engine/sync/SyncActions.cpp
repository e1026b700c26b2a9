/*
 * Converts between the text of a relation's actions and the lists held in TSyncActions. Parsing
 * goes line by line: the leading characters decide whether a line yields actions or a condition,
 * and other lines are dropped. Until the last step the actions hold condition names, which are
 * swapped for condition texts when resolve is set. Printing writes those fields out as names, so
 * it needs actions parsed without resolve. The two methods at the end only forward to the free
 * functions.
 */
#include "engine/sync/SyncActions.h"

#include <cctype>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// Lines split at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one break, so "1\r\n2" gives two lines and no empty one between
            // them.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of the first "name=value" item of the ";"-separated parameters
// whose name matches (without regard to case); empty when none does.
std::string ParamValue(const std::string& params, const std::string& name) {
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string::npos) end = params.size();
        const std::string item = params.substr(start, end - start);
        const size_t eq = item.find('=');
        // The first "=" ends the name, so a value may hold further "=" signs but no ";", which has
        // already ended the item.
        if (eq != std::string::npos && SameText(Trim(item.substr(0, eq)), name)) return Trim(item.substr(eq + 1));
        start = end + 1;
    }
    return std::string();
}

std::string ResolvedCondition(const std::string& name, const TSyncActions& actions) {
    const int i = FindSyncCondition(name, actions);
    return i < 0 ? std::string() : actions.Conditions[static_cast<size_t>(i)].Condition;
}

}  // namespace

int FindSyncCondition(const std::string& name, const TSyncActions& actions) {
    for (size_t i = 0; i < actions.Conditions.size(); ++i)
        if (SameText(actions.Conditions[i].Name, name)) return static_cast<int>(i);
    return -1;
}

void CutSyncIdent(std::string& text, std::string& ident) {
    text = Trim(text);
    size_t n = 0;
    while (n < text.size() && IsIdentChar(text[n])) ++n;
    ident = text.substr(0, n);
    text.erase(0, n);
}

void ParseSyncActions(const std::string& text, bool resolve, TSyncActions& actions) {
    actions.Actions.clear();
    actions.Conditions.clear();
    for (const std::string& raw : SplitLines(text)) {
        std::string line = Trim(raw);
        size_t digits = 0;
        while (digits < line.size() && HexDigitValue(line[digits]) >= 0) ++digits;
        // Hexadecimal letters can also begin a condition name, so the character after the digits
        // decides: "AB" is the actions 10 and 11, while "AB = X=1" stops at a blank and is read
        // below as the condition AB.
        if (digits > 0 && (digits == line.size() || line[digits] == ';')) {
            const std::string params = digits < line.size() ? line.substr(digits + 1) : std::string();
            const std::string whereSrc = ParamValue(params, "WHERE:SRC");
            const std::string whereTgt = ParamValue(params, "WHERE:TGT");
            for (size_t i = 0; i < digits; ++i) actions.Actions.push_back({HexDigitValue(line[i]), whereSrc, whereTgt});
            continue;
        }
        std::string ident;
        CutSyncIdent(line, ident);
        line = Trim(line);
        if (!ident.empty() && !line.empty() && line[0] == '=' && FindSyncCondition(ident, actions) < 0)
            actions.Conditions.push_back({ident, Trim(line.substr(1))});
    }
    // Names are resolved after the last line, so a condition may be defined below the action that
    // uses it.
    if (!resolve) return;
    for (TSyncAction& action : actions.Actions) {
        action.WhereSrc = ResolvedCondition(action.WhereSrc, actions);
        action.WhereTgt = ResolvedCondition(action.WhereTgt, actions);
    }
}

void SyncActionsToText(const TSyncActions& actions, std::string& text) {
    text.clear();
    const auto& list = actions.Actions;
    for (size_t first = 0; first < list.size();) {
        size_t last = first + 1;
        // Names are compared as written, case and blanks included. Actions 1 and 2 with source A,
        // then 3 without conditions, print as "12;WHERE:SRC=A" and "3".
        while (last < list.size() && list[last].WhereSrc == list[first].WhereSrc &&
               list[last].WhereTgt == list[first].WhereTgt)
            ++last;
        if (!text.empty()) text += "\r\n";
        // One digit per action is what the parser expects; 16 would print as "10" and be read back
        // as the actions 1 and 0.
        for (size_t i = first; i < last; ++i) text += Format("{:X}", list[i].Action);
        const std::string src = Trim(list[first].WhereSrc);
        const std::string tgt = Trim(list[first].WhereTgt);
        if (!src.empty()) text += ";WHERE:SRC=" + src;
        if (!tgt.empty()) text += ";WHERE:TGT=" + tgt;
        first = last;
    }
    for (const TSyncCondition& condition : actions.Conditions) {
        if (!text.empty()) text += "\r\n";
        text += condition.Name + "=" + condition.Condition;
    }
}

// The qualified call reaches the free function; the bare name would find this method again and
// recurse without end.
void TMirrovanReplication::ParseSyncActions(const std::string& text, bool resolve, TSyncActions& actions) {
    ::mirro::ParseSyncActions(text, resolve, actions);
}

void TMirrovanReplication::SyncActionsToText(const TSyncActions& actions, std::string& text) {
    ::mirro::SyncActionsToText(actions, text);
}

}  // namespace mirro
