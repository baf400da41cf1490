#pragma once
// The one key table of the page's edit commands (edit/core/commands.h), read by the
// window's menu for its shortcuts, by the page view for its keys and by the page's
// right-click menu. Here and not in edit/core: key sequences are QtGui's.
//
// The rule it carries: a key does what its command does. While the window's menu item for
// a key is enabled the key goes to the window's handler, else the view takes it; both run
// the same command with the same clipboard rule (SystemClipboard). Del with nothing
// selected is not the Delete command but the character key beside Backspace: the view
// deletes the character after the caret, the menu's Delete nothing.
#include "edit/core/commands.h"
#include <QKeySequence>
#include <QList>
#include <optional>
#include <vector>

class QKeyEvent;

struct EditKey {
    edit::Command command;
    const char* menuLabel;     // the right-click menu's caption, with its mnemonic
    QList<QKeySequence> keys;  // the first is the one a menu shows
};

// Undo, Cut, Copy, Paste, Delete, Select All, the word deletions, in the right-click menu's
// order (a null menuLabel: not on that menu).
const std::vector<EditKey>& editKeys();
// The keys of one command; empty for a command without keys.
QList<QKeySequence> editShortcuts(edit::Command command);
// The command a key press (or its shortcut override) stands for; none for other keys.
std::optional<edit::Command> editCommandForKey(const QKeyEvent* e);

// The system clipboard (QGuiApplication's) as the commands speak to it. setText is
// refused when there is no clipboard or it does not read back what was put on it.
class SystemClipboard : public edit::Clipboard {
public:
    QString text() const override;
    bool setText(const QString& text) override;
};
