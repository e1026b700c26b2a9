#pragma once
// The keys of the dialogs' multi-line text boxes: Tab and Shift+Tab move the
// focus to the next or the previous control, as in every other control, so
// that the keyboard reaches every field of a dialog and its buttons; Ctrl+Tab
// inserts a tab character where the text needs one.
class QPlainTextEdit;

namespace mirro::man {

void TabMovesFocus(QPlainTextEdit& memo);

}  // namespace mirro::man
