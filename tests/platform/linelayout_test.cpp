// A line cut into segments: cuts on grapheme boundaries, positions that round-trip,
// widths that add up to the whole line's.
#include "platform/qt/textview/linelayout.h"
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <cmath>
#include <gtest/gtest.h>

using namespace textview;

namespace {

QString repeated(const QString& unit, qint64 atLeast) {
    QString s;
    while (s.size() < atLeast) s += unit;
    return s;
}

struct LineCase {
    const char* name;
    QString unit;
    bool bidi;  // a direction change: two logical positions may share one x
    bool tabs;  // tab stops count from each segment: widths compare on one segment only
};

const LineCase kLines[] = {
    {"ascii_without_blanks", QStringLiteral("abcdefghij"), false, false},
    {"combining_marks", QStringLiteral("e\u0301a\u0308\u0323o"), false, false},
    {"emoji_zwj", QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\U0001F44D\U0001F3FD"),
     false, false},
    {"arabic", QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "), true,
     false},
    {"hebrew_with_digits", QStringLiteral("\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD 4567 "), true, false},
    {"tabs", QStringLiteral("a\tbb\tccc\t"), false, true},
    {"nul_and_controls", QStringLiteral("a") + QChar(0) + QStringLiteral("b\u0001\u007F"), false, false},
};

struct Fixture {
    Fixture() {
        style.font = QFont(QStringLiteral("DejaVu Sans"), 10);
        const QFontMetricsF fm(style.font);
        style.averageWidth = fm.averageCharWidth();
        style.tabWidth = 8 * fm.horizontalAdvance(QLatin1Char(' '));
        style.pictures = ControlPictures(style.font);
    }
    LayoutStyle style;
    LayoutStats stats;
};

double wholeLineWidth(const QString& s, const LayoutStyle& style) {
    std::vector<ControlMark> marks;
    QTextLayout l(displayText(s, &marks), style.font);
    l.setFormats(style.pictures.cellFormats(marks));
    QTextOption o;
    o.setWrapMode(QTextOption::NoWrap);
    o.setTabStopDistance(style.tabWidth);
    o.setTextDirection(Qt::LeftToRight);
    o.setFlags(QTextOption::IncludeTrailingSpaces);
    l.setTextOption(o);
    l.beginLayout();
    QTextLine line = l.createLine();
    line.setLineWidth(8e6);
    l.endLayout();
    return line.naturalTextWidth();
}

}  // namespace

TEST(LineLayoutCuts, SegmentsCoverTheLineAndEndOnGraphemeBoundaries) {
    for (const LineCase& c : kLines) {
        const QString s = repeated(c.unit, 3 * kMaxSegment + 77);
        const StringLine line(s);
        const std::vector<qint64> ends = cutLine(line);
        ASSERT_FALSE(ends.empty()) << c.name;
        EXPECT_EQ(ends.back(), s.size()) << c.name;
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
        qint64 prev = 0;
        for (qint64 e : ends) {
            EXPECT_GT(e - prev, 0) << c.name;
            EXPECT_LE(e - prev, kMaxSegment) << c.name;
            f.setPosition(int(e));
            EXPECT_TRUE(f.isAtBoundary()) << c.name << " cut at " << e;
            prev = e;
        }
        EXPECT_GE(ends.size(), 4u) << c.name;
    }
}

TEST(LineLayoutCuts, ABlankFollowedByACombiningMarkIsNoCut) {
    // Every blank carries a combining mark: the cut must fall elsewhere.
    const QString s = repeated(QStringLiteral("ab \u0301cd"), 2 * kMaxSegment);
    const StringLine line(s);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    for (qint64 e : cutLine(line)) {
        f.setPosition(int(e));
        EXPECT_TRUE(f.isAtBoundary()) << e;
    }
}

TEST(LineLayoutPositions, XToCursorOfCursorToXGivesThePositionBack) {
    Fixture fx;
    for (const LineCase& c : kLines) {
        for (qint64 size : {qint64(c.unit.size() * 3), qint64(2 * kMaxSegment + 5)}) {
            const QString s = repeated(c.unit, size);
            const StringLine line(s);
            LineLayout ll(&fx.style, &fx.stats);
            ll.build(line);
            QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
            // Every grapheme boundary of short lines; a stride through long ones and
            // both sides of every cut.
            std::vector<qint64> at;
            for (qint64 i = f.toNextBoundary(); i >= 0; i = f.toNextBoundary())
                if (s.size() < 200 || i % 97 < 3 || ll.segmentOf(i) != ll.segmentOf(i + 1)) at.push_back(i);
            at.push_back(0);
            for (qint64 i : at) {
                const double x = ll.cursorToX(i, line);
                const qint64 back = ll.xToCursor(x, line);
                if (c.bidi && back != i)
                    EXPECT_NEAR(ll.cursorToX(back, line), x, 0.01) << c.name << " at " << i << " gave " << back;
                else
                    EXPECT_EQ(back, i) << c.name << " at " << i << " x " << x;
            }
        }
    }
}

