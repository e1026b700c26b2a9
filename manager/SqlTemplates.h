#pragma once
// The statement templates of the main window's data sets and their expansion
// before each open.
//
// ExpandTableMacros replaces every table marker "/*$*/" followed by a name in
// double quotes by QuoteName(dialect, prefix + name), until none is left.
//
// The sort table gives, per data-set tag (1..7), the column titles shown by
// the sort dialog and the SQL column names; a sort value ("Sort.<tag>" of the
// manager section, default "*0") lists 0-based column indexes, those marked
// with "*" taking part in the order in the listed sequence. OrderList turns a
// sort value into the comma-separated ORDER BY list (empty when nothing
// valid is marked); it never fails.
//
// ExpandTemplates runs the open-time steps on one data set's texts: table
// markers, the refresh text from the select text, the ORDER BY tail rebuilt
// behind "/*ORDER BY*/", "/*WHERE*/" and "/*PRIMARY*/" of the refresh text
// filled from the delete text's key condition, and a comment-only delete
// text emptied.
#include <string>
#include <vector>

namespace mirro::man {

class TGridDataSet;

void ExpandTableMacros(std::string& text, int dialect, const std::string& prefix);

struct TCustomSQLSort {
    const char* display;
    const char* sql;
};
// Row of a tag; a row with null texts for tags without a sort row.
TCustomSQLSort SortRow(int tag);

std::vector<std::string> SplitList(const std::string& text, char separator);
std::string OrderList(const std::string& sortValue, const std::string& sqlList);

// sortValue: the data set's current sort value.
void ExpandTemplates(TGridDataSet& dataSet, int dialect, const std::string& prefix, const std::string& sortValue);

}  // namespace mirro::man
