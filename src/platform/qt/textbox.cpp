#include "platform/qt/textbox.h"
#include "platform/qt/fonts.h"
#include "text/utf8.h"
#include <QMouseEvent>
#include <algorithm>

TextBox::TextBox(Page& page, QWidget* parent) : TextView(page, parent) {
    showLook();
    connect(this, &TextView::textChanged, this, [this] { emit Change(); });
}

bool TextBox::holds(QByteArrayView utf8) const { return page().holds(utf8); }

QByteArray TextBox::Utf8() const { return document().bytes(0, document().byteLength()); }

QString TextBox::Text() const { return text::utf8::toText(Utf8()); }

qint64 TextBox::TextLength() const { return document().utf16Length(); }

void TextBox::setText(const QString& text) { setUtf8Text(text.toUtf8()); }

void TextBox::setUtf8Text(const QByteArray& utf8) {
    if (holds(utf8)) return;
    session().operation([&] { document().replaceBytes(0, document().byteLength(), utf8); });
}

void TextBox::takeUtf8Text(QByteArray utf8) {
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
    const bool large = utf8.size() >= Page::largeLoad;
    if (holds(utf8)) return;
    if (large && step) step();
    page().load(utf8);
    if (large && step) step();
}

bool TextBox::loadUtf8(const QByteArray& utf8, const Progress& progress, const text::TextCensus* census) {
    return page().load(utf8, progress, census);
}

void TextBox::takeDocument(text::Document& doc) { page().take(doc); }

qint64 TextBox::SelStart() const { return selectionStart(); }
qint64 TextBox::SelLength() const { return selectionEnd() - selectionStart(); }

void TextBox::setSelStart(qint64 start) { setSelection(start, start); }

void TextBox::setSelLength(qint64 length) {
    const qint64 start = SelStart();
    setSelection(start, start + std::max<qint64>(0, length));
}

QString TextBox::SelText() const {
    const qint64 a = toBytePos(selectionStart()), b = toBytePos(selectionEnd());
    return text::utf8::toText(document().bytes(a, b - a));
}

void TextBox::setSelText(const QString& text) {
    session().replaceSelection(text);
}

void TextBox::Undo() { undo(); }

void TextBox::SetFocus() { setFocus(Qt::OtherFocusReason); }

QFont TextBox::pageFont() const {
    const PageLook& l = look();
    QFont f = verdana(l.points, l.bold);
    f.setFamily(l.family);
    f.setItalic(l.italic);
    f.setUnderline(l.underline);
    return f;
}

void TextBox::showLook() {
    // A new font lays the page out again: only when it is another font.
    const QFont font = pageFont();
    if (!(textFont() == font)) setTextFont(font);
    const QColor text(look().text), paper(look().paper);
    if (textColor() != text || paperColor() != paper) setTextColors(text, paper);
}

void TextBox::setForeColor(const QColor& c) {
    look().text = c.rgba();
    showLook();
}
void TextBox::setBackColor(const QColor& c) {
    look().paper = c.rgba();
    showLook();
}
void TextBox::setFontName(const QString& n) {
    look().family = n;
    showLook();
}
void TextBox::setFontSize(double pt) {
    if (pt > 0) look().points = pt;
    showLook();
}
void TextBox::setFontBold(bool b) {
    look().bold = b;
    showLook();
}
void TextBox::setFontItalic(bool b) {
    look().italic = b;
    showLook();
}
void TextBox::setFontUnderline(bool b) {
    look().underline = b;
    showLook();
}

bool TextBox::event(QEvent* e) {
    if (yieldsShortcutToMenu(this, e)) return false;
    return TextView::event(e);
}

void TextBox::mouseReleaseEvent(QMouseEvent* e) {
    TextView::mouseReleaseEvent(e);
    emit MouseUp(int(e->button()), int(e->modifiers()), int(pxToTwips(int(e->position().x()))),
                 int(pxToTwips(int(e->position().y()))));
}
