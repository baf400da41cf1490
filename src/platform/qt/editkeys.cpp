/*
 * Turns the key table's combinations into Qt shortcuts for the edit commands, and reads and writes
 * the system clipboard through Qt.
 */
#include "platform/qt/editkeys.h"
#include "edit/core/keytable.h"
#include <QClipboard>
#include <QGuiApplication>

using edit::Command;

QList<QKeySequence> editShortcuts(Command command) {
    // The menu's Delete shows Del, which the key table gives the character key.
    QList<QKeySequence> keys;
    for (QKeyCombination k : edit::keysOf(command == Command::Delete ? Command::DeleteForward : command))
        keys.append(QKeySequence(k));
    return keys;
}

const std::vector<EditKey>& editKeys() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<EditKey> table = [] {
        const std::pair<Command, const char*> labels[] = {
            {Command::Undo, QT_TR_NOOP("&Undo")},     {Command::Cut, QT_TR_NOOP("Cu&t")},
            {Command::Copy, QT_TR_NOOP("&Copy")},     {Command::Paste, QT_TR_NOOP("&Paste")},
            {Command::Delete, QT_TR_NOOP("&Delete")}, {Command::SelectAll, QT_TR_NOOP("Select &All")},
            {Command::DeleteWordBack, nullptr},       {Command::DeleteWordForward, nullptr},
        };
        std::vector<EditKey> keys;
        // The two word deletions get their keys but a null label, so check the label before using
        // it as text.
        for (const auto& [c, label] : labels) keys.push_back({c, label, editShortcuts(c)});
        return keys;
    }();
    return table;
}

QString SystemClipboard::text() const {
    const QClipboard* cb = QGuiApplication::clipboard();
    return cb ? cb->text(QClipboard::Clipboard) : QString();
}

bool SystemClipboard::setText(const QString& text) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    cb->setText(text, QClipboard::Clipboard);
    // QClipboard::setText returns nothing, so success is judged by reading the text back; any
    // difference counts as failure.
    return cb->text(QClipboard::Clipboard) == text;
}
