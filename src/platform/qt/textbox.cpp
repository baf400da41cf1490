#include "platform/qt/textbox.h"
#include "platform/qt/fonts.h"
#include "text/utf8.h"
#include "platform/qt/textbox_accessible.h"
#include <QAccessible>
#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cstring>

TextBox::TextBox(QWidget* parent) : QsciScintilla(parent) {
    // Ours is asked before QScintilla's, which is never made for a page then.
    static const bool accessibleInstalled = (QAccessible::installFactory(textBoxAccessibleFactory), true);
    (void)accessibleInstalled;
    freshDocument(0);
    indexLines();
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
    // Scintilla's line transposition has no menu that wants it.
    SendScintilla(SCI_CLEARCMDKEY, (unsigned long)('T' + (SCMOD_CTRL << 16)));
    setCaretLineVisible(false);
    font_ = verdana(9.75);
    applyFont();

    // Scintilla is told to report a change only just before it makes it, not after:
    // QScintilla's accessibility layer answers the after-report with a count of the
    // characters from the start of the page to the change and a copy of the inserted text,
    // which made every keystroke on a large page cost time in proportion to the page (a
    // second per key at 100 MB) and a load copy the whole text twice. Change is then sent
    // when the event or command that made the change has returned (flushChange).
    SendScintilla(SCI_SETMODEVENTMASK, (unsigned long)(SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE));
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, [this](int, int type) {
        if (!writing_ && (type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE))) pendingChange_ = true;
    });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & (SC_UPDATE_CONTENT | SC_UPDATE_SELECTION)) tellCaret();
    });
}

void TextBox::flushChange() {
    if (!pendingChange_) return;
    pendingChange_ = false;
    undo_.edited();
    emit Change();
}

void TextBox::tellCaret() {
    if (!QAccessible::isActive()) return;
    QAccessibleTextCursorEvent ev(this, int(toUtf16(sci(SCI_GETCURRENTPOS))));
    QAccessible::updateAccessibility(&ev);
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
    return text::utf8::toText(QByteArrayView(p, qsizetype(n)));
}

qint64 TextBox::TextLength() const { return toUtf16(sci(SCI_GETLENGTH)); }

void TextBox::emitIfChanged(bool changed) {
    if (!changed) return;
    undo_.edited();
    emit Change();
}

void TextBox::setText(const QString& text) { setUtf8Text(text.toUtf8()); }

void TextBox::setUtf8Text(const QByteArray& utf8) {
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

void TextBox::appendText(const QString& text) {
    if (text.isEmpty()) return;
    const QByteArray utf8 = text.toUtf8();
    writing_ = true;
    SendScintilla(SCI_APPENDTEXT, (unsigned long)utf8.size(), utf8.constData());
    writing_ = false;
    emitIfChanged(true);
}

void TextBox::freshDocument(qint64 bytes) {
    // Without a lexer nothing is ever styled: a document without style bytes saves one
    // byte per byte of text (100 MB on a 100 MB page) and the time to clear them.
    void* doc = reinterpret_cast<void*>(SendScintilla(SCI_CREATEDOCUMENT, (unsigned long)std::max<qint64>(bytes, 0),
                                                      long(SC_DOCUMENTOPTION_STYLES_NONE)));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, doc);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, doc);  // the control now holds the only reference
    // Code page, line-break mode and the UTF-16 line index belong to the document.
    setUtf8(true);
    setEolMode(QsciScintilla::EolWindows);
}

void TextBox::indexLines() {
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, (unsigned long)SC_LINECHARACTERINDEX_UTF16);
}

void TextBox::loadUtf8(const QByteArray& utf8, const std::function<void()>& step) {
    loadUtf8(utf8, [&step](qint64, qint64) {
        if (step) step();
        return true;
    });
}

bool TextBox::loadUtf8(const QByteArray& utf8, const Progress& progress) {
    const long n = sci(SCI_GETLENGTH);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETCHARACTERPOINTER));
    const bool changed = !(n == utf8.size() && std::memcmp(p, utf8.constData(), size_t(n)) == 0);
    if (!changed) return true;
    writing_ = true;
    // The old document is kept until the load is through, so that a stop can give it back.
    const long old = sci(SCI_GETDOCPOINTER);
    const long anchor = sci(SCI_GETANCHOR), caret = sci(SCI_GETCURRENTPOS), top = sci(SCI_GETFIRSTVISIBLELINE);
    SendScintilla(SCI_ADDREFDOCUMENT, 0UL, old);
    // A new document sized for the text: the old one and its undo history go at once,
    // and the buffer is not regrown while the text goes in.
    freshDocument(utf8.size());
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    // In pieces that end at a line feed, so a CR LF is never split between two of them.
    constexpr qsizetype piece = qsizetype(16) << 20;
    for (qsizetype at = 0; at < utf8.size();) {
        qsizetype end = std::min(utf8.size(), at + piece);
        if (end < utf8.size()) {
            const void* lf = std::memchr(utf8.constData() + end, '\n', size_t(utf8.size() - end));
            end = lf ? static_cast<const char*>(lf) - utf8.constData() + 1 : utf8.size();
        }
        SendScintilla(SCI_APPENDTEXT, (unsigned long)(end - at), utf8.constData() + at);
        at = end;
        if (at < utf8.size() && !keepGoing(progress, at, utf8.size())) {
            SendScintilla(SCI_SETDOCPOINTER, 0UL, old);
            SendScintilla(SCI_RELEASEDOCUMENT, 0UL, old);
            SendScintilla(SCI_SETSEL, (unsigned long)anchor, caret);
            SendScintilla(SCI_SETFIRSTVISIBLELINE, (unsigned long)top);
            writing_ = false;
            return false;
        }
    }
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, old);
    // Built in one pass over the loaded text rather than line by line while it goes in.
    indexLines();
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_GOTOPOS, 0UL);
    writing_ = false;
    emitIfChanged(true);
    return true;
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
    if (p > 0) return p;
    // Between the two halves of a character beyond 16 bits: the position before it.
    const long before = sci(SCI_POSITIONRELATIVECODEUNITS, (unsigned long)start, long(idx - base - 1));
    return before >= 0 ? before : len;
}

