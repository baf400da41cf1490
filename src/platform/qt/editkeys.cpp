/*
 * Keeps one table of edit commands with their captions and keys, and searches it both ways: from a
 * command to its keys, and from a key press to its command. The table is built on the first call
 * and handed out by reference after that. The clipboard class wraps Qt's clipboard and confirms
 * each write by reading it back.
 */
#include "platform/qt/editkeys.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

using edit::Command;

const std::vector<EditKey>& editKeys() {
    // The keys of the classic edit control; the ones with Insert are IBM CUA's, which it
    // also takes.
    static const std::vector<EditKey> table = {
        {Command::Undo, QT_TR_NOOP("&Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}},
        {Command::Cut, QT_TR_NOOP("Cu&t"), {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {Command::Copy, QT_TR_NOOP("&Copy"), {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {Command::Paste, QT_TR_NOOP("&Paste"), {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {Command::Delete, QT_TR_NOOP("&Delete"), {QKeySequence(Qt::Key_Delete)}},
        {Command::SelectAll, QT_TR_NOOP("Select &All"), {QKeySequence(Qt::CTRL | Qt::Key_A)}},
        {Command::DeleteWordBack, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_Backspace)}},
        {Command::DeleteWordForward, nullptr, {QKeySequence(Qt::CTRL | Qt::Key_Delete)}},
    };
    return table;
}

QList<QKeySequence> editShortcuts(Command command) {
    for (const EditKey& k : editKeys())
        if (k.command == command) return k.keys;
    return {};
}

std::optional<Command> editCommandForKey(const QKeyEvent* e) {
    // As QKeyEvent::matches reads a key: Del on the keypad is Del.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    // Modifiers left after the mask must match exactly: Ctrl+Shift+Z finds no entry, because Shift
    // makes it a different sequence from Ctrl+Z.
    const QKeySequence pressed(QKeyCombination(mods, Qt::Key(e->key())));
    for (const EditKey& k : editKeys())
        for (const QKeySequence& s : k.keys)
            if (s.matches(pressed) == QKeySequence::ExactMatch) return k.command;
    return std::nullopt;
}

QString SystemClipboard::text() const {
    const QClipboard* cb = QGuiApplication::clipboard();
    // Without a clipboard the caller gets a null string, which also tests as empty.
    return cb ? cb->text(QClipboard::Clipboard) : QString();
}

bool SystemClipboard::setText(const QString& text) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    cb->setText(text, QClipboard::Clipboard);
    // The whole text is compared, so true means the clipboard gave back exactly this string.
    return cb->text(QClipboard::Clipboard) == text;
}
