#include "platform/qt/textbox.h"
#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cstring>

TextBox::TextBox(QWidget* parent) : QsciScintilla(parent) {
    setUtf8(true);
    setEolMode(QsciScintilla::EolWindows);
    setEolVisibility(false);
    setWrapMode(QsciScintilla::WrapNone);
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    SendScintilla(SCI_SETMARGINLEFT, 0, 4L);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETHSCROLLBAR, 1UL);
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, (unsigned long)SC_LINECHARACTERINDEX_UTF16);
    // Scintilla's line transposition has no menu that wants it.
    SendScintilla(SCI_CLEARCMDKEY, (unsigned long)('T' + (SCMOD_CTRL << 16)));
    setCaretLineVisible(false);
    font_ = QFont(QStringLiteral("Verdana"));
    font_.setPointSizeF(9.75);
    applyFont();

    connect(this, &QsciScintilla::textChanged, this, [this] {
        if (writing_) return;
        if (!inUndo_) lastWasUndo_ = false;
        emit Change();
    });
}

QByteArray TextBox::Utf8() const {
    const long n = sci(SCI_GETLENGTH);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETCHARACTERPOINTER));
    return QByteArray(p, int(n));
}

QByteArrayView TextBox::Utf8From(qint64 from) const {
    const long n = sci(SCI_GETLENGTH);
    const long a = long(std::clamp<qint64>(from, 0, n));
    // Only a range holding Scintilla's gap is moved to make it contiguous.
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETRANGEPOINTER, (unsigned long)a, n - a));
    return QByteArrayView(p, n - a);
}

QString TextBox::Text() const {
    const long n = sci(SCI_GETLENGTH);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETCHARACTERPOINTER));
    return QString::fromUtf8(p, qsizetype(n));
}

qint64 TextBox::TextLength() const { return toUtf16(sci(SCI_GETLENGTH)); }

void TextBox::emitIfChanged(bool changed) {
    if (!changed) return;
    lastWasUndo_ = false;
    emit Change();
}

void TextBox::setText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const long n = sci(SCI_GETLENGTH);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETCHARACTERPOINTER));
    if (n == utf8.size() && std::memcmp(p, utf8.constData(), size_t(n)) == 0) return;
    writing_ = true;
    // Lengths, not C strings: a page may hold NUL characters.
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_APPENDTEXT, (unsigned long)utf8.size(), utf8.constData());
    SendScintilla(SCI_ENDUNDOACTION);
    writing_ = false;
    emitIfChanged(true);
}

void TextBox::loadUtf8(const QByteArray& utf8) {
    const long n = sci(SCI_GETLENGTH);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETCHARACTERPOINTER));
    const bool changed = !(n == utf8.size() && std::memcmp(p, utf8.constData(), size_t(n)) == 0);
    if (!changed) return;
    writing_ = true;
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_APPENDTEXT, (unsigned long)utf8.size(), utf8.constData());
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_GOTOPOS, 0UL);
    writing_ = false;
    emitIfChanged(true);
}

qint64 TextBox::toUtf16(qint64 pos) const {
    const long line = sci(SCI_LINEFROMPOSITION, (unsigned long)pos);
    const long base = sci(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, SC_LINECHARACTERINDEX_UTF16);
    const long start = sci(SCI_POSITIONFROMLINE, (unsigned long)line);
    return base + sci(SCI_COUNTCODEUNITS, (unsigned long)start, long(pos));
}

qint64 TextBox::toBytePos(qint64 idx) const {
    if (idx <= 0) return 0;
    const long len = sci(SCI_GETLENGTH);
    if (idx >= toUtf16(len)) return len;
    const long line = sci(SCI_LINEFROMINDEXPOSITION, (unsigned long)idx, SC_LINECHARACTERINDEX_UTF16);
    const long start = sci(SCI_POSITIONFROMLINE, (unsigned long)line);
    const long base = sci(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, SC_LINECHARACTERINDEX_UTF16);
    if (idx == base) return start;
    const long p = sci(SCI_POSITIONRELATIVECODEUNITS, (unsigned long)start, long(idx - base));
    return p > 0 ? p : len;
}

qint64 TextBox::SelStart() const { return toUtf16(sci(SCI_GETSELECTIONSTART)); }
qint64 TextBox::SelLength() const {
    return toUtf16(sci(SCI_GETSELECTIONEND)) - toUtf16(sci(SCI_GETSELECTIONSTART));
}

void TextBox::setSelStart(qint64 start) {
    const long p = long(toBytePos(start));
    SendScintilla(SCI_SETSEL, (unsigned long)p, p);
}

void TextBox::setSelLength(qint64 length) {
    const qint64 start16 = SelStart();
    const long a = long(toBytePos(start16));
    const long b = long(toBytePos(start16 + std::max<qint64>(0, length)));
    SendScintilla(SCI_SETSEL, (unsigned long)a, b);
}

QString TextBox::SelText() const {
    const long a = sci(SCI_GETSELECTIONSTART), b = sci(SCI_GETSELECTIONEND);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETRANGEPOINTER, (unsigned long)a, b - a));
    return QString::fromUtf8(p, qsizetype(b - a));
}

