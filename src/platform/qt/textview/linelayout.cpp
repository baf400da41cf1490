/*
 * Lays out a line in segments and converts between columns and x. cutLine chooses the cuts,
 * makeSegments gives each segment an estimated width, and layoutOf puts the measured width in its
 * place when a position is first needed. The trees lens_ and widths_ repeat the lengths and widths
 * in segs_, so a change to a segment must reach its tree through add, or through resum when the
 * number of segments changes. build has to run before positions are asked for; edited then keeps
 * the segments in step with the text.
 */
#include "platform/qt/textview/linelayout.h"
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace textview {

template <class T>
void PrefixSums<T>::assign(const std::vector<T>& values) {
    // A Fenwick tree, counted from 1: tree_[i] sums as many values ending at i as the lowest set
    // bit of i says. Values 3, 1, 4, 2 give 3, 4, 4, 10. Each node passes its sum on to its
    // parent, so building takes linear time.
    n_ = values.size();
    tree_.assign(n_ + 1, T{});
    for (std::size_t i = 1; i <= n_; ++i) {
        tree_[i] += values[i - 1];
        const std::size_t j = i + (i & (~i + 1));
        if (j <= n_) tree_[j] += tree_[i];
    }
}

template <class T>
void PrefixSums<T>::add(std::size_t i, T delta) {
    // Index i is 0-based and the tree 1-based. Adding the lowest set bit climbs through the nodes
    // whose range includes i.
    for (std::size_t j = i + 1; j <= n_; j += j & (~j + 1)) tree_[j] += delta;
}

template <class T>
T PrefixSums<T>::prefix(std::size_t count) const {
    T s{};
    // Removing the lowest set bit jumps to the range before: for 3, 1, 4, 2 a prefix of 3 is
    // tree_[3] + tree_[2] = 4 + 4 = 8. A count past the end gives the total.
    for (std::size_t j = std::min(count, n_); j > 0; j -= j & (~j + 1)) s += tree_[j];
    return s;
}

template <class T>
std::size_t PrefixSums<T>::find(T v) const {
    // Goes down the tree by halving steps, which needs values that are not negative. With lengths
    // 3, 1, 4, 2, find(3) passes the first value, since 3 <= 3, and answers 1, the segment that
    // starts at 3.
    std::size_t pos = 0, step = 1;
    while (step * 2 <= n_) step *= 2;
    for (; step > 0; step /= 2)
        if (pos + step <= n_ && tree_[pos + step] <= v) {
            pos += step;
            v -= tree_[pos];
        }
    return n_ == 0 ? 0 : std::min(pos, n_ - 1);
}

// The member bodies are in this source file, so other files can link only against the types
// instantiated here.
template class PrefixSums<qint64>;
template class PrefixSums<double>;

namespace {

bool isGraphemeBoundary(const LineSource& line, qint64 col) {
    if (col <= 0 || col >= line.length()) return true;
    // A small slice around the column: clusters are far shorter than this.
    constexpr qint64 reach = 64;
    const qint64 a = std::max<qint64>(0, col - reach);
    const QString s = line.slice(a, 2 * reach);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    f.setPosition(int(col - a));
    return f.isAtBoundary();
}

qint64 graphemeBoundaryBefore(const LineSource& line, qint64 col, qint64 floor) {
    constexpr qint64 reach = 64;
    const qint64 a = std::max(floor, col - reach);
    // The few units after col let the finder see whether a cluster runs across it.
    const QString s = line.slice(a, reach + 8);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    f.setPosition(int(col - a));
    if (!f.isAtBoundary()) f.toPreviousBoundary();
    const qint64 at = a + std::max<qint64>(0, f.position());
    // The result must lie past floor, or cutLine would make no progress.
    return at > floor ? at : col;  // a cluster longer than the reach is cut where it stands
}

}  // namespace

std::vector<qint64> cutLine(const LineSource& line, qint64 from, qint64 to) {
    if (to < 0) to = line.length();
    std::vector<qint64> ends;
    qint64 pos = from;
    while (to - pos > kMaxSegment) {
        // Blanks are sought only from here on, so a cut after one leaves a segment of 1025 to 4096
        // units. 10000 letters without a blank are cut at 4096, 8192 and 10000.
        const qint64 winStart = pos + kMinSegment;
        const QString win = line.slice(winStart, kMaxSegment - kMinSegment);
        qint64 cut = -1;
        // Searching backwards finds the longest segment that fits. A blank followed by a combining
        // mark is passed over, as the cut would split their cluster.
        for (qsizetype i = win.size() - 1; i >= 0 && cut < 0; --i)
            if ((win[i] == QLatin1Char(' ') || win[i] == QLatin1Char('\t')) &&
                isGraphemeBoundary(line, winStart + i + 1))
                cut = winStart + i + 1;
        if (cut < 0) cut = graphemeBoundaryBefore(line, pos + kMaxSegment, pos);
        ends.push_back(cut);
        pos = cut;
    }
    if (to > pos || ends.empty()) ends.push_back(to);
    return ends;
}

std::vector<LineLayout::Segment> LineLayout::makeSegments(const LineSource& line, qint64 from, qint64 to) const {
    std::vector<Segment> out;
    // An empty range gives no segment, although cutLine would return one end for it; callers add
    // the empty segment where one is needed.
    if (to <= from) return out;
    qint64 at = from;
    for (qint64 end : cutLine(line, from, to)) {
        Segment s;
        s.len = end - at;
        s.width = double(s.len) * style_->averageWidth;
        out.push_back(std::move(s));
        at = end;
    }
    return out;
}

void LineLayout::resum() {
    std::vector<qint64> lens;
    std::vector<double> widths;
    lens.reserve(segs_.size());
    widths.reserve(segs_.size());
    for (const Segment& s : segs_) {
        lens.push_back(s.len);
        widths.push_back(s.width);
    }
    lens_.assign(lens);
    widths_.assign(widths);
}

void LineLayout::build(const LineSource& line) {
    segs_ = makeSegments(line, 0, line.length());
    liveLayouts_ = 0;
    // An empty line keeps one empty segment, so that index 0 is valid for segmentOf and layoutOf.
    if (segs_.empty()) segs_.emplace_back();
    resum();
}

// Looking up col - 1 puts a cut in the segment it ends: with lengths 4096 and 1000, column 4096 is
// in segment 0 and 4097 in segment 1.
std::size_t LineLayout::segmentOf(qint64 col) const { return col <= 0 ? 0 : lens_.find(col - 1); }

QTextLayout* LineLayout::layoutOf(std::size_t k, const LineSource& line) {
    Segment& s = segs_[k];
    if (s.layout) return s.layout.get();
    std::vector<ControlMark> marks;
    auto layout = std::make_unique<QTextLayout>(displayText(line.slice(segmentStart(k), s.len), &marks), style_->font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setTabStopDistance(style_->tabWidth);
    // A classic edit control in a left-to-right window: right-to-left runs are reordered
    // inside a left-to-right line.
    opt.setTextDirection(Qt::LeftToRight);
    opt.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(opt);
    layout->setCacheEnabled(true);
    // The formats widen the placeholders, so they must be set before the line is made and
    // measured.
    if (!marks.empty()) layout->setFormats(style_->pictures.cellFormats(marks));
    layout->beginLayout();
    QTextLine tl = layout->createLine();
    if (tl.isValid()) {
        tl.setLineWidth(8e6);
        tl.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    if (stats_) {
        stats_->unitsLaidOut += s.len;
        ++stats_->layouts;
    }
    const double w = tl.isValid() ? tl.naturalTextWidth() : 0;
    // The tree takes the difference from the old width, so this must come before s.width is
    // overwritten.
    widths_.add(k, w - s.width);
    s.width = w;
    s.measured = true;
    // The stops were taken from an earlier layout; nearestIn makes them again when they are empty.
    s.stops.clear();
    s.rightToLeft = false;
    for (QChar c : layout->text()) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO || d == QChar::DirRLI) {
            s.rightToLeft = true;
            break;
        }
    }
    s.marks = std::move(marks);
    s.layout = std::move(layout);
    ++liveLayouts_;
    return s.layout.get();
}

void LineLayout::measureAll(const LineSource& line) {
    for (std::size_t k = 0; k < segs_.size(); ++k) layoutOf(k, line);
}

double LineLayout::cursorToX(qint64 col, const LineSource& line) {
    col = std::clamp<qint64>(col, 0, length());
    const std::size_t k = segmentOf(col);
    QTextLayout* l = layoutOf(k, line);
    const int inSeg = int(col - segmentStart(k));
    // Earlier segments may still count estimated widths, so this x can shift once they are laid
    // out. At 7 px a unit, a segment after 4096 unmeasured units starts at 28672.
    return segmentX(k) + (l->lineCount() ? l->lineAt(0).cursorToX(inSeg) : 0.0);
}

qint64 LineLayout::xToCursor(double x, const LineSource& line) {
    x = std::max(0.0, x);
    // A first guess from widths that may be estimates. If segment 0 was put at 28672 px but
    // measures 20000, x = 25000 starts there and moves on to segment 1. The rounds are capped, so
    // the search ends even if corrections keep moving the edges.
    std::size_t k = widths_.find(x);
    // Laying a segment out corrects its estimated width, which moves what follows it.
    for (int round = 0; round < 8; ++round) {
        layoutOf(k, line);
        if (x >= segmentX(k) + segs_[k].width && k + 1 < segs_.size())
            ++k;
        else if (x < segmentX(k) && k > 0)
            --k;
        else
            break;
    }
    auto [col, distance] = nearestIn(k, x, line);
    // Right at a cut, the end of the segment before may be drawn nearer (right-to-left text).
    if (k > 0 && x - segmentX(k) < style_->averageWidth) {
        const auto [before, d] = nearestIn(k - 1, x, line);
        if (d < distance) col = before;
    }
    return col;
}

std::pair<qint64, double> LineLayout::nearestIn(std::size_t k, double x, const LineSource& line) {
    QTextLayout* l = layoutOf(k, line);
    if (!l->lineCount()) return {segmentStart(k), std::abs(x - segmentX(k))};
    const QTextLine tl = l->lineAt(0);
    const double dx = x - segmentX(k);
    if (segs_[k].rightToLeft) {
        // Qt's xToCursor answers the far side of a number inside right-to-left text; the
        // nearest boundary by its own cursorToX is drawn where the point is.
        std::vector<std::pair<double, int>>& stops = segs_[k].stops;
        if (stops.empty()) {
            QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, l->text());
            // The finder answers -1 after the end of the text, which ends the loop with the end
            // itself among the stops.
            for (qsizetype p = 0; p >= 0; p = f.toNextBoundary()) stops.emplace_back(tl.cursorToX(int(p)), int(p));
        }
        auto best = stops.front();
        for (const auto& st : stops)
            if (std::abs(st.first - dx) < std::abs(best.first - dx)) best = st;
        return {segmentStart(k) + best.second, std::abs(best.first - dx)};
    }
    // Left to right, x grows with the column: a binary search on cursorToX. (Qt's own
    // xToCursor answers the end of the line for a point after a letter with two
    // combining marks that the font has no single glyph for.)
    int lo = 0, hi = int(segs_[k].len);
    while (lo < hi) {
        // Rounds up so that lo = mid always advances: with lo 3 and hi 4, rounding down would try
        // 3 forever.
        const int mid = lo + (hi - lo + 1) / 2;
        if (tl.cursorToX(mid) <= dx)
            lo = mid;
        else
            hi = mid - 1;
    }
    // `lo` is the last place at or left of x: take it or the next cluster's, whichever is nearer.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, l->text());
    f.setPosition(lo);
    // The search works on single units and may stop inside a cluster, where no caret belongs.
    const int before = f.isAtBoundary() ? lo : int(f.toPreviousBoundary());
    f.setPosition(before);
    const int after = before < segs_[k].len ? int(f.toNextBoundary()) : before;
    const double xb = tl.cursorToX(before), xa = tl.cursorToX(after);
    // For a letter drawn from 10 to 18, 13 takes the column before it and 15 the one after; the
    // midpoint 14 stays before.
    const bool nearer = after > before && xa - dx < dx - xb;
    return {segmentStart(k) + (nearer ? after : before), std::abs((nearer ? xa : xb) - dx)};
}

