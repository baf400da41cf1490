// The page document model against a plain byte array: every conversion, the chunk reader,
// the one-level undo and the edit notifications, over a table of edit sequences and a
// seeded random run.
//   SCRIVLET_RANDOM_SEED=s   rerun only the random sequence of seed s
#include "support/document_reference.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <QRandomGenerator>
#include <functional>
#include <thread>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using text::Document;
using text::Edit;
using text::Replacement;

// Without `n` the literal is read to its first NUL; a text holding NUL bytes must give its length,
// as B("a\0b\0\r\n\0", 7) does to keep all seven bytes.
QByteArray B(const char* s, qsizetype n = -1) { return n < 0 ? QByteArray(s) : QByteArray(s, n); }

using Mirror = reference::Mirror;
using Model = reference::UndoModel;

// One step of a sequence; `kind` decides which fields count: Replace reads pos, len, with and
// merge, Whole only `with`, All only `all`, and Undo none. Positions and lengths are bytes of the
// page as the steps before left it, not of the fixture.
struct Op {
    enum Kind { Replace, Undo, All, Whole } kind = Replace;
    qint64 pos = 0, len = 0;
    QByteArray with;
    bool merge = false;
    std::vector<Replacement> all;
};
Op R(qint64 pos, qint64 len, QByteArray with, bool merge = false) {
    Op o;
    o.pos = pos;
    o.len = len;
    o.with = std::move(with);
    o.merge = merge;
    return o;
}
// A keystroke: nothing removed and merge asked for, so that keystrokes one after another can
// become a single undo step.
Op Type(qint64 pos, QByteArray with) { return R(pos, 0, std::move(with), true); }
Op U() {
    Op o;
    o.kind = Op::Undo;
    return o;
}
Op All(std::vector<Replacement> rs) {
    Op o;
    o.kind = Op::All;
    o.all = std::move(rs);
    return o;
}

// The whole text taken over (replaceWhole): a step as Replace All's of the whole range.
Op W(QByteArray with) {
    Op o;
    o.kind = Op::Whole;
    o.with = std::move(with);
    return o;
}

// Applies one step to the document and to the model, then holds the two against each other and
// against the page the mirror rebuilt from notifications alone. The ASSERTs leave only this
// function, so a caller has to look at HasFatalFailure() before the next step.
void run(Document& doc, Model& model, Mirror& mirror, const Op& op, bool everyPosition) {
    switch (op.kind) {
    case Op::Replace:
        doc.replaceBytes(op.pos, op.len, op.with, op.merge);
        model.replace(op.pos, op.len, op.with, op.merge);
        break;
    case Op::Undo:
        // Compared before the Undo, while the answer still concerns this step. An Undo with no
        // step to take back is a legal operation here, and both sides must then agree that there
        // is none.
        EXPECT_EQ(doc.canUndo(), model.hasStep);
        doc.undo();
        model.undo();
        break;
    case Op::All:
        reference::replaceAll(doc, op.all);
        model.replaceAll(op.all);
        break;
    case Op::Whole:
        doc.replaceWhole(op.with);
        // The model has no operation of its own for a takeover: it is one replacement from byte 0
        // over the page's full length, read before the model changes.
        model.replaceAll({{0, model.page.b.size(), op.with}});
        break;
    }
    ASSERT_EQ(reference::difference(doc, model.page, everyPosition), "");
    ASSERT_EQ(mirror.problem, "");
    ASSERT_EQ(mirror.page.b, model.page.b) << "the notifications rebuild the page";
}

// Bytes of `n` filler so that the text that follows starts at byte n (a block boundary
// when n is a multiple of 64 K).
QByteArray filler(qint64 n) { return QByteArray(qsizetype(n), 'x'); }

// The fixtures put characters and CR LF pairs across multiples of this, and the chunk test below
// takes it as the upper bound of a piece.
const qint64 K64 = 65536;

struct Case {
    const char* name;
    QByteArray fixture;
    std::vector<Op> ops;
};

