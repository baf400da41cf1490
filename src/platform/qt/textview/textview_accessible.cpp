/*
 * Answers assistive technology's questions about a TextView and carries out its edits, holding no
 * text or selection of its own: each call reads the view or its document afresh. Offsets are the
 * page's UTF-16 units throughout. Reads by character, word, sentence, paragraph or line meet in
 * textAtOffset, which the before and after queries call twice, first to find the unit at the
 * offset and then its neighbour. Changes go through the view's setSelection and replaceSelection.
 * Qt reaches all this through a factory that has to be installed first.
 */
#include "platform/qt/textview/textview_accessible.h"
#include "platform/qt/textview/textview.h"
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <algorithm>

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* v) : QAccessibleWidget(v, QAccessible::EditableText) {}
    TextView* view() const { return static_cast<TextView*>(widget()); }
    const text::Document& doc() const { return view()->document(); }

    // The casts are needed because each interface base sits at its own address within the object,
    // and a void pointer carries no type to adjust it later.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectableText = true;
        s.multiLine = true;
        s.editable = true;
        return s;
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !view()->hasSelection()) return;
        *start = int(view()->selectionStart());
        *end = int(view()->selectionEnd());
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // The view has a single selection, so adding one replaces it.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        // Collapses the selection onto the caret, which stays where it is.
        if (index == 0) view()->setSelection(view()->cursorPosition(), view()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        // start becomes the anchor and end the caret, so a start greater than end selects
        // backwards.
        if (index == 0) view()->setSelection(start, end);
    }
    int cursorPosition() const override { return int(view()->cursorPosition()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int start, int end) const override { return end > start ? doc().text(start, end - start) : QString(); }
    int characterCount() const override { return int(doc().utf16Length()); }
    QRect characterRect(int offset) const override {
        // The whole character: a pair of surrogates, a letter with its marks, a CR LF.
        const auto [from, to] = graphemeAt(offset);
        const QPointF a = view()->pointOf(from);
        const QPointF b = view()->pointOf(to);
        // A CR LF ends on the next line, where the difference in x means nothing, so it gets 1 px.
        // The empty range at the end of the page also comes out 1 px wide.
        const double w = b.y() == a.y() ? std::max(1.0, b.x() - a.x()) : 1.0;
        QRect r(a.toPoint(), QSize(int(w), view()->lineHeight()));
        r.moveTo(view()->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint p = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(p)) return -1;
        return int(view()->positionAt(p));
    }
    void scrollToSubstring(int start, int end) override {
        const qint64 caret = view()->cursorPosition(), anchor = view()->anchorPosition();
        view()->setSelection(end, start);  // shows the start, then the selection goes back
        view()->setSelection(anchor, caret);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset + 1;
        return QString();
    }

    // The character (grapheme cluster) holding a UTF-16 offset, read from a small slice:
    // [start, end), empty at the end of the page.
    std::pair<qint64, qint64> graphemeAt(qint64 offset) const {
        const qint64 n = doc().utf16Length();
        offset = std::clamp<qint64>(offset, 0, n);
        constexpr qint64 reach = 64;  // clusters are far shorter
        const qint64 lo = std::max<qint64>(0, offset - reach), hi = std::min(n, offset + reach);
        const QString s = doc().text(lo, hi - lo);
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
        f.setPosition(int(offset - lo));
        // In "a\r\nb", offset 2 is inside the CR LF: the boundary before it is 1 and the one after
        // is 3, giving [1, 3). An offset already on a boundary starts its own cluster.
        const qint64 from = f.isAtBoundary() ? f.position() : f.toPreviousBoundary();
        // The search backwards may have moved the finder, so it is put back before searching
        // forwards.
        f.setPosition(int(offset - lo));
        const qint64 to = f.toNextBoundary();
        // At the end of the page there is no next boundary and the finder returns -1, which
        // becomes the empty range.
        if (from < 0 || to < 0) return {offset, offset};
        return {lo + from, lo + to};
    }

    // By Qt's convention -1 is the end of the text and -2 the caret.
    int resolve(int offset) const {
        if (offset == -1) return characterCount();
        if (offset == -2) return cursorPosition();
        // Negative offsets other than -1 and -2 become 0. A resolved offset is never negative, so
        // resolving it again in textAtOffset changes nothing.
        return int(std::clamp<qint64>(offset, 0, doc().utf16Length()));
    }

    // Everything reads the offset's neighbourhood only: Qt's own helpers for the text before
    // and after an offset copy the whole page for every call.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        int s = 0, e = 0;
        textAtOffset(resolve(offset), type, &s, &e);
        // The s <= 0 test also protects the call below: s - 1 would be -1 there, which resolve
        // takes as the end of the text.
        if (type == QAccessible::NoBoundary || s <= 0) {
            *start = *end = std::max(0, s);
            return QString();
        }
        // The unit before is the one holding the last position ahead of this one. By lines in
        // "ab\r\ncd", offset 5 gives s = 4, and offset 3 then finds [0, 4).
        return textAtOffset(s - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        int s = 0, e = 0;
        textAtOffset(resolve(offset), type, &s, &e);
        if (type == QAccessible::NoBoundary || e >= characterCount()) {
            *start = *end = characterCount();
            return QString();
        }
        // Words and sentences stop at a line's end: the next one begins the next line.
        const qint64 line = doc().lineOfUtf16(e);
        // An empty unit means the offset is at its line's end, where asking again at e would
        // return the same empty unit. By words in "ab\r\ncd", offset 2 gives [2, 2), so the search
        // goes on from 4 and finds "cd".
        if (e == s && line + 1 < doc().lineCount()) return textAtOffset(int(doc().lineStartUtf16(line + 1)), type, start, end);
        return textAtOffset(e, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        const qint64 n = doc().utf16Length();
        offset = resolve(offset);
        if (type == QAccessible::LineBoundary) {
            const qint64 line = doc().lineOfUtf16(offset);
            const qint64 a = doc().lineStartUtf16(line);
            // The line's break belongs to it; the last line runs to the end of the page.
            const qint64 b = line + 1 < doc().lineCount() ? doc().lineStartUtf16(line + 1) : n;
            *start = int(a);
            *end = int(b);
            return doc().text(a, b - a);
        }
        // The whole page is the unit whatever the offset, so this copy grows with the page.
        if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = int(n);
            return doc().text(0, n);
        }
        if (type == QAccessible::CharBoundary) {
            const auto [a, b] = graphemeAt(offset);
            *start = int(a);
            *end = int(b);
            return doc().text(a, b - a);
        }
        // Words, sentences, paragraphs: a window of the line around the offset.
        const qint64 line = doc().lineOfUtf16(offset);
        const qint64 ls = doc().lineStartUtf16(line), le = ls + doc().lineLengthUtf16(line);
        // Bounds the cost on very long lines: offset 5000 in a line covering [0, 10000) reads
        // [2952, 7048). A paragraph is this window too, so it holds at most 4096 units.
        const qint64 a = std::max(ls, qint64(offset) - 2048), b = std::min(le, qint64(offset) + 2048);
        const QString s = doc().text(a, b - a);
        // Paragraphs also get Sentence here, but return before kind is used.
        const auto kind = type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence;
        if (type == QAccessible::ParagraphBoundary) {
            *start = int(a);
            *end = int(b);
            return s;
        }
        QTextBoundaryFinder f(kind, s);
        f.setPosition(int(offset - a));
        qint64 from = f.isAtBoundary() ? f.position() : f.toPreviousBoundary();
        f.setPosition(int(offset - a));
        qint64 to = f.toNextBoundary();
        if (from < 0) from = 0;
        // At the end of the slice from and to both become its size; textAfterOffset relies on that
        // empty result to move to the next line.
        if (to < 0) to = s.size();
        *start = int(a + from);
        *end = int(a + to);
        return s.mid(from, to - from);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        // The selection has to be set first, since replaceSelection acts on whatever is selected.
        // Equal offsets make it an insertion, and an empty text a deletion.
        view()->setSelection(startOffset, endOffset);
        view()->replaceSelection(text);
    }
};

namespace {
QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt asks with each class name up the chain: derived views are answered here too.
    if (className == QLatin1String("TextView"))
        if (auto* v = qobject_cast<TextView*>(object)) return new TextViewAccessible(v);
    // Null leaves the object to the other factories.
    return nullptr;
}
}  // namespace

void installTextViewAccessible() {
    // The static's initialiser runs once however often this is called, so the factory is
    // registered a single time; the comma gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}
