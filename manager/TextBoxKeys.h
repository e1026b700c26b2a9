#pragma once
// The Tab keys of the dialogs. No text box of the manager is meant for tab
// characters (names, SQL conditions, name=value parameters and comments), so
// the keys move the focus everywhere, as users expect:
//   Tab, Ctrl+Tab              to the next control
//   Shift+Tab, Ctrl+Shift+Tab  to the previous one
// in one-line fields and multi-line boxes alike; a page control keeps
// Ctrl+Tab for turning its pages (the settings dialog).
class QPlainTextEdit;
class QWidget;

namespace mirro::man {

// A multi-line box: Tab and Ctrl+Tab (with Shift: backwards) leave it.
void TabMovesFocus(QPlainTextEdit& memo);
// A dialog: Ctrl+Tab (with Shift: backwards) that no control of it took
// moves the focus as Tab does.
void CtrlTabMovesFocus(QWidget& dialog);

}  // namespace mirro::man
