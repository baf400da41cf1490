#pragma once
// The edit commands as the window's menu and the page's right-click menu show them, their
// keys from the page's one key table (edit/core/keytable.h) made QtGui's key sequences, and
// the system clipboard they run on.
//
// The rule it carries: a key does what its command does. While the window's menu item for
// a key is enabled the key goes to the window's handler, else the view takes it; both run
// the same command with the same clipboard rule (SystemClipboard). Del is the menu's Delete
// and, in the key table, the character key beside Backspace (DeleteForward): with a
// selection both remove it; with nothing selected the view deletes the character after the
// caret, the menu's Delete nothing.
#include "edit/core/commands.h"
#include <QKeySequence>
#include <QList>
#include <vector>

struct EditKey {
    edit::Command command;
    const char* menuLabel;     // the right-click menu's caption, with its mnemonic
    QList<QKeySequence> keys;  // the first is the one a menu shows
};

// Undo, Cut, Copy, Paste, Delete, Select All, the word deletions, in the right-click menu's
// order (a null menuLabel: not on that menu).
const std::vector<EditKey>& editKeys();
// The keys of one command as a menu shows them; empty for a command without keys.
QList<QKeySequence> editShortcuts(edit::Command command);

// The system clipboard (QGuiApplication's) as the commands speak to it. setText is
// refused when there is no clipboard or it does not read back what was put on it.
class SystemClipboard : public edit::Clipboard {
public:
    QString text() const override;
    bool setText(const QString& text) override;
};
