#include "platform/qt/textview/textview.h"
#include "edit/core/words.h"
#include "text/linebreak.h"
#include "platform/qt/editbehaviour.h"
#include "platform/qt/editkeys.h"
#include "platform/qt/textview/textview_accessible.h"
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <cmath>
#include <optional>

namespace {
constexpr int kMargin = 4;           // px left of the text, as the old page had
constexpr qint64 kImWindow = 1024;   // units either side of the caret an input method sees
constexpr double kBarSteps = 1e9;    // the horizontal bar's largest range, in steps
constexpr qint64 kAccessibleText = 1 << 20;  // units of an edit's text a screen reader is told

// The horizontal bar repaints only when its handle moves by a pixel or reaches an end: on a
// 5 MB line a scroll of a few characters moves it by nothing, and its repaint was much of
// a keystroke that scrolls.
class SidewaysBar : public QScrollBar {
public:
    explicit SidewaysBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

protected:
    void sliderChange(SliderChange change) override {
        if (change == SliderValueChange && look() == painted_) return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* e) override {
        painted_ = look();
        QScrollBar::paintEvent(e);
    }

private:
    struct Look {
        QRect handle;
        bool atStart = false, atEnd = false;
        bool operator==(const Look& o) const { return handle == o.handle && atStart == o.atStart && atEnd == o.atEnd; }
    };
    Look look() const {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }
    Look painted_;
};

}  // namespace

// One line of the document as a LineSource: its start found once, slices read on demand.
class TextView::DocLine : public textview::LineSource {
public:
    DocLine(const text::Document& d, qint64 line)
        : d_(d), start_(d.lineStartUtf16(line)), len_(d.lineLengthUtf16(line)) {}
    // A line whose place is known and whose text is `text` (read with its neighbours).
    DocLine(const text::Document& d, qint64 start, QStringView text)
        : d_(d), start_(start), len_(text.size()), text_(text), hasText_(true) {}
    qint64 start() const { return start_; }
    qint64 length() const override { return len_; }
    QString slice(qint64 from, qint64 n) const override {
        from = std::clamp<qint64>(from, 0, len_);
        n = std::clamp<qint64>(n, 0, len_ - from);
        return hasText_ ? text_.mid(from, n).toString() : d_.text(start_ + from, n);
    }

private:
    const text::Document& d_;
    qint64 start_, len_;
    QStringView text_;
    bool hasText_ = false;
};

TextView::TextView(Page& page, QWidget* parent)
    : QAbstractScrollArea(parent), page_(page), doc_(page.document), sel_(page.selection), session_(page.editing) {
    installTextViewAccessible();
    session_.addListener(this);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Every paint fills its rectangle: the widgets beneath are not painted first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBar(new SidewaysBar(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        viewport()->update(caretRect());
    });
    setTextFont(font());
}

TextView::~TextView() { session_.removeListener(this); }

// ---- the look ----

void TextView::setTextFont(const QFont& font) {
    style_.font = font;
    const QFontMetricsF fm(font);
    lineHeight_ = std::max(1, int(std::ceil(fm.lineSpacing())));
    style_.averageWidth = std::max(1.0, fm.averageCharWidth());
    // Tab stops every 8 blanks, as the classic control has them.
    style_.tabWidth = std::max(1.0, 8 * fm.horizontalAdvance(QLatin1Char(' ')));
    style_.pictures = textview::ControlPictures(font);
    lines_.clear();
    composing_.reset();
    maxWidth_ = 0;
    updateScrollBars();
    viewport()->update();
}

void TextView::setTextColors(const QColor& text, const QColor& paper) {
    fore_ = text;
    paper_ = paper;
    viewport()->update();
}

// ---- positions ----

// The steps are edit/core's, shared with the session's moves and deletions.
qint64 TextView::lineEnd(qint64 line) const { return edit::lineEnd(doc_, line); }
qint64 TextView::clampPosition(qint64 pos) const { return edit::clampPosition(doc_, pos); }

std::pair<qint64, qint64> TextView::wordAt(qint64 pos) const { return edit::wordAt(doc_, pos); }

std::pair<qint64, qint64> TextView::lineAt(qint64 pos) const {
    const qint64 line = doc_.lineOfUtf16(pos);
    return {doc_.lineStartUtf16(line), line + 1 < doc_.lineCount() ? doc_.lineStartUtf16(line + 1) : lineEnd(line)};
}

// ---- caret and selection ----

void TextView::setSelection(qint64 anchor, qint64 caret) { session_.select(anchor, caret); }

