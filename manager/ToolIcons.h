#pragma once
// Pictures of the main window's actions for its icon-only tool bar: the
// style's standard pictures where one fits the action, small drawn signs
// otherwise (chosen by the action's name: "Insert", "Edit", "Delete", "Sort",
// "CopyFrom", "CreateObjects", "CreateServerObjects", "StatClear" in it, or
// the name of a single action). A null icon for an action without a picture.
#include <QIcon>

#include <string>

class QStyle;

namespace mirro::man {

QIcon ToolIcon(const std::string& actionName, const QStyle& style);

}  // namespace mirro::man
