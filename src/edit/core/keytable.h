#pragma once
// The one key table of a page: every key the page takes, each a row naming the command it
// runs (commands.h), the caret's moves, the deletions, Return and Tab and the edit commands
// alike. Pure data, read in order: the first row that matches a key wins. The page's view
// runs the command it finds (edit/core/session.h, or its own screen moves); the window's
// menu and the page's right-click menu show the edit commands' keys from here
// (platform/qt/editkeys.h). Qt6::Core only: keys are Qt::Key codes and
// Qt::KeyboardModifiers (qnamespace.h).
//
// Units: none. Costs: a lookup reads the rows, a few dozen. Failure: a key no row takes is
// none (std::nullopt); the view then types its text or lets the key go.
#include "edit/core/commands.h"
#include <QtCore/qnamespace.h>
#include <optional>
#include <vector>

namespace edit {

struct KeyBinding {
    int key;                          // a Qt::Key
    Qt::KeyboardModifiers modifiers;  // those of `reads` that must be held, no others of them
    Qt::KeyboardModifiers reads;      // the modifiers the row looks at; any others may be held
    Command command;
    bool extends = false;  // a caret move that keeps the anchor where it is (Shift)
};

const std::vector<KeyBinding>& keyTable();
// The row a key press takes. The keypad and group-switch modifiers are not read, as
// QKeyEvent::matches reads a key (Del on the keypad is Del).
std::optional<KeyBinding> bindingForKey(int key, Qt::KeyboardModifiers modifiers);
// The keys of a command as the table lists them (the first is the one a menu shows).
std::vector<QKeyCombination> keysOf(Command command);

}  // namespace edit