void TextView::selectionPlaced(const text::Selection& before) {
    if (before.anchor == sel_.anchor && before.caret == sel_.caret) return ensureCaretVisible();
    const qint64 oldA = before.start(), oldB = before.end();
    const QRect oldCaret = caretRect(before.caret);
    if (before.caret != sel_.caret && composing_) {
        // The preedit moves with the caret: its old line is drawn without it.
        viewport()->update(QRect(0, int(oldCaret.top()), viewport()->width(), lineHeight_));
        composing_.reset();
    }
    desiredX_ = -1;
    ensureCaretVisible();
    // Repaint the lines whose selection changed, and the caret.
    if (oldA != oldB || sel_.anchor != sel_.caret) {
        const qint64 first = firstVisibleLine();
        const qint64 a = doc_.lineOfUtf16(std::min(oldA, selectionStart()));
        const qint64 b = doc_.lineOfUtf16(std::max(oldB, selectionEnd()));
        const int top = int(std::max<qint64>(-1, a - first)) * lineHeight_;
        const int bottom = int(std::min<qint64>(visibleLines() + 1, b - first + 1)) * lineHeight_;
        if (bottom > top) viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
    }
    viewport()->update(oldCaret);
    restartBlink();
    tellCaret();
    // The input method places its candidate window at the caret and reads around it.
    if (hasFocus()) updateMicroFocus();
    emit selectionChanged();
}

void TextView::setCaret(qint64 pos, bool extend) {
    const double keep = desiredX_;
    setSelection(extend ? sel_.anchor : pos, pos);
    desiredX_ = keep;
}

QString TextView::selectedText() const { return doc_.text(selectionStart(), selectionEnd() - selectionStart()); }

void TextView::replaceSelection(const QString& text) { session_.write(text); }

edit::Outcome TextView::runCommand(edit::Command command, edit::Clipboard& clipboard, bool extends) {
    const edit::Outcome out = session_.run(command, clipboard, extends);
    if (out == edit::Outcome::Refused) emit clipboardRefused();
    return out;
}

namespace {
void onSystemClipboard(TextView& v, edit::Command c) {
    SystemClipboard clipboard;
    v.runCommand(c, clipboard);
}
}  // namespace

void TextView::undo() { onSystemClipboard(*this, edit::Command::Undo); }
void TextView::copy() { onSystemClipboard(*this, edit::Command::Copy); }
void TextView::cut() { onSystemClipboard(*this, edit::Command::Cut); }
void TextView::paste() { onSystemClipboard(*this, edit::Command::Paste); }

void TextView::deleteSelection() { onSystemClipboard(*this, edit::Command::Delete); }

void TextView::selectAll() { onSystemClipboard(*this, edit::Command::SelectAll); }

void TextView::toPrimarySelection() {
    QClipboard* cb = QGuiApplication::clipboard();
    if (cb && cb->supportsSelection() && hasSelection()) cb->setText(selectedText(), QClipboard::Selection);
}

// ---- what the session tells ----

void TextView::changed() {
    if (sel_.caret != toldCaret_) tellCaret();
    emit textChanged();
}

qint64 TextView::removedTextWanted() const { return QAccessible::isActive() ? kAccessibleText : 0; }

void TextView::edited(const text::Edit& e, QByteArrayView inserted, const QString& removed) {
    showEdit(e, inserted, removed);
}

void TextView::editedMany(const text::Edit& summary) {
    // The new text only for a screen reader, as edited() gives it; the old one is gone.
    QByteArray added;
    if (QAccessible::isActive() && summary.insertedUtf16 <= kAccessibleText)
        added = doc_.bytes(summary.bytePos, summary.insertedBytes);
    showEdit(summary, added, QString());
}

void TextView::showEdit(const text::Edit& e, QByteArrayView inserted, const QString& removed) {
    composing_.reset();
    if (e.removedBreaks == 0 && e.insertedBreaks == 0) {
        auto it = lines_.find(e.line);
        if (it != lines_.end()) {
            const DocLine src(doc_, e.line);
            // A multi-edit step reports its edits once all are in place: a line that does
            // not have the length this edit gives it has more to come, and is cut afresh.
            if (it->second->length() - e.removedUtf16 + e.insertedUtf16 != src.length()) {
                lines_.erase(it);
            } else {
                it->second->edited(e.utf16Pos - src.start(), e.removedUtf16, e.insertedUtf16, src);
                noteWidth(it->second->width());
            }
        }
        const qint64 first = firstVisibleLine();
        viewport()->update(QRect(0, int(std::clamp<qint64>(e.line - first, -1, visibleLines() + 1)) * lineHeight_,
                                 viewport()->width(), lineHeight_));
    } else {
        // Lines after the edit move by the breaks it changed; the edited ones are laid out anew.
        std::map<qint64, std::unique_ptr<textview::LineLayout>> kept;
        const qint64 shift = e.insertedBreaks - e.removedBreaks;
        for (auto& [line, layout] : lines_) {
            if (line < e.line)
                kept.emplace(line, std::move(layout));
            else if (line > e.line + e.removedBreaks)
                kept.emplace(line + shift, std::move(layout));
        }
        lines_ = std::move(kept);
        updateScrollBars();
        viewport()->update();
    }
    if (QAccessible::isActive()) {
        if (e.removedUtf16 > 0) {
            QAccessibleTextRemoveEvent ev(this, int(e.utf16Pos), removed);
            QAccessible::updateAccessibility(&ev);
        }
        if (e.insertedUtf16 > 0) {
            const QString added = e.insertedUtf16 <= kAccessibleText ? QString::fromUtf8(inserted) : QString();
            QAccessibleTextInsertEvent ev(this, int(e.utf16Pos), added);
            QAccessible::updateAccessibility(&ev);
        }
    }
}

