/*
 * Gives a line edit the EditControl interface, with positions in UTF-16 units. Each text change
 * reaches one textChanged handler, which records it for the one-level undo before it emits Change.
 */
#include "platform/qt/searchbox.h"
#include "platform/qt/editbehaviour.h"
#include <QKeyEvent>

SearchBox::SearchBox(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        undo_.edited();
        emit Change();
    });
}

void SearchBox::setText(const QString& t) {
    // Writing equal text would still move the caret to the end and drop the selection.
    if (t != text()) QLineEdit::setText(t);
}

qint64 SearchBox::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }
void SearchBox::setSelStart(qint64 s) { setCursorPosition(int(std::clamp<qint64>(s, 0, text().size()))); }
void SearchBox::setSelLength(qint64 n) {
    const int s = int(SelStart());
    // The length counts from the present start and is cut at the end of the text: in 10
    // characters, start 7 and length 9 select 3.
    setSelection(s, int(std::clamp<qint64>(n, 0, text().size() - s)));
}
void SearchBox::setSelText(const QString& t) {
    if (!hasSelectedText() && t.isEmpty()) return;
    insert(t);
}

void SearchBox::Undo() { undo_.undo(*this); }

bool SearchBox::event(QEvent* e) {
    if (yieldsShortcutToMenu(this, e)) return false;
    return QLineEdit::event(e);
}

void SearchBox::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        emit KeyPress(13);
    else if (t.size() == 1)
        emit KeyPress(t.at(0).unicode());
    QLineEdit::keyPressEvent(e);
}
