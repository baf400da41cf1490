#pragma once
// One line of the page as the view lays it out: cut into segments of at most a few
// thousand UTF-16 units, each laid out by its own QTextLayout on demand, their lengths and
// widths summed in prefix-sum trees. A frame lays out only the segments under the
// viewport; an edit measures again only the segments it touched.
//
// Units: columns are UTF-16 units from the line's start (0-based, the line break not
// included); x is in pixels from the line's left edge, a double because a long line is
// wider than QTextLine's int range (8,388,606 px).
//
// Control characters are laid out in cells as wide as their pictures, which the view
// draws over them (controlpictures.h); a control character stays one column.
//
// A segment not yet laid out counts an estimated width (its length times the font's
// average character width) until it is first drawn or asked for a position.
//
// Known limits: tab stops and the bidirectional order count from each segment's start, so
// a line longer than one segment with tabs or right-to-left runs that cross a cut shows
// those as if the cut were the start of a line.
//
// Failure: allocation failure throws std::bad_alloc; the line is then rebuilt on next use.
#include "platform/qt/textview/controlpictures.h"
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

namespace textview {

// Units under a segment: lines up to kMaxSegment are one segment.
constexpr int kMinSegment = 1024;
constexpr int kMaxSegment = 4096;

// Where the text of a line comes from: a slice [from, from + length) of its columns.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual qint64 length() const = 0;
    virtual QString slice(qint64 from, qint64 length) const = 0;
};

// A string as a line (tests, short texts).
class StringLine : public LineSource {
public:
    explicit StringLine(QString s) : s_(std::move(s)) {}
    qint64 length() const override { return s_.size(); }
    QString slice(qint64 from, qint64 length) const override { return s_.mid(from, length); }

private:
    QString s_;
};

// Sums over a sequence, each update and prefix O(log n).
template <class T>
class PrefixSums {
public:
    void assign(const std::vector<T>& values);
    std::size_t size() const { return n_; }
    void add(std::size_t i, T delta);
    T prefix(std::size_t count) const;  // sum of the first `count` values
    T total() const { return prefix(n_); }
    // The index whose range holds `v`: the largest i with prefix(i) <= v (n - 1 at most).
    std::size_t find(T v) const;

private:
    std::vector<T> tree_;
    std::size_t n_ = 0;
};

// The look every segment is laid out with.
struct LayoutStyle {
    QFont font;
    double tabWidth = 64;      // px between tab stops
    double averageWidth = 7;   // px, for segments not yet laid out
    ControlPictures pictures;  // made for `font`
};

// Counts what is handed to QTextLayout: the guard that no keystroke lays out a line.
struct LayoutStats {
    qint64 unitsLaidOut = 0;
    qint64 layouts = 0;
};

// The cuts of a line: the end column of each segment. Cuts fall after a blank between
// kMinSegment and kMaxSegment units from the previous one, else on a grapheme boundary.
std::vector<qint64> cutLine(const LineSource& line, qint64 from = 0, qint64 to = -1);

class LineLayout {
public:
    LineLayout(const LayoutStyle* style, LayoutStats* stats) : style_(style), stats_(stats) {}
    void build(const LineSource& line);

    qint64 length() const { return lens_.total(); }
    std::size_t segmentCount() const { return segs_.size(); }
    qint64 segmentStart(std::size_t k) const { return lens_.prefix(k); }
    qint64 segmentLength(std::size_t k) const { return segs_[k].len; }
    double width() const { return widths_.total(); }
    double segmentX(std::size_t k) const { return widths_.prefix(k); }
    double segmentWidth(std::size_t k) const { return segs_[k].width; }
    // The segment under x (the last one past the end).
    std::size_t segmentAtX(double x) const { return widths_.find(x); }
    // Forgets the laid-out segments outside [from, to) once more than a few are kept.
    void keepLayouts(std::size_t from, std::size_t to);
    bool isMeasured(std::size_t k) const { return segs_[k].measured; }
    // Segment k, laid out, holds no right-to-left text: x grows with the column.
    bool isLeftToRight(std::size_t k) const { return !segs_[k].rightToLeft; }
    // The control characters of segment k, columns from its start; valid while it is laid out.
    const std::vector<ControlMark>& controlMarks(std::size_t k) const { return segs_[k].marks; }

    // The segment holding column `col` (the one before a cut, except at column 0).
    std::size_t segmentOf(qint64 col) const;
    // Lays out segment k if it is not; returns its layout (valid until the next edit).
    QTextLayout* layoutOf(std::size_t k, const LineSource& line);
    void measureAll(const LineSource& line);

    double cursorToX(qint64 col, const LineSource& line);
    qint64 xToCursor(double x, const LineSource& line);

    // The line's text changed inside it (no line break involved): `removed` units at `col`
    // were replaced by `inserted`. `line` is the new text.
    void edited(qint64 col, qint64 removed, qint64 inserted, const LineSource& line);
    // Forgets the laid-out segments (memory), keeping their widths.
    void dropLayouts();

private:
    struct Segment {
        qint64 len = 0;
        double width = 0;
        bool measured = false;     // width is the laid-out one, not the estimate
        bool rightToLeft = false;  // holds right-to-left text: x is not monotonic in the column
        std::unique_ptr<QTextLayout> layout;
        // Right-to-left segments: x of every grapheme boundary, made on the first xToCursor.
        std::vector<std::pair<double, int>> stops;
        std::vector<ControlMark> marks;  // drawn as pictures over the layout
    };
    std::vector<Segment> makeSegments(const LineSource& line, qint64 from, qint64 to) const;
    void resum();
    // The column in segment k drawn nearest x, and how far from x it is drawn.
    std::pair<qint64, double> nearestIn(std::size_t k, double x, const LineSource& line);
    const LayoutStyle* style_;
    LayoutStats* stats_;
    std::vector<Segment> segs_;
    PrefixSums<qint64> lens_;
    PrefixSums<double> widths_;
    std::size_t liveLayouts_ = 0;
};

}  // namespace textview