void TextView::reloaded() {
    lines_.clear();
    composing_.reset();
    desiredX_ = -1;
    maxWidth_ = 0;
    xOffset_ = 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

textview::LineLayout& TextView::lineLayout(qint64 line, const DocLine* src) {
    auto& slot = lines_[line];
    if (!slot) {
        slot = std::make_unique<textview::LineLayout>(&style_, &stats_);
        if (src)
            slot->build(*src);
        else
            slot->build(DocLine(doc_, line));
    }
    return *slot;
}

// ---- geometry and scrolling ----

int TextView::firstVisibleLine() const { return verticalScrollBar()->value(); }

int TextView::visibleLines() const { return std::max(1, viewport()->height() / lineHeight_); }

TextView::Composing* TextView::composing(qint64 caret) {
    if (preedit_.isEmpty()) return nullptr;
    if (composing_) return composing_.get();
    auto c = std::make_unique<Composing>();
    c->at = caret;
    c->line = doc_.lineOfUtf16(caret);
    const DocLine src(doc_, c->line);
    textview::LineLayout& ll = lineLayout(c->line);
    const qint64 col = std::min(caret - src.start(), src.length());
    c->segment = ll.segmentOf(col);
    c->column = int(col - ll.segmentStart(c->segment));
    // One segment (a few thousand units at most) laid out again for each preedit change.
    const QTextLayout* plain = ll.layoutOf(c->segment, src);
    c->layout.setText(plain->text());
    c->layout.setFont(style_.font);
    c->layout.setTextOption(plain->textOption());
    c->layout.setPreeditArea(c->column, preedit_);
    QList<QTextLayout::FormatRange> formats = preeditFormats_;
    for (QTextLayout::FormatRange& f : formats) f.start += c->column;
    // The control characters' cells, those after the caret beyond the preedit.
    for (QTextLayout::FormatRange f : plain->formats()) {
        if (f.start >= c->column) f.start += int(preedit_.size());
        formats.append(f);
    }
    for (textview::ControlMark m : ll.controlMarks(c->segment)) {
        if (m.column >= c->column) m.column += int(preedit_.size());
        c->marks.push_back(m);
    }
    c->layout.setFormats(formats);
    c->layout.beginLayout();
    QTextLine tl = c->layout.createLine();
    if (tl.isValid()) {
        tl.setLineWidth(8e6);
        tl.setPosition(QPointF(0, 0));
    }
    c->layout.endLayout();
    stats_.unitsLaidOut += plain->text().size() + preedit_.size();
    ++stats_.layouts;
    c->grow = (tl.isValid() ? tl.naturalTextWidth() : 0) - ll.segmentWidth(c->segment);
    composing_ = std::move(c);
    return composing_.get();
}

double TextView::drawnX(qint64 line, qint64 col, const DocLine& src) {
    textview::LineLayout& ll = lineLayout(line, &src);
    const double x = ll.cursorToX(col, src);
    Composing* c = composing();
    if (!c || c->line != line || col <= c->at - src.start()) return x;
    const std::size_t k = ll.segmentOf(col);
    if (k != c->segment) return x + c->grow;
    return ll.segmentX(k) + c->layout.lineAt(0).cursorToX(int(col - ll.segmentStart(k) + preedit_.size()));
}

QPointF TextView::pointOf(qint64 pos) {
    pos = std::clamp<qint64>(pos, 0, doc_.utf16Length());
    const qint64 line = doc_.lineOfUtf16(pos);
    const DocLine src(doc_, line);
    const double x = drawnX(line, std::min(pos - src.start(), src.length()), src);
    return {x - xOffset_ + kMargin, double((line - firstVisibleLine()) * lineHeight_)};
}

qint64 TextView::positionAt(QPointF p) {
    const qint64 line =
        std::clamp<qint64>(firstVisibleLine() + qint64(std::floor(p.y() / lineHeight_)), 0, doc_.lineCount() - 1);
    const DocLine src(doc_, line);
    double x = p.x() - kMargin + xOffset_;
    if (Composing* c = composing(); c && c->line == line) {
        // A point on the preedit is the caret; one after it is the text pushed aside.
        const double start = lineLayout(line).cursorToX(c->at - src.start(), src);
        if (x >= start + c->grow)
            x -= c->grow;
        else if (x > start)
            return c->at;
    }
    return src.start() + lineLayout(line).xToCursor(x, src);
}

QRect TextView::caretRect(qint64 caret) {
    Composing* const c = composing(caret);
    QPointF at = pointOf(caret);
    if (c) {
        textview::LineLayout& ll = lineLayout(c->line);
        at.setX(ll.segmentX(c->segment) + c->layout.lineAt(0).cursorToX(c->column + preeditCursor_) - xOffset_ +
                kMargin);
    }
    return QRect(int(std::floor(at.x())) - 1, int(at.y()), 3, lineHeight_);
}

void TextView::noteWidth(double width) {
    if (width <= maxWidth_) return;
    // Grown with room to spare: typing at the end of the widest line would otherwise change
    // the bar's range, and repaint the bar, on every keystroke.
    maxWidth_ = width + std::max(64.0, viewport()->width() / 4.0);
    updateScrollBars();
}

void TextView::updateScrollBars() {
    settingBars_ = true;
    QScrollBar* v = verticalScrollBar();
    const int rows = visibleLines();
    v->setRange(0, int(std::clamp<qint64>(doc_.lineCount() - rows, 0, INT_MAX)));
    v->setPageStep(rows);
    v->setSingleStep(1);
    // Qt's bars count in int: a line wider than that is scrolled in steps of several px.
    const double content = maxWidth_ + 2 * kMargin + 2;
    const double range = std::max(0.0, content - viewport()->width());
    hScale_ = std::max(1.0, range / kBarSteps);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, int(std::ceil(range / hScale_)));
    h->setPageStep(std::max(1, int(viewport()->width() / hScale_)));
    h->setSingleStep(std::max(1, int(style_.averageWidth * 4 / hScale_)));
    h->setValue(int(std::lround(xOffset_ / hScale_)));
    settingBars_ = false;
}