// Text typed or pasted at a caret between the CR and the LF of a line break (where a search
// for an empty text can leave it) goes in after the LF: put between them it would split the
// break in two, and Scintilla's UTF-16 line index, and so SelStart, would be one off.
static void caretOutOfLineBreak(TextBox& t) {
    const long a = t.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    if (a != t.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND) || a <= 0 ||
        a >= t.SendScintilla(QsciScintillaBase::SCI_GETLENGTH))
        return;
    if (t.SendScintilla(QsciScintillaBase::SCI_GETCHARAT, (unsigned long)(a - 1)) == '\r' &&
        t.SendScintilla(QsciScintillaBase::SCI_GETCHARAT, (unsigned long)a) == '\n')
        t.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)(a + 1), a + 1);
}

void TextBox::setSelText(const QString& text) {
    if (!text.isEmpty()) caretOutOfLineBreak(*this);
    const long a = sci(SCI_GETSELECTIONSTART), b = sci(SCI_GETSELECTIONEND);
    const QByteArray utf8 = text.toUtf8();
    const char* old = reinterpret_cast<const char*>(sci(SCI_GETRANGEPOINTER, (unsigned long)a, b - a));
    // (An empty range has no pointer to compare: memcmp must not see it.)
    if (b - a == utf8.size() && (b == a || std::memcmp(old, utf8.constData(), size_t(b - a)) == 0)) {
        // Same text: nothing changes but the caret, which ends after it.
        SendScintilla(SCI_SETSEL, (unsigned long)b, b);
        return;
    }
    writing_ = true;
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_SETTARGETRANGE, (unsigned long)a, b);
    SendScintilla(SCI_REPLACETARGET, (unsigned long)utf8.size(), utf8.constData());
    SendScintilla(SCI_ENDUNDOACTION);
    const long end = a + long(utf8.size());
    SendScintilla(SCI_SETSEL, (unsigned long)end, end);
    writing_ = false;
    emitIfChanged(true);
}

void TextBox::Undo() {
    inUndo_ = true;
    if (lastWasUndo_ && isRedoAvailable()) {
        redo();
        lastWasUndo_ = false;
    } else if (isUndoAvailable()) {
        undo();
        lastWasUndo_ = true;
    }
    inUndo_ = false;
}

void TextBox::SetFocus() { setFocus(Qt::OtherFocusReason); }

void TextBox::applyFont() {
    setFont(font_);
    SendScintilla(SCI_STYLESETUNDERLINE, (unsigned long)STYLE_DEFAULT, long(font_.underline()));
    // Without a lexer setColor() writes style 0 only, which STYLECLEARALL then overwrites
    // from the default style: the colours go into the default style first.
    SendScintilla(SCI_STYLESETFORE, (unsigned long)STYLE_DEFAULT, fore_);
    SendScintilla(SCI_STYLESETBACK, (unsigned long)STYLE_DEFAULT, back_);
    setColor(fore_);
    setPaper(back_);
    SendScintilla(SCI_STYLECLEARALL);
    setCaretForegroundColor(fore_);
}

void TextBox::setForeColor(const QColor& c) { fore_ = c; applyFont(); }
void TextBox::setBackColor(const QColor& c) { back_ = c; applyFont(); }
void TextBox::setFontName(const QString& n) { font_.setFamily(n); applyFont(); }
void TextBox::setFontSize(double pt) { if (pt > 0) font_.setPointSizeF(pt); applyFont(); }
void TextBox::setFontBold(bool b) { font_.setBold(b); applyFont(); }
void TextBox::setFontItalic(bool b) { font_.setItalic(b); applyFont(); }
void TextBox::setFontUnderline(bool b) { font_.setUnderline(b); applyFont(); }

void TextBox::copyLookFrom(const TextBox& o) {
    font_ = o.font_;
    fore_ = o.fore_;
    back_ = o.back_;
    applyFont();
}

bool keyBelongsToEnabledAction(QWidget* w, QKeyEvent* e) {
    const QKeySequence pressed(e->keyCombination());
    QWidget* win = w->window();
    for (QAction* a : win->findChildren<QAction*>()) {
        if (!a->isEnabled()) continue;
        for (const QKeySequence& s : a->shortcuts())
            if (s.matches(pressed) == QKeySequence::ExactMatch) return true;
    }
    return false;
}

bool TextBox::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && keyBelongsToEnabledAction(this, static_cast<QKeyEvent*>(e))) {
        e->ignore();
        return false;
    }
    if (e->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(e)->text().isEmpty()) caretOutOfLineBreak(*this);
    return QsciScintilla::event(e);
}

void TextBox::mouseReleaseEvent(QMouseEvent* e) {
    QsciScintilla::mouseReleaseEvent(e);
    emit MouseUp(int(e->button()), int(e->modifiers()), int(pxToTwips(int(e->position().x()))),
                 int(pxToTwips(int(e->position().y()))));
}
