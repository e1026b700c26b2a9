/*
 * Turns the SQL templates of a data set into expanded statements and a sort value into an ORDER BY
 * list. ExpandTemplates drives the rest: it fills in the table names, copies the select text for
 * the refresh, then finds the columns with SortRow and OrderList. The texts are changed in place
 * and the order of the steps matters, because the refresh text is copied after the names are
 * filled in and before the select text is cut.
 */
#include "manager/SqlTemplates.h"

#include <array>
#include <cstdlib>

#include "engine/Mirrovan.h"
#include "manager/GridDataSet.h"

namespace mirro::man {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::vector<std::string> Lines(const std::string& text) { return SplitList(text, '\n'); }

// Parses an integer item; -1 when it is no number.
int ItemIndex(const std::string& item) {
    if (item.empty()) return -1;
    size_t i = 0;
    if (item[0] == '-' || item[0] == '+') i = 1;
    if (i == item.size()) return -1;
    for (size_t k = i; k < item.size(); ++k)
        if (item[k] < '0' || item[k] > '9') return -1;
    // Nine digits fit an int, so atoi cannot overflow. An item such as "-3" comes back as -3,
    // which OrderList rejects like -1.
    if (item.size() - i > 9) return -1;
    return std::atoi(item.c_str());
}

}  // namespace

void ExpandTableMacros(std::string& text, int dialect, const std::string& prefix) {
    static const std::string marker = "/*$*/\"";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
        const size_t nameStart = at + marker.size();
        const size_t close = text.find('"', nameStart);
        // A name without a closing quote ends the expansion and leaves the rest of the text as it
        // is.
        if (close == std::string::npos) break;
        const std::string name = text.substr(nameStart, close - nameStart);
        text.replace(at, close + 1 - at, TMirrovan::QuoteName(dialect, prefix + name));
    }
}

// The tag is the array index, which is why row 0 is empty. Both texts of a row must list the same
// columns in the same order, since a sort value's index is applied to either.
TCustomSQLSort SortRow(int tag) {
    static const std::array<TCustomSQLSort, 8> rows{{
        {nullptr, nullptr},
        {"Id,Name,Type,File name", "DBID,NAME,DBTYPE,FILENAME"},
        {"Id,Name,Type,Database name,Disabled,Repl.user",
         "S.SCHEMAID,S.NAME,S.SCHEMATYPE,D.NAME,SD.DISABLED,SD.REPLUSER"},
        {"Id,Database name,Database type,Disabled,Repl.user", "D.DBID,D.NAME,D.DBTYPE,SD.DISABLED,SD.REPLUSER"},
        {"Id,Source name,Target name,Target type,Disabled,Sync.order",
         "RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE,DISABLED,SYNCORDER"},
        {"Id,Type,Source name,Target name", "FIELDID,FIELDTYPE,FIELDNAME,TARGETNAME"},
        {"Id,Name,Insert #,Update #,Delete #,Conflict #,Error #,Time",
         "SCHEMAID,NAME,S_INSERT,S_UPDATE,S_DELETE,S_CONFLICT,S_ERROR,S_MSEC"},
        {"Id,Source name,Target name,Type,Insert #,Update #,Delete #,Conflict #,Error #,Time",
         "RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE,S_INSERT,S_UPDATE,S_DELETE,S_CONFLICT,S_ERROR,S_MSEC"},
    }};
    if (tag < 0 || static_cast<size_t>(tag) >= rows.size()) return {nullptr, nullptr};
    return rows[static_cast<size_t>(tag)];
}

// Empty items are kept: "a,,b" gives three items and an empty text gives one empty item, so the
// result is never empty.
std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        items.push_back(text.substr(start, at - start));
    items.push_back(text.substr(start));
    return items;
}

// For "*2,0,*1" and the columns "ID,NAME,TYPE" the result is "TYPE,NAME".
std::string OrderList(const std::string& sortValue, const std::string& sqlList) {
    const std::vector<std::string> columns = SplitList(sqlList, ',');
    std::string order;
    for (const std::string& item : SplitList(sortValue, ',')) {
        if (item.empty() || item[0] != '*') continue;
        const int index = ItemIndex(item.substr(1));
        if (index < 0 || static_cast<size_t>(index) >= columns.size()) continue;
        if (!order.empty()) order += ",";
        order += columns[static_cast<size_t>(index)];
    }
    return order;
}

void ExpandTemplates(TGridDataSet& dataSet, int dialect, const std::string& prefix, const std::string& sortValue) {
    ExpandTableMacros(dataSet.SelectSQL, dialect, prefix);
    ExpandTableMacros(dataSet.DeleteSQL, dialect, prefix);
    ExpandTableMacros(dataSet.ModifySQL, dialect, prefix);

    dataSet.RefreshSQL = dataSet.SelectSQL;

    static const std::string orderMarker = "/*ORDER BY*/";
    const size_t at = dataSet.SelectSQL.find(orderMarker);
    if (at != std::string::npos) {
        size_t cut = at + orderMarker.size();
        if (cut < dataSet.SelectSQL.size() && dataSet.SelectSQL[cut] == '\r') ++cut;
        if (cut < dataSet.SelectSQL.size() && dataSet.SelectSQL[cut] == '\n') ++cut;
        // The marker and its line end stay, so a later call finds the place again and replaces the
        // old ORDER BY instead of adding a second one.
        dataSet.SelectSQL.erase(cut);
        const TCustomSQLSort row = SortRow(dataSet.Tag());
        const std::string order = row.sql != nullptr ? OrderList(sortValue, row.sql) : std::string();
        if (!order.empty()) dataSet.SelectSQL += " ORDER BY " + order;
    }

    ReplaceAll(dataSet.RefreshSQL, "/*WHERE*/", "WHERE 1=1 ");
    const std::vector<std::string> deleteLines = Lines(dataSet.DeleteSQL);
    // The second line of the delete text serves as the key condition: "ID=:ID" there becomes "AND
    // ID=:ID", which can follow the "WHERE 1=1 " put in above.
    if (deleteLines.size() > 1) {
        ReplaceAll(dataSet.RefreshSQL, "/*PRIMARY*/", "AND " + deleteLines[1]);
        if (deleteLines[0] == "/*") dataSet.DeleteSQL.clear();
    }
}

}  // namespace mirro::man