void TextView::setXOffset(double x) {
    x = std::max(0.0, x);
    if (x == xOffset_) return;
    xOffset_ = x;
    noteWidth(x + textWidth());
    settingBars_ = true;
    horizontalScrollBar()->setValue(int(std::lround(xOffset_ / hScale_)));
    settingBars_ = false;
    updateTextRows();
}

void TextView::updateTextRows() {
    // Sideways the paper below the last line stays as it is: on a page of one long line
    // repainting all of it cost a third of a keystroke that scrolls.
    const qint64 rows = std::clamp<qint64>(doc_.lineCount() - firstVisibleLine(), 1, visibleLines() + 1);
    viewport()->update(QRect(0, 0, viewport()->width(), int(rows) * lineHeight_));
}

void TextView::scrollContentsBy(int dx, int dy) {
    if (dx != 0 && !settingBars_) xOffset_ = horizontalScrollBar()->value() * hScale_;
    if (dy == 0)
        updateTextRows();
    else
        viewport()->update();
}

void TextView::ensureCaretVisible() {
    if (!viewport()->height()) return;
    const qint64 line = doc_.lineOfUtf16(sel_.caret);
    const int first = firstVisibleLine(), rows = visibleLines();
    if (line < first)
        verticalScrollBar()->setValue(int(line));
    else if (line >= first + rows)
        verticalScrollBar()->setValue(int(line - rows + 1));
    const DocLine src(doc_, line);
    textview::LineLayout& ll = lineLayout(line);
    const double x = ll.cursorToX(std::min(sel_.caret - src.start(), src.length()), src);
    noteWidth(ll.width());
    // A drag moves the view only by its timer; the caret it places is under the pointer.
    if (byPointer_) return;
    // Only as far as the caret needs, as QPlainTextEdit scrolls, and a few characters more
    // (Scintilla's slop): it rests near the edge it went past, within a tenth of the width
    // (recentring left the end of a line at 65 % of the width), and typing on at that edge
    // scrolls every eighth key or so, not on every one (a scroll repaints the line and the
    // bar's handle).
    const double w = textWidth();
    const double slop = std::min(w / 10, 8 * style_.averageWidth);
    if (x < xOffset_)
        setXOffset(x - slop);
    else if (x > xOffset_ + w)
        setXOffset(x - w + slop);
    // A selection that fits is shown whole: a match that Find selects far to the left would
    // otherwise lie just off the edge its end came to. (More units than a segment never fit.)
    if (sel_.anchor != sel_.caret && std::abs(sel_.anchor - sel_.caret) <= textview::kMaxSegment &&
        sel_.anchor >= src.start() && sel_.anchor <= src.start() + src.length()) {
        const double ax = ll.cursorToX(sel_.anchor - src.start(), src);
        if (std::abs(ax - x) <= w) {
            if (ax < xOffset_)
                setXOffset(ax);
            else if (ax > xOffset_ + w)
                setXOffset(ax - w);
        }
    }
}

double TextView::textWidth() const { return std::max(0.0, viewport()->width() - 2.0 * kMargin - 2); }