TEST(LineLayoutWidths, SegmentWidthsAddUpToTheWholeLine) {
    Fixture fx;
    for (const LineCase& c : kLines) {
        const qint64 size = c.tabs ? kMaxSegment - 16 : 3 * kMaxSegment;
        const QString s = repeated(c.unit, size);
        const StringLine line(s);
        LineLayout ll(&fx.style, &fx.stats);
        ll.build(line);
        if (!c.tabs) EXPECT_GT(ll.segmentCount(), 1u) << c.name;
        ll.measureAll(line);
        const double whole = wholeLineWidth(s, fx.style);
        // Qt keeps glyph advances in 1/64 px: a long layout and its pieces round apart by
        // up to that much a glyph (measured: 18.8 px over 4,500 units of emoji), plus
        // shaping across a cut, under a pixel.
        EXPECT_NEAR(ll.width(), whole, double(s.size()) / 64 + double(ll.segmentCount())) << c.name;
        EXPECT_GT(ll.width(), 0) << c.name;
    }
}

TEST(LineLayoutEdits, AnEditMeasuresOnlyTheSegmentItTouchedAndMatchesAFreshBuild) {
    Fixture fx;
    QString s = repeated(QStringLiteral("word "), 6 * kMaxSegment);
    LineLayout ll(&fx.style, &fx.stats);
    ll.build(StringLine(s));
    ll.measureAll(StringLine(s));
    struct Step {
        qint64 col, removed;
        QString inserted;
    };
    const Step steps[] = {
        {10, 0, QStringLiteral("x")},                          // typing inside a segment
        {qint64(ll.segmentStart(2)), 0, QStringLiteral("y")},  // at a cut
        {qint64(ll.segmentStart(3)) - 2, 4, QString()},        // a removal across a cut
        {100, 0, repeated(QStringLiteral("z"), kMaxSegment)},  // the segment overflows
        {0, 3000, QString()},
    };
    for (const Step& st : steps) {
        s.replace(st.col, st.removed, st.inserted);
        const StringLine line(s);
        fx.stats = {};
        ll.edited(st.col, st.removed, st.inserted.size(), line);
        EXPECT_LE(fx.stats.unitsLaidOut, 2 * kMaxSegment + st.inserted.size()) << st.col;
        EXPECT_EQ(ll.length(), s.size());
        ll.measureAll(line);
        LineLayout fresh(&fx.style, &fx.stats);
        fresh.build(line);
        fresh.measureAll(line);
        EXPECT_NEAR(ll.width(), fresh.width(), 1.0 * double(ll.segmentCount())) << st.col;
        for (qint64 i : {qint64(0), st.col, s.size() / 2, s.size()})
            EXPECT_NEAR(ll.cursorToX(i, line), fresh.cursorToX(i, line), 1.0 * double(ll.segmentCount())) << i;
    }
}

TEST(LineLayoutText, ControlCharactersShowAsPicturesUnitForUnit) {
    const QString in = QStringLiteral("a") + QChar(0) + QStringLiteral("\t\u001B\u007F\u00E9");
    const QString out = displayText(in);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out, QStringLiteral("a\u2400\t\u241B\u2421\u00E9"));
    // C1 as well; each found with its column and code.
    std::vector<ControlMark> marks;
    const QString c1 = QStringLiteral("\u0085x\u009F\u00A0") + QChar(0);
    EXPECT_EQ(displayText(c1, &marks), QStringLiteral("\uFFFDx\uFFFD\u00A0\u2400"));
    const std::vector<std::pair<int, int>> want = {{0, 0x85}, {2, 0x9F}, {4, 0}};
    std::vector<std::pair<int, int>> got;
    for (const ControlMark& m : marks) got.emplace_back(m.column, int(m.code));
    EXPECT_EQ(got, want);
}

