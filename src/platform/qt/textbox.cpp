/*
 * Turns requests for the whole text or the selection into edits of the page's document, and passes
 * the view's text changes on as Change(). Writes of a whole string or byte array first compare it
 * with the document and stop on a match, so rewriting the same text edits nothing. Other edits run
 * inside session().operation or go through session().replaceSelection. Selection positions are
 * UTF-16 units, turned into UTF-8 byte offsets only where document bytes are read.
 */
#include "platform/qt/textbox.h"
#include "platform/qt/fonts.h"
#include "text/utf8.h"
#include <QMouseEvent>
#include <algorithm>
#include <cstring>

// A text this large (bytes) loads in stages, with a repaint or a report between them.
static constexpr qsizetype kLargeTextBytes = qsizetype(16) << 20;

TextBox::TextBox(Page& page, QWidget* parent) : TextView(page, parent) {
    font_ = verdana(9.75);
    applyFont();
    connect(this, &TextView::textChanged, this, [this] { emit Change(); });
}

// The length test must come first: it keeps `utf8.data() + at` inside the buffer during the walk.
// With spans of 5 and 3 bytes, the second is compared from offset 5. Two empty texts count as
// equal.
bool TextBox::holds(QByteArrayView utf8) const {
    if (document().byteLength() != utf8.size()) return false;
    qint64 at = 0;
    bool same = true;
    document().forEachChunk(0, utf8.size(), [&](QByteArrayView span) {
        same = std::memcmp(span.data(), utf8.data() + at, size_t(span.size())) == 0;
        at += span.size();
        return same;
    });
    return same;
}

QByteArray TextBox::Utf8() const { return document().bytes(0, document().byteLength()); }

QString TextBox::Text() const { return text::utf8::toText(Utf8()); }

// UTF-16 units, not bytes: "é" counts 1 here and 2 in Utf8Length().
qint64 TextBox::TextLength() const { return document().utf16Length(); }

void TextBox::setText(const QString& text) { setUtf8Text(text.toUtf8()); }

void TextBox::setUtf8Text(const QByteArray& utf8) {
    if (holds(utf8)) return;
    session().operation([&] { document().replaceBytes(0, document().byteLength(), utf8); });
}

void TextBox::takeUtf8Text(QByteArray utf8) {
    // Has to precede the move below, after which `utf8` no longer holds the text.
    if (holds(utf8)) return;
    session().operation([&] { document().replaceWhole(std::move(utf8)); });
}

void TextBox::commitReplacements(text::ReplaceBatch& batch) {
    session().operation([&] { batch.commit(); });
}

void TextBox::appendText(const QString& text) {
    if (text.isEmpty()) return;
    const QByteArray utf8 = text.toUtf8();
    session().operation([&] { document().replaceBytes(document().byteLength(), 0, utf8); });
}

void TextBox::loadUtf8(const QByteArray& utf8, const std::function<void()>& step) {
    // Stages worth a repaint between them only on a large text.
    const bool large = utf8.size() >= kLargeTextBytes;
    // Equal text returns before any `step`; otherwise the first call follows the comparison and
    // the second the load.
    if (holds(utf8)) return;
    if (large && step) step();
    session().operation([&] { document().load(utf8); });
    if (large && step) step();
}

bool TextBox::loadUtf8(const QByteArray& utf8, const Progress& progress, const text::TextCensus* census) {
    // Stages worth a report between them only on a large text.
    const bool large = utf8.size() >= kLargeTextBytes;
    // Text already in place counts as loaded, and `progress` is not asked.
    if (holds(utf8)) return true;
    // The fill is one step of the document that cannot stop half way: a stop is heard
    // before it, and leaves the control untouched.
    if (large && !keepGoing(progress, 0, utf8.size())) return false;
    session().operation([&] {
        if (census)
            document().load(utf8, *census);
        else
            document().load(utf8);
    });
    return true;
}

void TextBox::takeDocument(text::Document& doc) {
    session().operation([&] { document().take(doc); });
}

qint64 TextBox::SelStart() const { return selectionStart(); }
qint64 TextBox::SelLength() const { return selectionEnd() - selectionStart(); }

// Collapses the selection to a caret, so call it before setSelLength: start 5, then length 3,
// selects 5 to 8. The reverse order loses the length.
void TextBox::setSelStart(qint64 start) { setSelection(start, start); }

void TextBox::setSelLength(qint64 length) {
    const qint64 start = SelStart();
    setSelection(start, start + std::max<qint64>(0, length));
}

QString TextBox::SelText() const {
    // Each end is converted by itself because unit and byte counts differ: in "aé", units 1 to 2
    // are bytes 1 to 3.
    const qint64 a = toBytePos(selectionStart()), b = toBytePos(selectionEnd());
    return text::utf8::toText(document().bytes(a, b - a));
}

void TextBox::setSelText(const QString& text) {
    session().replaceSelection(text);
}

void TextBox::Undo() { undo(); }

void TextBox::SetFocus() { setFocus(Qt::OtherFocusReason); }

void TextBox::applyFont() {
    setTextFont(font_);
    setTextColors(fore_, back_);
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
    // A size of zero or less keeps the current one.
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
    // Asked before the view handles the event; false reports it as unhandled.
    if (yieldsShortcutToMenu(this, e)) return false;
    return TextView::event(e);
}

void TextBox::mouseReleaseEvent(QMouseEvent* e) {
    // The view finishes its own release handling first, so MouseUp listeners read the resulting
    // selection. Button and modifiers are Qt's enum values.
    TextView::mouseReleaseEvent(e);
    emit MouseUp(int(e->button()), int(e->modifiers()), int(pxToTwips(int(e->position().x()))),
                 int(pxToTwips(int(e->position().y()))));
}