QPoint TextView::insideText(QPoint p) const {
    // Where the caret shows without scrolling: a drag moves the view only by its timer.
    const int rows = std::min(viewport()->height(), visibleLines() * lineHeight_);
    return {std::clamp(p.x(), kMargin, kMargin + int(textWidth())), std::clamp(p.y(), 0, std::max(0, rows - 1))};
}

void TextView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

// ---- painting ----

// What a frame paints with: its rectangle, the selection and how a selected cell looks.
struct TextView::Frame {
    QPainter& p;
    QRect rect;
    QTextCharFormat selected;
    textview::ControlPictures::Look pictureSelected;
    qint64 first = 0;          // the first line on screen
    qint64 selA = 0, selB = 0;  // the selection
    double left = 0, right = 0;  // px of the page the rectangle spans
};

void TextView::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.fillRect(e->rect(), paper_);
    p.setPen(fore_);
    const QPalette pal = palette();
    Frame f{p, e->rect(), {}, {pal.color(QPalette::Active, QPalette::HighlightedText), pal.color(QPalette::Active, QPalette::Highlight)}};
    f.selected.setBackground(pal.brush(QPalette::Active, QPalette::Highlight));
    f.selected.setForeground(pal.brush(QPalette::Active, QPalette::HighlightedText));
    f.first = firstVisibleLine();
    const qint64 last = std::min(doc_.lineCount() - 1, f.first + e->rect().bottom() / lineHeight_);
    f.selA = selectionStart(), f.selB = selectionEnd();
    f.left = xOffset_ - kMargin + e->rect().left(), f.right = xOffset_ + e->rect().right();
    // The painted lines are read in one piece and split here: each position conversion of
    // the document costs a walk of its tree, four per line otherwise. A long line (more than
    // kBlock units on screen) is read segment by segment instead.
    const qint64 firstPainted = f.first + std::max(0, e->rect().top() / lineHeight_);
    constexpr qint64 kBlock = 256 * 1024;
    QString block;
    qint64 blockStart = 0, at = 0;
    bool inBlock = false;
    if (firstPainted <= last) {
        blockStart = doc_.lineStartUtf16(firstPainted);
        const qint64 blockEnd = lineEnd(last);
        inBlock = blockEnd - blockStart <= kBlock;
        if (inBlock) block = doc_.text(blockStart, blockEnd - blockStart);
    }
    Composing* const composition = composing();
    for (qint64 line = firstPainted; line <= last; ++line) {
        std::optional<DocLine> own;
        if (inBlock) {
            const char16_t* units = reinterpret_cast<const char16_t*>(block.constData());
            const qsizetype end = text::linebreak::lineEnd(units, block.size(), at);
            own.emplace(doc_, blockStart + at, QStringView(block).mid(at, end - at));
            at = end + std::max<qint64>(1, text::linebreak::breakLength(units, block.size(), end));
        } else {
            own.emplace(doc_, line);
        }
        paintLine(f, line, *own, composition && composition->line == line ? composition : nullptr);
    }
    // Lines far from the screen give their layouts back (a 5 MB line is cut again when shown).
    if (lines_.size() > 512) {
        const qint64 caretLine = doc_.lineOfUtf16(sel_.caret);
        for (auto it = lines_.begin(); it != lines_.end();)
            it = (it->first < f.first - 128 || it->first > last + 128) && it->first != caretLine ? lines_.erase(it)
                                                                                                 : std::next(it);
    }
    if (composition) {
        if (hasFocus() && preeditCursorShown_) {
            const QPointF at(lineLayout(composition->line).segmentX(composition->segment) - xOffset_ + kMargin,
                             double((composition->line - f.first) * lineHeight_));
            composition->layout.drawCursor(&p, at, composition->column + preeditCursor_);
        }
    } else if (caretShown_ && hasFocus()) {
        const QPointF at = pointOf(sel_.caret);
        p.fillRect(QRectF(std::floor(at.x()), at.y(), 1, lineHeight_), fore_);
    }
}