TEST(LineLayoutText, AControlCharacterTakesOneCellOfThePicturesWidthAndOneColumn) {
    // In every segment of a long line too: the cell is the picture's, whichever character.
    Fixture fx;
    const QString unit = QStringLiteral("ab") + QChar(0) + QStringLiteral("c\u001B\u007F\u0085 ");
    const QString s = repeated(unit, 3 * kMaxSegment);
    const StringLine line(s);
    LineLayout ll(&fx.style, &fx.stats);
    ll.build(line);
    ASSERT_GT(ll.segmentCount(), 1u);
    ASSERT_GT(fx.style.pictures.cellWidth(), QFontMetricsF(fx.style.font).horizontalAdvance(QStringLiteral("00")));
    for (qint64 i : {qint64(2), qint64(4), qint64(5), qint64(6), s.size() / 2, s.size() - 6, s.size() - 4}) {
        if (!textview::isControlCharacter(s[i].unicode())) continue;
        // A hinted font rounds the widening to whole pixels.
        EXPECT_NEAR(ll.cursorToX(i + 1, line) - ll.cursorToX(i, line), fx.style.pictures.cellWidth(), 1.0) << i;
        EXPECT_EQ(ll.xToCursor(ll.cursorToX(i, line) + 1, line), i) << "a column of its own: " << i;
        EXPECT_EQ(ll.xToCursor(ll.cursorToX(i + 1, line) - 1, line), i + 1) << i;
    }
}

TEST(PrefixSumsTest, PrefixesAndFindAgreeWithAPlainSum) {
    std::vector<qint64> v = {5, 0, 3, 7, 1, 1, 9, 2};
    PrefixSums<qint64> p;
    p.assign(v);
    auto check = [&] {
        qint64 sum = 0;
        for (std::size_t i = 0; i <= v.size(); ++i) {
            EXPECT_EQ(p.prefix(i), sum) << i;
            if (i < v.size()) sum += v[i];
        }
        for (qint64 x = 0; x < sum; ++x) {
            std::size_t k = 0;
            qint64 acc = 0;
            while (acc + v[k] <= x) acc += v[k++];
            EXPECT_EQ(p.find(x), k) << "x " << x;
        }
    };
    check();
    p.add(2, 4);
    v[2] += 4;
    p.add(7, -2);
    v[7] -= 2;
    check();
}

// The known limit of cutting a line (linelayout.h): past a cut, tab stops and the
// bidirectional order start afresh, as if the segment began a line of its own. Lines of
// up to kMaxSegment units are laid out whole and are not affected.
TEST(LineLayoutLimits, TabStopsAndRightToLeftRunsCountFromEachSegment) {
    Fixture fx;
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ");
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        // Cuts after the blanks at 3000 and 6203; the tab at 4201 is past the first cut's reach.
        {"tab", QString(3000, QLatin1Char('a')) + QLatin1Char(' ') + QString(1200, QLatin1Char('b')) +
                    QStringLiteral("\tc") + QString(2000, QLatin1Char('d')) + QLatin1Char(' ') +
                    QString(3000, QLatin1Char('e'))},
        {"right_to_left", repeated(hebrew, 3 * kMaxSegment)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StringLine line(c.text);
        LineLayout ll(&fx.style, &fx.stats);
        ll.build(line);
        ASSERT_GT(ll.segmentCount(), 1u);
        ll.measureAll(line);
        const qint64 cut = ll.segmentStart(1);
        if (QLatin1String(c.name) == QLatin1String("tab")) {
            // The tab stops at the next multiple of the tab width from the segment's start,
            // wherever the segment starts in the line.
            ASSERT_EQ(cut, 3001) << "the cut is after the blank";
            ASSERT_EQ(ll.segmentOf(4202), 1u);
            const double before = ll.cursorToX(4201, line) - ll.segmentX(1);
            EXPECT_NEAR(ll.cursorToX(4202, line) - ll.segmentX(1),
                        fx.style.tabWidth * (std::floor(before / fx.style.tabWidth) + 1), 0.01);
            continue;
        }
        // Right-to-left words are reordered inside their segment only: every place of the
        // first segment is drawn left of the cut, every place of the second right of it.
        const double cutX = ll.segmentX(1);
        for (qint64 col = 0; col < cut; ++col) EXPECT_LE(ll.cursorToX(col, line), cutX + 0.01) << col;
        for (qint64 col = cut + 1; col < ll.segmentStart(1) + ll.segmentLength(1); ++col)
            EXPECT_GE(ll.cursorToX(col, line), cutX - 0.01) << col;
    }
}