qint64 TextBox::SelStart() const { return toUtf16(sci(SCI_GETSELECTIONSTART)); }
qint64 TextBox::SelLength() const { return toUtf16(sci(SCI_GETSELECTIONEND)) - toUtf16(sci(SCI_GETSELECTIONSTART)); }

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
    return text::utf8::toText(QByteArrayView(p, qsizetype(b - a)));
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
    // An empty range may come back as a null pointer: never hand that to memcmp.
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
    undo_.undo(*this, [this] { flushChange(); });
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

void TextBox::setForeColor(const QColor& c) {
    fore_ = c;
    applyFont();
}
void TextBox::setBackColor(const QColor& c) {
    back_ = c;
    applyFont();
}
void TextBox::setFontName(const QString& n) {
    font_.setFamily(n);
    applyFont();
}
void TextBox::setFontSize(double pt) {
    if (pt > 0) font_.setPointSizeF(pt);
    applyFont();
}
void TextBox::setFontBold(bool b) {
    font_.setBold(b);
    applyFont();
}
void TextBox::setFontItalic(bool b) {
    font_.setItalic(b);
    applyFont();
}
void TextBox::setFontUnderline(bool b) {
    font_.setUnderline(b);
    applyFont();
}

void TextBox::copyLookFrom(const TextBox& o) {
    font_ = o.font_;
    fore_ = o.fore_;
    back_ = o.back_;
    applyFont();
}

bool TextBox::event(QEvent* e) {
    if (yieldsShortcutToMenu(this, e)) return false;
    if (e->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(e)->text().isEmpty()) caretOutOfLineBreak(*this);
    const bool handled = QsciScintilla::event(e);
    flushChange();
    return handled;
}

bool TextBox::viewportEvent(QEvent* e) {
    // Mouse, drops and the context menu reach the text through the viewport.
    const bool handled = QsciScintilla::viewportEvent(e);
    flushChange();
    return handled;
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const {
    // QScintilla answers these from the caret's paragraph, which runs to the nearest blank
    // lines: on a large page without any, the whole text, scanned and converted on every
    // keystroke and repaint (Qt asks each time the caret moves). An input method needs the
    // text near the caret only: the caret's line, at most 1 KB either side of it.
    switch (query) {
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
    case Qt::ImCurrentSelection: break;
    default: return QsciScintilla::inputMethodQuery(query);
    }
    const long pos = sci(SCI_GETCURRENTPOS);
    const long line = sci(SCI_LINEFROMPOSITION, (unsigned long)pos);
    long a = std::max(sci(SCI_POSITIONFROMLINE, (unsigned long)line), pos - 1024L);
    long b = std::min(sci(SCI_GETLINEENDPOSITION, (unsigned long)line), pos + 1024L);
    auto isTail = [this](long at) { return (sci(SCI_GETCHARAT, (unsigned long)at) & 0xC0) == 0x80; };
    while (a < pos && isTail(a)) ++a;  // whole characters only
    while (b > pos && isTail(b)) --b;
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETRANGEPOINTER, (unsigned long)a, b - a));
    const QByteArrayView around(p, b - a);
    auto units = [&](long at) { return QString::fromUtf8(around.first(std::clamp(at, a, b) - a)).size(); };
    switch (query) {
    case Qt::ImCursorPosition: return units(pos);
    case Qt::ImAnchorPosition: return units(sci(SCI_GETANCHOR));
    case Qt::ImSurroundingText: return QString::fromUtf8(around);
    case Qt::ImTextBeforeCursor: return QString::fromUtf8(around.first(pos - a));
    case Qt::ImTextAfterCursor: return QString::fromUtf8(around.sliced(pos - a));
    default: {
        // The selection, when it is small enough to hand over.
        const long s = sci(SCI_GETSELECTIONSTART), e = sci(SCI_GETSELECTIONEND);
        return e - s <= 4096 ? SelText() : QString();
    }
    }
}

void TextBox::mouseReleaseEvent(QMouseEvent* e) {
    QsciScintilla::mouseReleaseEvent(e);
    emit MouseUp(int(e->button()), int(e->modifiers()), int(pxToTwips(int(e->position().x()))),
                 int(pxToTwips(int(e->position().y()))));
}