void TextView::paintLine(const Frame& f, qint64 line, const DocLine& src, const Composing* c) {
    const int y = int(line - f.first) * lineHeight_;
    textview::LineLayout& ll = lineLayout(line, &src);
    std::size_t k = ll.segmentAtX(std::max(0.0, f.left));
    ll.layoutOf(k, src);  // corrects the estimate that chose it
    k = ll.segmentAtX(std::max(0.0, f.left));
    // The segments after the preedit are drawn further right by its width.
    if (c && k > c->segment) k = std::max(c->segment, ll.segmentAtX(std::max(0.0, f.left - c->grow)));
    const double grow = c ? c->grow : 0;
    const std::size_t from = k;
    for (; k < ll.segmentCount(); ++k) {
        const bool composed = c && k == c->segment;
        const QTextLayout* tl = composed ? &c->layout : ll.layoutOf(k, src);
        const double sx = ll.segmentX(k) + (c && k > c->segment ? grow : 0);
        if (sx > f.right) break;
        const qint64 segA = src.start() + ll.segmentStart(k), segB = segA + ll.segmentLength(k);
        QList<QTextLayout::FormatRange> sel;
        int a = 0, b = 0;
        if (f.selA < segB && f.selB > segA) {
            a = int(std::max(f.selA, segA) - segA), b = int(std::min(f.selB, segB) - segA);
            // In the composed segment the preedit sits between column and column + 1.
            if (composed) {
                if (a >= c->column) a += int(preedit_.size());
                if (b > c->column) b += int(preedit_.size());
            }
            sel.append({a, b - a, f.selected});
        }
        const QPointF origin(sx - xOffset_ + kMargin, y);
        tl->draw(&f.p, origin, sel);
        const std::vector<textview::ControlMark>& marks = composed ? c->marks : ll.controlMarks(k);
        if (!marks.empty() && tl->lineCount())
            style_.pictures.draw(f.p, tl->lineAt(0), origin, marks, {fore_, {}}, a, b, f.pictureSelected,
                                 f.rect.left(), f.rect.right() + 1, !composed && ll.isLeftToRight(k));
    }
    ll.keepLayouts(from, k);
    noteWidth(ll.width() + grow);
    // A selected line break shows as a blank's width of selection after the line.
    if (f.selA <= src.start() + src.length() && f.selB > src.start() + src.length())
        f.p.fillRect(QRectF(ll.width() + grow - xOffset_ + kMargin, y, style_.averageWidth, lineHeight_),
                     f.selected.background());
}

// ---- caret blink and accessibility ----

void TextView::restartBlink() {
    caretShown_ = true;
    viewport()->update(caretRect());
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2);
    else
        blink_.stop();
}

void TextView::tellCaret() {
    toldCaret_ = sel_.caret;
    if (!QAccessible::isActive()) return;
    QAccessibleTextCursorEvent ev(this, int(sel_.caret));
    QAccessible::updateAccessibility(&ev);
    if (hasSelection()) {
        QAccessibleTextSelectionEvent sel(this, int(selectionStart()), int(selectionEnd()));
        QAccessible::updateAccessibility(&sel);
    }
}

void TextView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
}

void TextView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    blink_.stop();
    caretShown_ = false;
    viewport()->update(caretRect());
}

// ---- keys ----

