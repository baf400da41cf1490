/*
 * Answers accessibility queries about a TextBox by turning them into Scintilla messages or calls
 * on the box. Callers count in UTF-16 units and Scintilla in bytes, so an offset meant for a
 * message goes through toBytePos and a position that comes back goes through toUtf16. The object
 * keeps no text or offsets of its own: each call reads the widget afresh. Qt gets it from the
 * factory at the end.
 */
#include "platform/qt/textbox_accessible.h"
#include "platform/qt/textbox.h"
#include <QAccessibleWidget>
#include <algorithm>

namespace {

class TextBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextBoxAccessible(TextBox* t) : QAccessibleWidget(t, QAccessible::EditableText) {}
    TextBox* box() const { return static_cast<TextBox*>(widget()); }
    long sci(unsigned msg, unsigned long w = 0, long l = 0) const { return box()->SendScintilla(msg, w, l); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The text interface is a second base at its own address, so the cast must come before the
        // pointer becomes void*.
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectableText = true;
        s.multiLine = true;
        s.editable = true;
        return s;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || selectionCount() == 0) return;
        *start = int(box()->SelStart());
        *end = int(box()->SelStart() + box()->SelLength());
    }
    int selectionCount() const override { return sci(QsciScintillaBase::SCI_GETSELECTIONEMPTY) ? 0 : 1; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) box()->setSelStart(cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        // The box takes a length where the caller gives an end: 5 to 9 becomes start 5, length 4.
        // The length counts from the start, so the start is set first.
        box()->setSelStart(start);
        box()->setSelLength(end - start);
    }
    int cursorPosition() const override { return int(box()->toUtf16(sci(QsciScintillaBase::SCI_GETCURRENTPOS))); }
    void setCursorPosition(int position) override { box()->setSelStart(position); }
    QString text(int start, int end) const override {
        const long a = long(box()->toBytePos(start)), b = long(box()->toBytePos(end));
        // An empty or reversed range ends here, so the pointer is never asked for with a length of
        // zero or less.
        if (b <= a) return QString();
        const char* p =
            reinterpret_cast<const char*>(sci(QsciScintillaBase::SCI_GETRANGEPOINTER, (unsigned long)a, b - a));
        return QString::fromUtf8(p, b - a);
    }
    int characterCount() const override { return int(box()->TextLength()); }
    QRect characterRect(int offset) const override {
        const long pos = long(box()->toBytePos(offset));
        const int x = int(sci(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, pos));
        const int y = int(sci(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos));
        // Steps over a whole character, however many bytes it has. At a line's end the next
        // position is on the line below and x2 falls left of x; the width is then 1.
        const long next = sci(QsciScintillaBase::SCI_POSITIONAFTER, (unsigned long)pos);
        const int x2 = int(sci(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, next));
        const int h = int(sci(QsciScintillaBase::SCI_TEXTHEIGHT,
                              (unsigned long)sci(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)pos)));
        QRect r(x, y, std::max(1, x2 - x), h);
        r.moveTo(box()->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint p = box()->viewport()->mapFromGlobal(point);
        // This message answers -1 when no text is near the point, which must be caught before the
        // conversion to UTF-16.
        const long pos = sci(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, (unsigned long)p.x(), p.y());
        return pos < 0 ? -1 : int(box()->toUtf16(pos));
    }
    void scrollToSubstring(int start, int end) override {
        // Scintilla favours the second position when both do not fit, so the start stays in view.
        sci(QsciScintillaBase::SCI_SCROLLRANGE, (unsigned long)box()->toBytePos(end), long(box()->toBytePos(start)));
    }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return QString();
    }
};

}  // namespace

QAccessibleInterface* textBoxAccessibleFactory(const QString& className, QObject* object) {
    // Null for any other class lets Qt go on to its other factories.
    if (className == QLatin1String("TextBox"))
        if (auto* t = qobject_cast<TextBox*>(object)) return new TextBoxAccessible(t);
    return nullptr;
}