void LineLayout::edited(qint64 col, qint64 removed, qint64 inserted, const LineSource& line) {
    if (segs_.empty()) return build(line);
    // The trees still describe the old text while `line` is already the new one, so both ends of
    // the edit are looked up before anything changes.
    const std::size_t k = segmentOf(col);
    const std::size_t m = segmentOf(col + removed);
    const qint64 start = segmentStart(k);
    const qint64 oldLen = segmentStart(m) + segs_[m].len - start;
    const qint64 newLen = oldLen - removed + inserted;
    // The quick path keeps the cuts. It needs an edit inside one segment that still fits, and does
    // not leave an empty segment among others.
    if (k == m && newLen <= kMaxSegment && (newLen > 0 || segs_.size() == 1)) {
        Segment& s = segs_[k];
        const bool measured = s.measured;
        if (s.layout) --liveLayouts_;
        s.layout.reset();
        lens_.add(k, newLen - s.len);
        s.len = newLen;
        // A measured segment is laid out again at once, so its width stays exact; an unmeasured
        // one gets a new estimate. layoutOf reads s.len, so the length had to be updated first.
        if (measured) {
            layoutOf(k, line);
        } else {
            const double w = double(newLen) * style_->averageWidth;
            widths_.add(k, w - s.width);
            s.width = w;
        }
        return;
    }
    // Cuts again from the start of the first touched segment to the end of the last; the others
    // keep their layouts. One unit typed into a full segment of 4096 comes here and splits it.
    std::vector<Segment> fresh = makeSegments(line, start, start + newLen);
    // Counted before the erase destroys these layouts; otherwise liveLayouts_ would stay too high.
    for (std::size_t i = k; i <= m; ++i) liveLayouts_ -= segs_[i].layout != nullptr;
    segs_.erase(segs_.begin() + std::ptrdiff_t(k), segs_.begin() + std::ptrdiff_t(m) + 1);
    segs_.insert(segs_.begin() + std::ptrdiff_t(k), std::make_move_iterator(fresh.begin()),
                 std::make_move_iterator(fresh.end()));
    if (segs_.empty()) segs_.emplace_back();
    resum();
}

void LineLayout::dropLayouts() {
    // The measured flag stays set too, so a later edit in such a segment lays it out again.
    for (Segment& s : segs_) s.layout.reset();
    liveLayouts_ = 0;
}

void LineLayout::keepLayouts(std::size_t from, std::size_t to) {
    // A frame shows a handful of segments; sideways scrolling would otherwise keep every
    // segment it passed (about 0.3 KB a unit).
    constexpr std::size_t kept = 32;
    if (liveLayouts_ <= kept) return;
    liveLayouts_ = 0;
    for (std::size_t k = 0; k < segs_.size(); ++k) {
        if (k >= from && k < to) {
            liveLayouts_ += segs_[k].layout != nullptr;
            continue;
        }
        // Pointers that layoutOf returned for these segments dangle from here on.
        segs_[k].layout.reset();
    }
}

}  // namespace textview