namespace {
// A key that types its text: printable (a character beyond 16 bits as well) and without a
// modifier that makes it a command or a menu's mnemonic.
bool typesText(const QKeyEvent* k) {
    const QString& t = k->text();
    if (t.isEmpty() || (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    const char32_t first = t.size() > 1 && t[0].isHighSurrogate() && t[1].isLowSurrogate()
                               ? QChar::surrogateToUcs4(t[0], t[1])
                               : char32_t(t[0].unicode());
    return QChar::isPrint(first);
}

// The keys the page takes before any shortcut: its key table's, and text typed.
bool isEditingKey(QKeyEvent* k) { return edit::bindingForKey(k->key(), k->modifiers()) || typesText(k); }
}  // namespace

bool TextView::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && isEditingKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    // Tab is typed into a page, as in the classic control; Ctrl+Tab still moves the focus.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool TextView::focusNextPrevChild(bool next) { return QAbstractScrollArea::focusNextPrevChild(next); }

void TextView::moveVertically(qint64 lines, bool extend) {
    const qint64 line = doc_.lineOfUtf16(sel_.caret);
    if (desiredX_ < 0) {
        const DocLine src(doc_, line);
        desiredX_ = lineLayout(line).cursorToX(std::min(sel_.caret - src.start(), src.length()), src);
    }
    const qint64 target = std::clamp<qint64>(line + lines, 0, doc_.lineCount() - 1);
    const DocLine dst(doc_, target);
    // Past the first or last line the caret keeps its column on that line, as the classic
    // control does.
    setCaret(dst.start() + lineLayout(target).xToCursor(desiredX_, dst), extend);
}

void TextView::keyPressEvent(QKeyEvent* k) {
    if (const std::optional<edit::KeyBinding> b = edit::bindingForKey(k->key(), k->modifiers())) return runKey(*b);
    if (typesText(k)) return session_.type(k->text());
    k->ignore();
}

void TextView::runKey(const edit::KeyBinding& key) {
    using edit::Command;
    const int dir = key.command == Command::LineUp || key.command == Command::PageUp ||
                            key.command == Command::ScrollLineUp
                        ? -1
                        : 1;
    switch (key.command) {
    case Command::ScrollLineUp:
    case Command::ScrollLineDown: return verticalScrollBar()->setValue(verticalScrollBar()->value() + dir);
    case Command::LineUp:
    case Command::LineDown: return moveVertically(dir, key.extends);
    case Command::PageUp:
    case Command::PageDown: {
        const int rows = std::max(1, visibleLines() - 1);
        verticalScrollBar()->setValue(verticalScrollBar()->value() + dir * rows);
        return moveVertically(dir * rows, key.extends);
    }
    default: break;
    }
    // Home and End keep the column Up and Down go back to; Left and Right forget it.
    const double column = desiredX_;
    SystemClipboard clipboard;
    runCommand(key.command, clipboard, key.extends);
    const Command c = key.command;
    if (edit::isTextMove(c))
        desiredX_ = c == Command::CharLeft || c == Command::CharRight || c == Command::WordLeft || c == Command::WordRight
                        ? -1
                        : column;
}

// ---- mouse ----

void TextView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    const qint64 pos = positionAt(e->position());
    if (e->button() == Qt::LeftButton) {
        lastMouse_ = e->position().toPoint();
        dragging_ = true;
        // A third click where the double-click was selects the line with its break, as
        // QPlainTextEdit does; dragging on goes by whole lines.
        const bool third = sinceDoubleClick_.isValid() &&
                           sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                           (lastMouse_ - doubleClickAt_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance();
        sinceDoubleClick_.invalidate();
        if (third && !(e->modifiers() & Qt::ShiftModifier)) {
            dragUnit_ = DragUnit::Line;
            dragFirst_ = lineAt(pos);
            setSelection(dragFirst_.first, dragFirst_.second);
            return;
        }
        dragUnit_ = DragUnit::Character;
        setSelection(e->modifiers() & Qt::ShiftModifier ? sel_.anchor : pos, pos);
    } else if (e->button() == Qt::MiddleButton) {
        // The X primary selection goes in where the middle button is pressed.
        QClipboard* cb = QGuiApplication::clipboard();
        if (cb && cb->supportsSelection()) {
            setSelection(pos, pos);
            replaceSelection(text::linebreak::toCrLf(cb->text(QClipboard::Selection)));
        }
    }
}

void TextView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    lastMouse_ = e->position().toPoint();
    // Past an edge a timer keeps scrolling while the button is held, as QPlainTextEdit does.
    if (viewport()->rect().contains(lastMouse_))
        autoScroll_.stop();
    else if (!autoScroll_.isActive())
        autoScroll_.start(50, this);
    dragByPointer(positionAt(insideText(lastMouse_)));
}

void TextView::dragByPointer(qint64 pos) {
    struct Held {
        bool& flag;
        ~Held() { flag = false; }
    } held{byPointer_ = true};
    dragTo(pos);
}

void TextView::dragTo(qint64 pos) {
    if (dragUnit_ == DragUnit::Character) return setCaret(pos, true);
    const auto [first, last] = dragFirst_;
    if (dragUnit_ == DragUnit::Line) {
        if (pos < first) return setSelection(last, lineAt(pos).first);
        if (pos >= last) return setSelection(first, lineAt(pos).second);
        return setSelection(first, last);
    }
    // By words, as a classic edit control: a run is taken once the mouse is past the middle
    // of its first character, so backwards the run holding the character after pos and
    // forwards the one holding the character before it; a line break is a run of its own.
    const qint64 line = doc_.lineOfUtf16(pos);
    if (pos < first) return setSelection(last, pos < lineEnd(line) ? wordAt(pos).first : pos);
    if (pos > last) return setSelection(first, pos > doc_.lineStartUtf16(line) ? wordAt(pos - 1).second : pos);
    setSelection(first, last);
}

void TextView::timerEvent(QTimerEvent* e) {
    if (e->timerId() != autoScroll_.timerId()) return QAbstractScrollArea::timerEvent(e);
    const QRect r = viewport()->rect();
    QScrollBar* v = verticalScrollBar();
    if (lastMouse_.y() < r.top()) v->setValue(v->value() - 1 - (r.top() - lastMouse_.y()) / lineHeight_);
    if (lastMouse_.y() > r.bottom()) v->setValue(v->value() + 1 + (lastMouse_.y() - r.bottom()) / lineHeight_);
    if (lastMouse_.x() < r.left()) setXOffset(xOffset_ - style_.averageWidth * 4);
    if (lastMouse_.x() > r.right()) setXOffset(xOffset_ + style_.averageWidth * 4);
    const double keepX = xOffset_;
    // The character under the pointer once the view has moved, held to the text's edge.
    const qint64 pos = positionAt(insideText(lastMouse_));
    const qint64 oldFirst = firstVisibleLine();
    dragByPointer(pos);
    // The caret follows the mouse; the scrolling above decides what shows.
    if (oldFirst != firstVisibleLine() || keepX != xOffset_) viewport()->update();
}

void TextView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    autoScroll_.stop();
    if (dragging_) toPrimarySelection();
    dragging_ = false;
}

void TextView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return mousePressEvent(e);
    dragFirst_ = wordAt(positionAt(e->position()));
    setSelection(dragFirst_.first, dragFirst_.second);
    toPrimarySelection();
    // Dragging on with the button held goes by whole words.
    dragUnit_ = DragUnit::Word;
    dragging_ = true;
    lastMouse_ = doubleClickAt_ = e->position().toPoint();
    sinceDoubleClick_.start();
}