// Runs each sequence of the table on a fresh document, model and mirror, comparing after the load
// and after every step, so that a failure names the case and the first step that went wrong.
TEST(Document, EditSequencesAgreeWithAPlainByteArray) {
    const QByteArray emoji = B("\xF0\x9F\x98\x80");  // U+1F600, two UTF-16 units
    // Two Undos in a row take a step back and then put it in again. With "ab\rcd", R(3, 0, "\n")
    // gives "ab\r\ncd", the first U "ab\rcd", the second "ab\r\ncd". With a, U+1F600, b, R(3, 0,
    // "Q") lands after two of the character's four bytes, leaving invalid halves that R(3, 1, "")
    // must join into one character again.
    const std::vector<Case> cases = {
        {"empty page, typing and undo", "", {Type(0, "a"), Type(1, "b"), Type(2, "\r\n"), U(), U(), U()}},
        {"CR LF made across two pieces by typing LF after CR", "ab\rcd", {R(3, 0, "\n"), U(), U()}},
        {"CR LF made by deleting what stood between", "a\rX\nb", {R(2, 1, ""), U(), R(2, 1, "")}},
        {"CR LF broken by typing between", "a\r\nb", {R(2, 0, "Z"), R(2, 1, ""), U()}},
        {"CR typed before an LF at the start", "\nabc", {R(0, 0, "\r"), R(0, 0, "x"), U()}},
        {"a lone CR, and no final break", "one\rtwo\rthree", {R(3, 1, "\n"), R(0, 0, "\r"), U()}},
        {"lone LF and lone CR mixed", "a\nb\rc\r\nd\n\re", {R(1, 1, "\r"), R(5, 0, "\r"), U()}},
        {"NUL bytes kept and counted", B("a\0b\0\r\n\0", 7), {R(1, 1, B("\0\0", 2)), R(0, 0, B("\0", 1)), U()}},
        {"invalid bytes count one unit each",
         "ok\xFF\xC3\x28\x80\xED\xA0\x80z",
         {R(2, 1, "\xC3"), R(3, 0, "\xA9"), U()}},
        {"a character cut by an insert inside it", "a" + emoji + "b", {R(3, 0, "Q"), R(3, 1, ""), U(), U()}},
        {"a character joined by deleting between its halves", "a\xE2\x82X\xAC", {R(3, 1, ""), U(), U()}},
        {"4-byte character across a block boundary",
         filler(K64 - 2) + emoji + "\r\n" + filler(10),
         {R(K64 - 1, 0, "y"), R(K64 - 1, 1, ""), R(0, 1, ""), U()}},
        {"CR LF across a block boundary", filler(K64 - 1) + "\r\n" + filler(5), {R(K64 - 1, 0, "z"), U(), U()}},
        {"undo, undo, undo of a delete", "first\r\nsecond\r\nthird", {R(5, 9, ""), U(), U(), U()}},
        {"typing merges into one step, Backspace too",
         "abc",
         {Type(3, "d"), Type(4, "e"), Type(5, "f"), R(5, 1, "", true), U(), U()}},
        {"typing after an Undo is a step of its own", "abc", {Type(3, "d"), U(), Type(3, "e"), Type(4, "f"), U()}},
        {"an edit without merge starts a step", "abc", {Type(3, "d"), R(4, 0, "e"), U()}},
        {"replace all then undo, undo",
         "a.b.c.\r\nd.",
         {All({{1, 1, "--"}, {3, 1, ""}, {5, 1, "\xC3\xA9"}, {9, 1, "\r"}}), U(), U(), U()}},
        {"replace all with matches side by side and a CR LF made",
         "\r.\r.\n..",
         {All({{1, 1, ""}, {3, 1, "\n"}, {5, 1, "\r"}, {6, 1, "x"}}), U()}},
        {"a character made across pieces, then cut by a replace all with null texts",
         "\x80\xF0\x9F\x98\x80\xF0\x9F"
         "aaa\r\naaa\xC3\xA9",
         {R(7, 0, "\x98\x80"), All({{3, 1, {}}, {4, 0, {}}, {9, 0, {}}, {14, 2, {}}}), U(), U()}},
        {"whole text replaced and back", "old text\r\n", {R(0, 10, "new\n\xF0\x9F\x98\x80"), U(), U()}},
        {"whole text taken over, undone, taken back", "old\r\ntext", {W("NEW\r\n\xF0\x9F\x98\x80\r"), U(), U()}},
        {"taken over, then typing on it, then undo", "abc", {W("ABC\r"), R(4, 0, "\n"), Type(5, "x"), U(), U()}},
        {"taken over twice: undo brings back the first, whose buffer stays",
         "one",
         {W("two"), W("three\xC3\xA9"), U(), U(), W("four"), U()}},
        {"taken over after an undo of a taking over", "a", {W("b"), U(), W("c"), U(), U(), W("d"), U()}},
        {"typed text, then taken over: the append buffer's pieces are the undo record",
         "",
         {Type(0, "ab"), Type(2, "c"), W("XYZ"), U(), Type(3, "d"), U()}},
        {"taken over by nothing", "gone\r\n", {W(""), U(), U()}},
        {"an empty page taken over by nothing changes nothing", "", {W(""), U()}},
        {"a page of several blocks taken over by one of other blocks",
         filler(3 * K64 + 7) + "\r\n",
         {W(filler(K64 - 1) + "\r\n" + filler(K64 - 2) + "\xF0\x9F\x98\x80" + filler(K64)), U(), U()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        Mirror mirror;
        doc.addListener(&mirror);
        doc.load(c.fixture);
        // The mirror listens before the load, so the load itself must reach it, exactly once.
        EXPECT_EQ(mirror.reloads, 1);
        EXPECT_FALSE(doc.canUndo()) << "a load forgets undo";
        // A reload notification carries no text, so the mirror's page is set by hand; from here on
        // it changes only through the edits it hears.
        mirror.page.b = c.fixture;
        Model model;
        model.page.b = c.fixture;
        // Checking every position costs too much on the fixtures of several blocks, so those of
        // 4096 bytes or more are checked at sampled ones. The fixture's size decides this for the
        // whole sequence, whatever the steps make of the page.
        ASSERT_EQ(reference::difference(doc, model.page, c.fixture.size() < 4096), "");
        for (size_t i = 0; i < c.ops.size(); ++i) {
            SCOPED_TRACE("op " + std::to_string(i));
            run(doc, model, mirror, c.ops[i], c.fixture.size() < 4096);
            // A failed ASSERT inside run() ends only run(); going on would compare two pages that
            // already differ and bury the first failure under others.
            if (HasFatalFailure()) return;
        }
        doc.removeListener(&mirror);
    }
}

// The Edit an Undo returns describes the Undo, not the step it takes back: "world" (5 bytes) had
// become "there, friend" (13 bytes), so undoing removes 13 bytes at 6 and inserts 5.
TEST(Document, UndoReturnsTheRangeItLeftInPlace) {
    Document doc;
    doc.load("hello world");
    doc.replaceBytes(6, 5, "there, friend");
    const Edit e = doc.undo();
    EXPECT_EQ(e.bytePos, 6);
    EXPECT_EQ(e.insertedBytes, 5);
    EXPECT_EQ(e.removedBytes, 13);
    EXPECT_EQ(doc.bytes(e.bytePos, e.insertedBytes), "world");
    EXPECT_TRUE(doc.canUndo()) << "the inverse is kept";
    doc.clearUndo();
    EXPECT_FALSE(doc.canUndo());
    // With no step kept, an Undo returns an edit of zero lengths and leaves the text alone.
    const Edit none = doc.undo();
    EXPECT_EQ(none.insertedBytes + none.removedBytes, 0);
    EXPECT_EQ(doc.bytes(0, 99), "hello world");
}

TEST(Document, TypingLengthensOnePieceAndUndoTakesTheRunBack) {
    Document doc;
    doc.load("head\r\n");
    QByteArray typed;
    for (int i = 0; i < 1000; ++i) {
        // Every seventh key is a CR LF, 142 of the 1000, so that the run must keep its line counts
        // as it grows: with the two lines of "head\r\n" the page ends at 144.
        const QByteArray c = i % 7 == 6 ? QByteArray("\r\n") : QByteArray(1, char('a' + i % 26));
        doc.replaceBytes(doc.byteLength(), 0, c, true);
        typed += c;
    }
    int chunks = 0;
    // Byte 6 is where the typing starts, just after "head\r\n". The reader counts its calls and
    // returns true so that the walk goes on to the end.
    doc.forEachChunk(6, doc.byteLength(), [&](QByteArrayView) { return ++chunks > 0; });
    EXPECT_EQ(chunks, 1) << "a run of typing is one piece, not one a keystroke";
    EXPECT_EQ(doc.bytes(6, typed.size()), typed);
    EXPECT_EQ(doc.lineCount(), 2 + typed.count("\r\n"));
    doc.undo();
    EXPECT_EQ(doc.bytes(0, 99), "head\r\n");
    // The second Undo takes back the first, so all 1000 keystrokes return as one step.
    doc.undo();
    EXPECT_EQ(doc.bytes(6, typed.size()), typed);
}

// Units and bytes drift apart after the emoji: b is unit 3 but byte 5, and CR is unit 4 but byte
// 6. The test edits in units and checks in bytes.
TEST(Document, Utf16EditsAndCopiesOfRanges) {
    Document doc;
    doc.load(
        "a\xF0\x9F\x98\x80"
        "b\r\nc");  // a, U+1F600, b, CR LF, c
    EXPECT_EQ(doc.text(1, 2), QString::fromUtf8("\xF0\x9F\x98\x80"));
    // Unit 2 is the second half of the surrogate pair and has no byte of its own; it maps to byte
    // 1, where the character's four bytes start.
    EXPECT_EQ(doc.utf16ToByte(2), 1) << "between the halves of a pair falls before it";
    doc.replace(3, 1, u"\u00e9\u00e9");
    EXPECT_EQ(doc.bytes(0, 99), B("a\xF0\x9F\x98\x80\xC3\xA9\xC3\xA9\r\nc"));
    EXPECT_EQ(reference::wholeText(doc), QString::fromUtf8("a\xF0\x9F\x98\x80\xC3\xA9\xC3\xA9\r\nc"));
    EXPECT_EQ(doc.text(5, 99), QStringLiteral("\r\nc")) << "clamped to the page";
    // A start before the page moves to 0 and the length is counted from there: -5 with 3 gives
    // bytes 0 to 2, not an empty range. Reading bytes may cut a character, here after two of the
    // emoji's four.
    EXPECT_EQ(doc.bytes(-5, 3), "a\xF0\x9F");
    EXPECT_EQ(doc.lineOfUtf16(doc.utf16Length()), 1);
}

// Random edits over a small alphabet full of the hard cases: CR and LF apart, characters of
// every length, their halves, NUL and stray bytes.
TEST(Document, SeededRandomEditsAgreeWithAPlainByteArray) {
    // The halves are tokens of their own so that characters also come about by accident of order:
    // "\xF0\x9F" followed by "\x80" twice is one valid four-byte character, and "\r" followed by
    // "\n" one line break.
    const std::vector<QByteArray> tokens = {"a",        "b",        "\r",           "\n",
                                            "\r\n",     "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                            B("\0", 1), "\xFF",     "\x80",         "\xF0\x9F"};
    const char* only = std::getenv("SCRIVLET_RANDOM_SEED");
    // A named seed makes first and last equal, so the loop runs once; otherwise seeds 1 to 60 run.
    // A value that is not a number reads as seed 0.
    const quint32 first = only ? quint32(std::strtoul(only, nullptr, 10)) : 1, last = only ? first : 60;
    std::printf("random edit sequences of seeds %u..%u (rerun one: SCRIVLET_RANDOM_SEED=s)\n", first, last);
    for (quint32 seed = first; seed <= last; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun: SCRIVLET_RANDOM_SEED=" + std::to_string(seed) + ")");
        QRandomGenerator rng(seed);
        // Every choice of a seed comes from this one generator in order, so adding, dropping or
        // moving a draw changes all that follows it and gives the same seed another sequence.
        auto pick = [&](int n) { return int(rng.bounded(n)); };
        auto randomText = [&](int maxTokens) {
            QByteArray t;
            for (int k = pick(maxTokens + 1); k > 0; --k) t += tokens[size_t(pick(int(tokens.size())))];
            return t;
        };
        // Every tenth seed starts from a page over several blocks, checked at sampled positions.
        const bool large = seed % 10 == 0;
        QByteArray fixture = randomText(40);
        // The filler ends three bytes short of the first block boundary, so random text of more
        // than three bytes lies across it.
        if (large) { fixture = filler(K64 - 3) + fixture + filler(K64) + randomText(20); }
        Document doc;
        Mirror mirror;
        doc.addListener(&mirror);
        doc.load(fixture);
        mirror.page.b = fixture;
        Model model;
        model.page.b = fixture;
        // -1 means that there is no typing to carry on; Undo and Replace All set it, so the step
        // after them cannot be a merged one.
        qint64 caret = -1;  // end of the last typing, for merged steps
        for (int step = 0; step < (large ? 30 : 120); ++step) {
            const qint64 n = model.page.b.size();
            Op op;
            // Of ten values, 0 is an Undo, 1 a Replace All, 2 to 4 typing on if there is a caret,
            // and the rest a plain replacement, which also takes 2 to 4 when there is none.
            const int what = pick(10);
            if (what == 0) {
                op = U();
                caret = -1;
            } else if (what == 1) {
                std::vector<Replacement> rs;
                // On a large page, around the first block boundary: each replacement is
                // checked against the whole page.
                const qint64 lo = large ? K64 - 40 : 0, hi = large ? std::min<qint64>(n, K64 + 40) : n;
                // Each round moves past the bytes it replaced and then at least one more, which
                // keeps the list in order and without overlaps, as a batch needs it. The list can
                // come out empty, as it does on an empty page.
                for (qint64 p = lo + pick(4); p < hi; p += 1 + pick(6)) {
                    const qint64 len = std::min<qint64>(pick(3), hi - p);
                    rs.push_back({p, len, randomText(2)});
                    p += len;
                }
                op = All(rs);
                caret = -1;
            } else if (what <= 4 && caret >= 0 && caret <= n) {
                // Typing on from the caret, or Backspace before it.
                if (pick(3) == 0 && caret > 0) {
                    // One byte goes, not one character: Backspace after a typed "\xC3\xA9" leaves
                    // a lone "\xC3", which must count as an invalid byte.
                    op = R(caret - 1, 1, "", true);
                    --caret;
                } else {
                    // The text may be empty, so a merged edit that changes nothing is tried as
                    // well. The caret then moves by bytes, not by characters.
                    op = Type(caret, randomText(1));
                    caret += op.with.size();
                }
            } else {
                // On a large page half of these edits fall within four bytes of the first block
                // boundary, 65532 to 65540, where an even choice over the page would seldom land.
                const qint64 p = large && pick(2) ? K64 - 4 + pick(9) : pick(int(n + 1));
                // The page may have shrunk to less than the boundary, so the position is held to
                // its end, and the length below to what is left.
                const qint64 pos = std::min(p, n);
                const qint64 len = std::min<qint64>(pick(6), n - pos);
                op = R(pos, len, randomText(3));
                // Typing may follow right behind a plain replacement, so the merge is also tried
                // on a step that was not typed itself.
                caret = pos + op.with.size();
            }
            SCOPED_TRACE("step " + std::to_string(step));
            run(doc, model, mirror, op, !large);
            if (HasFatalFailure()) return;
        }
        doc.removeListener(&mirror);
    }
}

TEST(Document, LargePagesKeepBlockSizedPiecesAndReadInOrder) {
    // 1 MB of lines; a reader that stops, and chunks that cover exactly the asked range.
    QByteArray big;
    for (int i = 0; big.size() < (1 << 20); ++i) big += "line " + QByteArray::number(i) + "\r\n";
    Document doc;
    doc.load(big);
    qint64 longest = 0, total = 0;
    doc.forEachChunk(0, doc.byteLength(), [&](QByteArrayView v) {
        longest = std::max<qint64>(longest, v.size());
        total += v.size();
        return true;
    });
    EXPECT_EQ(total, big.size());
    EXPECT_LE(longest, K64) << "no piece is longer than a block";
    QByteArray middle;
    // The arguments are a start and an end, not a length: from 65526 to 196615 is 2 * 65536 + 17
    // bytes, which the chunks must give without a gap or an overlap.
    doc.forEachChunk(K64 - 10, 3 * K64 + 7, [&](QByteArrayView v) {
        middle += v;
        return true;
    });
    EXPECT_EQ(middle, big.mid(K64 - 10, 2 * K64 + 17));
    // The text ends in a CR LF, and the empty line after it counts too.
    EXPECT_EQ(doc.lineCount(), big.count("\r\n") + 1);
    const qint64 line = 40000;
    EXPECT_EQ(doc.bytes(doc.lineStartByte(line), doc.lineLengthBytes(line)), "line 40000");
}

}  // namespace

namespace {

// What a census must find in `b`, counted from the definitions.
struct PlainTotals {
    // crs and lfs count every CR and LF, those in pairs included: "\r\r\n" is 2 CRs, 1 LF and 1
    // pair.
    qint64 units = 0, crs = 0, lfs = 0, pairs = 0;
    bool valid = true;
};
PlainTotals plainTotals(const QByteArray& b) {
    PlainTotals t;
    t.units = qint64(reference::Page{b}.utf16().size());
    for (qsizetype i = 0; i < b.size(); ++i) {
        t.crs += b[i] == '\r';
        t.lfs += b[i] == '\n';
        t.pairs += b[i] == '\n' && i > 0 && b[i - 1] == '\r';
    }
    // Steps from character to character; a length of 0 marks a byte that starts no valid one,
    // which is passed alone so that the bytes after it are still judged by themselves.
    for (qsizetype i = 0; i < b.size();) {
        const int len = reference::sequenceAt(b, i);
        if (len == 0) t.valid = false;
        i += len == 0 ? 1 : len;
    }
    return t;
}

// Counted part by part, last part first: the order threads finish in does not matter.
text::TextCensus countedInParts(const QByteArray& b, qint64 partBytes) {
    text::TextCensus c(b.size(), partBytes);
    for (qsizetype k = c.parts() - 1; k >= 0; --k) c.countPart(b, k);
    // Only once every part is counted, in whatever order, are the parts put together into the
    // totals.
    c.finish(b);
    return c;
}

// Returns an empty string when all five agree; otherwise both sets, in the order units, CRs, LFs,
// pairs, valid, so that the failure message shows which one is off.
std::string totalsDiffer(const text::TextCensus& c, const PlainTotals& want) {
    const text::TextCensus::Totals& t = c.totals();
    if (t.units != want.units || t.crs != want.crs || t.lfs != want.lfs || t.pairs != want.pairs ||
        t.valid != want.valid)
        return "totals " + std::to_string(t.units) + "/" + std::to_string(t.crs) + "/" + std::to_string(t.lfs) + "/" +
               std::to_string(t.pairs) + "/" + std::to_string(t.valid) + ", expected " + std::to_string(want.units) +
               "/" + std::to_string(want.crs) + "/" + std::to_string(want.lfs) + "/" + std::to_string(want.pairs) +
               "/" + std::to_string(want.valid);
    return {};
}

// The size of the largest span the document hands out; 0 for an empty page.
qint64 longestChunk(const Document& doc) {
    qint64 longest = 0;
    doc.forEachChunk(0, doc.byteLength(), [&](QByteArrayView v) {
        longest = std::max<qint64>(longest, v.size());
        return true;
    });
    return longest;
}

}  // namespace

TEST(Document, APageCountedInPartsLoadsAsTheWholeText) {
    // Each fixture puts what a blind cut can break where parts meet: a CR LF, characters of
    // two, three and four bytes, invalid bytes that look like the start of one, and a CR at
    // the very end.
    const QByteArray small = B("a\r\nb\xE2\x82\xAC\r\r\n\xF0\x9F\x98\x80\n\xC3\xA9\xE2\x82\xFFz\xED\xA0\x80\r");
    // The unit is 27 bytes long, which shares no factor with 16384, so cuts at multiples of 16384
    // fall on different bytes of it: the one at 32768 inside the emoji, the one at 49152 inside
    // the euro sign.
    QByteArray unit = B("word \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\r\n\xF0\x9F\x98\x80 line\r\n");
    QByteArray large;
    while (large.size() < 3 * 16384 + 100) large += unit;
    QByteArray invalidLarge = large;
    // This byte is a space between words, so no character is damaged and exactly one byte of the
    // text is invalid; one part's finding must make the whole census invalid.
    invalidLarge[20000] = '\xFF';
    // Parts of 1 byte cut every pair and every character apart; 1000 for the small text and 1 <<
    // 20 for the large one are longer than the text, so it is counted in a single part.
    const struct {
        const char* name;
        QByteArray text;
        std::vector<qint64> partBytes;
    } cases[] = {
        {"empty", QByteArray(), {1, 4}},
        {"small, every part size", small, {1, 2, 3, 4, 5, 6, 7, 11, 1000}},
        // Parts just longer than a piece: a cut inside a part falls near its end.
        {"valid, parts near a piece's length", large, {1000, 16383, 16384, 16385, 16386, 16387, 16388, 40000}},
        {"one invalid byte", invalidLarge, {16385, 16387, 1 << 20}},
    };
    for (const auto& c : cases) {
        const PlainTotals want = plainTotals(c.text);
        for (qint64 part : c.partBytes) {
            SCOPED_TRACE(std::string(c.name) + ", parts of " + std::to_string(part));
            const text::TextCensus census = countedInParts(c.text, part);
            EXPECT_EQ(totalsDiffer(census, want), "");
            Document doc;
            doc.load(c.text, census);
            EXPECT_EQ(reference::difference(doc, reference::Page{c.text}, c.text.size() < 1000), "");
            // The size of the counted parts must not become the size of the pieces: parts of 40000
            // bytes still load as pieces of at most 16384.
            EXPECT_LE(longestChunk(doc), 16384);
        }
    }
}

TEST(Document, ACensusFollowsATextThatLosesItsByteOrderMark) {
    const QByteArray bom = B("\xEF\xBB\xBF");
    // The first text is nothing but the mark, so an empty page remains. The last has a second mark
    // right behind the first, which is text and must stay: only the first three bytes go.
    const QByteArray texts[] = {bom, bom + "a\r\nb", bom + B("\xEF\xBB\xBF\xC3\xA9\r\n").repeated(6000)};
    for (const QByteArray& withMark : texts) {
        SCOPED_TRACE(withMark.size());
        // With parts of 2 bytes the mark fills the first part and reaches into the second, so
        // dropping it must cross a part boundary; with 5 it ends inside the first.
        for (qint64 part : {qint64(2), qint64(5), qint64(16384)}) {
            text::TextCensus census = countedInParts(withMark, part);
            const QByteArray rest = withMark.mid(3);
            // The census is corrected, not counted again; it is handed the text already without
            // the dropped bytes, and their number.
            census.dropFront(rest, 3);
            EXPECT_EQ(census.size(), rest.size());
            EXPECT_EQ(totalsDiffer(census, plainTotals(rest)), "");
            // The counts of the single parts must follow too, not just the totals, so they are
            // added up and held against the text.
            qint64 crs = 0, lfs = 0;
            for (qsizetype k = 0; k < census.parts(); ++k) {
                crs += census.partCrs(k);
                lfs += census.partLfs(k);
            }
            EXPECT_EQ(crs, rest.count('\r'));
            EXPECT_EQ(lfs, rest.count('\n'));
            Document doc;
            doc.load(rest, census);
            EXPECT_EQ(reference::difference(doc, reference::Page{rest}, false), "");
        }
    }
}

TEST(Document, ACensusOfOtherBytesIsNotTaken) {
    // Not finished, or counted over another text's length: the page counts for itself.
    const QByteArray text = B("one\r\ntwo\xC3\xA9");
    // Has its size right but no part counted and no finish(), whereas `other` is finished but
    // covers 15 bytes where the text has 10. Taking either would give the page wrong counts.
    const text::TextCensus unfinished(text.size(), 4);
    const text::TextCensus other = countedInParts(B("one\r\ntwo\r\nthree"), 4);
    for (const text::TextCensus* c : {&unfinished, &other}) {
        Document doc;
        doc.load(text, *c);
        EXPECT_EQ(reference::difference(doc, reference::Page{text}), "");
    }
}

namespace {
struct CountingListener : text::EditListener {
    int edits = 0, reloads = 0;
    void edited(const Edit&, QByteArrayView) override { ++edits; }
    void reloaded() override { ++reloads; }
};
}  // namespace

// A document built elsewhere (a restored page, replayed in pieces) taken over whole: the
// text, line counts and positions as the other had them, its listeners staying its own.
TEST(Document, TakeMovesAWholeDocumentAndTellsOnlyItsOwnListeners) {
    // Edited after its load, so that what is taken over is a document with replaced and appended
    // text in it, not one fresh from load().
    Document built;
    built.load(B("line one\r\nline two\r\n"));
    built.replaceBytes(5, 3, B("ONE"));
    built.replaceBytes(built.byteLength(), 0, B("caf\xC3\xA9"));
    const QByteArray want = B("line ONE\r\nline two\r\ncaf\xC3\xA9");
    ASSERT_EQ(built.bytes(0, built.byteLength()), want);

    Document page;
    page.load(B("old text"));
    // Gives the page an undo step of its own, so that finding none after the take shows that it
    // was dropped.
    page.replaceBytes(0, 3, B("new"));
    // Both start to listen only now, so the loads and edits above are not in their counts.
    CountingListener pageHears, builtHears;
    page.addListener(&pageHears);
    built.addListener(&builtHears);
    page.take(built);

    EXPECT_EQ(page.bytes(0, page.byteLength()), want);
    EXPECT_EQ(page.lineCount(), 3);
    // One less than the bytes: the two-byte é is a single unit.
    EXPECT_EQ(page.utf16Length(), want.size() - 1);
    EXPECT_EQ(page.lineStartByte(2), 20);
    EXPECT_FALSE(page.canUndo());  // as load() leaves it
    EXPECT_EQ(pageHears.reloads, 1);
    EXPECT_EQ(builtHears.reloads, 0);
    // The source is left as an empty page, which still has one line, and its listeners are not
    // told.
    EXPECT_EQ(built.byteLength(), 0);
    EXPECT_EQ(built.lineCount(), 1);

    // Both go on as documents of their own, each telling its own listeners.
    page.replaceBytes(0, 0, B(">"));
    built.replaceBytes(0, 0, B("fresh"));
    EXPECT_EQ(page.bytes(0, 2), B(">l"));
    EXPECT_EQ(built.bytes(0, built.byteLength()), B("fresh"));
    EXPECT_EQ(pageHears.edits, 1);
    EXPECT_EQ(builtHears.edits, 1);
}

// A snapshot reads the text of its moment, read on another thread while the document goes
// on with every kind of step (typing into the append buffer, a batch, a whole-text step that
// frees the old buffers, Undo, a load), and the document reads its own text all along.
TEST(Document, ASnapshotKeepsItsTextWhileTheDocumentGoesOn) {
    text::Document doc;
    doc.load(QByteArray("alpha beta\r\ngamma ").repeated(2000));
    const struct {
        const char* what;
        std::function<void(text::Document&)> step;
    } steps[] = {
        {"typing",
         [](text::Document& d) {
             // Each insert asks to merge but lands 7 bytes after the last one, 5 beyond where that
             // ended, so the text is cut in many places rather than one run lengthened.
             for (int i = 0; i < 500; ++i) d.replaceBytes(i * 7, 0, "\xC3\xA9", true);
         }},
        {"a Replace All",
         [](text::Document& d) {
             std::vector<text::Replacement> rs;
             // 11 bytes stay between replacements, and some cut a character: the one at 13 takes
             // the first byte of the é typed at 14.
             for (qint64 at = 0; at + 5 < d.byteLength() && rs.size() < 3000; at += 13) rs.push_back({at, 2, "XYZ"});
             reference::replaceAll(d, rs);
         }},
        {"a whole-text step", [](text::Document& d) { d.replaceWhole(d.bytes(0, d.byteLength()).toUpper()); }},
        {"an Undo", [](text::Document& d) { d.undo(); }},
        {"more typing",
         [](text::Document& d) {
             // Without merge each key is a step of its own, so the undo record is replaced 2000
             // times while the snapshot is being read.
             for (int i = 0; i < 2000; ++i) d.replaceBytes(d.byteLength(), 0, "k");
         }},
        {"a load", [](text::Document& d) { d.load("short"); }},
    };
    // Holds each snapshot with a plain copy of the text of the same moment. It grows only between
    // steps, when no reader runs, as a reader refers to its last element.
    std::vector<std::pair<text::TextSnapshot, QByteArray>> taken;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        taken.push_back({doc.snapshot(), doc.bytes(0, doc.byteLength())});
        QByteArray read;
        // The reader touches only the snapshot and `read`; the document stays with the main
        // thread, which changes it meanwhile.
        std::thread reader([&] {
            const text::TextSnapshot& snap = taken.back().first;
            // Read in ranges that start and end inside spans, as a checkpoint's records do.
            for (qint64 at = 0; at < snap.size(); at += 777)
                snap.forEachChunk(at, at + 777, [&](QByteArrayView v) {
                    read.append(v);
                    return true;
                });
        });
        s.step(doc);
        // Joined before the comparison, since until then the reader still writes `read`, and
        // before the next round adds to `taken`.
        reader.join();
        EXPECT_EQ(read, taken.back().second);
        reference::Page ref{doc.bytes(0, doc.byteLength())};
        EXPECT_EQ(reference::difference(doc, ref, false), "");
    }
    // Every snapshot still reads its own moment once the document moved on.
    for (const auto& [snap, want] : taken) {
        // By now the document holds only the loaded "short", so every snapshot must have kept
        // alive the text it needs.
        QByteArray all;
        snap.forEachChunk(0, snap.size(), [&](QByteArrayView v) {
            all.append(v);
            return true;
        });
        EXPECT_EQ(all, want);
        EXPECT_EQ(snap.size(), want.size());
    }
    // A snapshot taken of no document is an empty text.
    EXPECT_EQ(text::TextSnapshot().size(), 0);
}