void TextView::contextMenuEvent(QContextMenuEvent* e) {
    // The edit commands of the key table. An item does what its key does: the window's menu
    // command for that key while it is enabled, else the view's own; it is available when
    // either has something to work on.
    using edit::Command;
    QMenu menu(this);
    const QClipboard* cb = QGuiApplication::clipboard();
    auto own = [&](Command c) {
        switch (c) {
        case Command::Undo: return doc_.canUndo();
        case Command::Paste: return cb && !cb->text().isEmpty();
        case Command::SelectAll: return doc_.utf16Length() > 0;
        default: return hasSelection();
        }
    };
    for (const EditKey& k : editKeys()) {
        if (!k.menuLabel) continue;
        if (k.command == Command::Cut || k.command == Command::SelectAll) menu.addSeparator();
        const QKeySequence key = k.keys.value(0);
        const QAction* windows = windowActionForKey(this, key);
        QAction* a = menu.addAction(tr(k.menuLabel));
        a->setObjectName(QString::fromLatin1(k.menuLabel).remove(QLatin1Char('&')).remove(QLatin1Char(' ')));
        a->setEnabled(own(k.command) || (windows && windows->isEnabled()));
        connect(a, &QAction::triggered, this, [this, c = k.command, key] {
            QAction* w = windowActionForKey(this, key);
            if (w && w->isEnabled()) return w->trigger();
            onSystemClipboard(*this, c);
        });
    }
    menu.exec(e->globalPos());
}

// ---- input methods ----

void TextView::inputMethodEvent(QInputMethodEvent* e) {
    // The old preedit's line is drawn again without it; the commit goes in without it.
    const QRect before = caretRect();
    if (composing_)
        viewport()->update(QRect(0, int(composing_->line - firstVisibleLine()) * lineHeight_, viewport()->width(),
                                 lineHeight_));
    preedit_.clear();
    composing_.reset();
    if (!e->commitString().isEmpty() || e->replacementLength() != 0) {
        if (e->replacementLength() != 0) {
            const qint64 a = clampPosition(sel_.caret + e->replacementStart());
            setSelection(a, clampPosition(a + e->replacementLength()));
        }
        replaceSelection(e->commitString());
    }
    preedit_ = e->preeditString();
    preeditCursor_ = int(preedit_.size());
    preeditCursorShown_ = true;
    preeditFormats_.clear();
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = std::clamp(a.start, 0, int(preedit_.size()));
            preeditCursorShown_ = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (f.isValid()) preeditFormats_.append({a.start, a.length, f});
        }
    }
    // An input method that gives no look still gets its composition told apart from the text.
    if (!preedit_.isEmpty() && preeditFormats_.isEmpty()) {
        QTextCharFormat under;
        under.setFontUnderline(true);
        preeditFormats_.append({0, int(preedit_.size()), under});
    }
    const qint64 line = doc_.lineOfUtf16(sel_.caret);
    // The whole line: the text after the caret moves by the preedit's width.
    viewport()->update(
        QRect(0, int(line - firstVisibleLine()) * lineHeight_, viewport()->width(), lineHeight_).united(before));
    if (Composing* c = composing()) {
        textview::LineLayout& ll = lineLayout(c->line);
        noteWidth(ll.width() + c->grow);
        const double x = ll.segmentX(c->segment) + c->layout.lineAt(0).cursorToX(c->column + preeditCursor_);
        if (x > xOffset_ + textWidth()) setXOffset(x - textWidth());
    }
    if (hasFocus()) updateMicroFocus(Qt::ImCursorRectangle);
    e->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    auto* self = const_cast<TextView*>(this);
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    case Qt::ImFont: return style_.font;
    case Qt::ImCursorRectangle: return QRectF(self->caretRect().translated(viewport()->pos()));
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
    case Qt::ImCurrentSelection: break;
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
    // A capped window of the caret's line around the caret: never the whole line or page.
    const qint64 line = doc_.lineOfUtf16(sel_.caret);
    const qint64 a = clampPosition(std::max(doc_.lineStartUtf16(line), sel_.caret - kImWindow));
    const qint64 b = clampPosition(std::min(lineEnd(line), sel_.caret + kImWindow));
    const QString around = doc_.text(a, b - a);
    const qint64 at = std::clamp(sel_.caret, a, b) - a;
    switch (query) {
    case Qt::ImCursorPosition: return int(at);
    case Qt::ImAnchorPosition: return int(std::clamp(sel_.anchor, a, b) - a);
    case Qt::ImSurroundingText: return around;
    case Qt::ImTextBeforeCursor: return around.left(at);
    case Qt::ImTextAfterCursor: return around.mid(at);
    default: return selectionEnd() - selectionStart() <= 4096 ? selectedText() : QString();
    }
}
