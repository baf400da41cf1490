// Replace All's batch: new pieces built beside the old tree and swapped in at once. Against
// the plain page: gaps on both sides of the copy threshold, cut characters and CR LF at the
// ends, joined neighbours; the listeners hear one step, one that asks for each edit can
// replay them; a batch dropped, or failing at any allocation, leaves the document, its undo
// and its listeners as they were.
#include "base/allocation.h"
#include "support/document_reference.h"
#include "support/replace_parts.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

namespace {
// While armed (>= 0), every operator new of this binary takes one from the budget and the
// one that finds it empty throws std::bad_alloc, as a real shortage would.
long allocationsLeft = -1;
}  // namespace

namespace {
void* counted(std::size_t n) noexcept {
    if (allocationsLeft == 0) return nullptr;
    if (allocationsLeft > 0) --allocationsLeft;
    return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

// Every form but the aligned ones (left to the library, delete and all), so that what one
// form allocates another frees.
void* operator new(std::size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using text::Document;
using text::Replacement;

// Replays the step's edits one by one, their new bytes read from the document.
struct EachReplayer : text::EditListener {
    reference::Page page;
    int calls = 0, many = 0;
    std::string problem;
    void edited(const text::Edit&, QByteArrayView) override { ++calls; }
    void editedMany(const Document& doc, const text::Edit&, const std::vector<text::ByteEdit>& each) override {
        ++many;
        for (const text::ByteEdit& e : each) {
            if (e.bytePos < 0 || e.bytePos + e.removedBytes > page.b.size()) {
                problem = "edit at " + std::to_string(e.bytePos) + " past the end";
                return;
            }
            page.replace(e.bytePos, e.removedBytes, doc.bytes(e.bytePos, e.insertedBytes));
        }
    }
    bool wantsEachEdit() const override { return true; }
};

struct Case {
    const char* what;
    QByteArray text;
    std::vector<Replacement> all;
};

QByteArray repeated(const char* s, int n) { return QByteArray(s).repeated(n); }

// Every occurrence of `needle` written over with `with`.
std::vector<Replacement> every(const QByteArray& text, const QByteArray& needle, const QByteArray& with) {
    std::vector<Replacement> rs;
    for (qsizetype i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + needle.size()))
        rs.push_back({i, needle.size(), with});
    return rs;
}

std::vector<Case> cases() {
    std::vector<Case> cs;
    const QByteArray dense = repeated("ab his cd\r\n", 300);
    cs.push_back({"dense: every gap copied", dense, every(dense, "his", "hers")});
    // Gaps of 111, 112 and 113 bytes, around the copy threshold, over several 16 KB pieces.
    QByteArray gaps;
    for (int k = 0; k < 400; ++k) gaps += "X" + QByteArray(110 + k % 3, 'g') + "\r\n";
    cs.push_back({"gaps around the copy threshold", gaps, every(gaps, "X", "\xc3\xa9")});
    const QByteArray sparse = repeated("a line of text \xe2\x82\xac\r\n", 2000);
    std::vector<Replacement> far;
    for (qint64 at = 5; at + 3 < sparse.size(); at += 997) far.push_back({at, 2, "<>"});
    cs.push_back({"sparse: gaps kept as pieces", sparse, far});
    // Ends inside a character and between CR and LF, new text beginning with an LF or a
    // continuation byte: the cut characters' bytes go along with the new text.
    const QByteArray cuts = repeated("\xc3\xa9t\xc3\xa9\r\n\xf0\x9f\x98\x80 ", 60);
    std::vector<Replacement> cut;
    for (qint64 at = 1; at + 4 < cuts.size(); at += 37) cut.push_back({at, 3, at % 2 ? "\n" : "\x80z"});
    cut.push_back({cuts.size() - 1, 1, "\r"});
    cs.push_back({"cut characters and CR LF at the ends", cuts, cut});
    cs.push_back({"neighbours joined, an overlapping one left out", repeated("0123456789", 40),
                  {{3, 2, "A"}, {7, 1, "BB"}, {7, 3, "overlaps"}, {12, 0, "C"}, {30, 5, ""}, {34, 2, "lost"},
                   {200, 3, "D"}, {395, 5, "end"}}});
    // Plain replacements (taken as they come) beside ones that cut a character or a CR LF,
    // near enough to be joined and far apart, in every order.
    const QByteArray mixed = repeated("ab\xc3\xa9" "cd\r\nefgh ", 300);
    std::vector<Replacement> mix;
    quint32 seed = 7;
    for (qint64 at = 0; at < mixed.size() - 16;) {
        seed = seed * 1103515245u + 12345u;
        const quint32 r = seed >> 16;
        const QByteArray with = r % 5 == 0 ? "\n" : r % 5 == 1 ? "\x80" : r % 5 == 2 ? "" : "xy";
        mix.push_back({at, qint64(r % 3), with});
        at += 1 + qint64(r % 7 == 0 ? 150 : r % 11);
    }
    cs.push_back({"plain and cutting replacements mixed", mixed, mix});
    // A deletion at a CR, then an LF put in right after it: joined, the two reach back over
    // the CR before them, into the gap copied ahead of the deletion.
    cs.push_back({"an LF after a deletion that follows a CR", "Q" + QByteArray(10, 'a') + repeated("\r", 6),
                  {{0, 1, "Z"}, {12, 2, ""}, {14, 1, "\naa"}}});
    cs.push_back({"a replacement longer than a piece", repeated("x y ", 100),
                  {{2, 1, repeated("long\r\n", 5000)}, {390, 2, "z"}}});
    cs.push_back({"the whole text", "short\r\ntext", {{0, 11, "other"}}});
    cs.push_back({"into an empty page", "", {{0, 0, "new"}}});
    return cs;
}

// Told first: a shortage the test makes is the step's, not the listeners' that follow.
struct Disarm : text::EditListener {
    void edited(const text::Edit&, QByteArrayView) override { allocationsLeft = -1; }
    void editedMany(const Document&, const text::Edit&, const std::vector<text::ByteEdit>&) override {
        allocationsLeft = -1;
    }
};

// The page as a test sees it: a typed step first, so that a Replace All has an undo to keep.
struct Fixture {
    Disarm disarm;
    Document doc;
    reference::UndoModel model;
    reference::Mirror mirror;
    EachReplayer each;
    explicit Fixture(const QByteArray& text) {
        doc.load(text);
        model.page.b = text;
        doc.replaceBytes(0, 0, "T", true);
        model.replace(0, 0, "T", true);
        mirror.page = model.page;
        each.page = model.page;
        doc.addListener(&disarm);
        doc.addListener(&mirror);
        doc.addListener(&each);
    }
    // What the document and the model disagree on, "" when nothing: every position checked
    // on the small pages, sampled ones on the large.
    std::string difference() const { return reference::difference(doc, model.page, model.page.b.size() < 4096); }
    // An Undo of both.
    void undo() {
        doc.undo();
        model.undo();
    }
    // The case's replacements, shifted past the typed byte.
    static std::vector<Replacement> shifted(const std::vector<Replacement>& rs) {
        std::vector<Replacement> out = rs;
        for (Replacement& r : out) ++r.bytePos;
        return out;
    }
};

}  // namespace

// A batch handed its replacements through a Source, as a replay hands them.
struct ListSource : text::ReplaceBatch::Source {
    const std::vector<Replacement>& rs;
    size_t next_ = 0;
    explicit ListSource(const std::vector<Replacement>& r) : rs(r) {}
    bool next(qint64& pos, qint64& length, QByteArrayView& utf8) override {
        if (next_ == rs.size()) return false;
        pos = rs[next_].bytePos;
        length = rs[next_].byteLength;
        utf8 = rs[next_].utf8;
        ++next_;
        return true;
    }
};

TEST(ReplaceBatch, GivesThePlainPageAndOneStepThatUndoTakesBack) {
    for (const bool all : {false, true})
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(all ? "handed over at once, room reserved" : "handed over one by one");
        Fixture f(c.text);
        const std::vector<Replacement> rs = Fixture::shifted(c.all);
        // What the batch leaves out, the model must not apply: overlapping ones go, and
        // replacements are applied as joined in order.
        std::vector<Replacement> kept;
        for (const Replacement& r : rs)
            if (kept.empty() || r.bytePos >= kept.back().bytePos + kept.back().byteLength) kept.push_back(r);
        const QByteArray before = f.model.page.b;
        if (all) {
            text::ReplaceBatch batch(f.doc);
            batch.reserve(c.text.size());
            ListSource source(rs);
            batch.addAll(source);
            batch.commit();
        } else {
            reference::replaceAll(f.doc, rs);
        }
        f.model.replaceAll(kept);
        ASSERT_EQ(f.difference(), "");
        EXPECT_EQ(f.mirror.problem, "");
        EXPECT_EQ(f.mirror.page.b, f.model.page.b) << "the summary rebuilds the page";
        EXPECT_EQ(f.each.many, 1);
        EXPECT_EQ(f.each.calls, 0) << "a step of many edits comes as one";
        EXPECT_EQ(f.each.problem, "");
        EXPECT_EQ(f.each.page.b, f.model.page.b) << "the edits one by one rebuild the page";
        ASSERT_TRUE(f.doc.canUndo());
        f.doc.undo();
        EXPECT_EQ(f.doc.bytes(0, f.doc.byteLength()), before);
        f.model.undo();
        ASSERT_EQ(f.difference(), "");
        f.undo();
        ASSERT_EQ(f.difference(), "") << "a second Undo takes the first back";
        EXPECT_EQ(f.mirror.page.b, f.model.page.b);
    }
}

// Handed over in parts, filled apart and put in order, the batch is the batch handed over
// one by one: the text and every count, the edits its listeners hear, its one undo step.
// Parts cut where a replacement is not clear of the one before (near enough to be joined,
// overlapping, or both within one cut character) give the same page, one edit at a time.
TEST(ReplaceBatch, InPartsGivesWhatOneByOneGives) {
    struct Cut {
        size_t every;
        bool clear;
    };
    for (const Cut cut : {Cut{1, true}, Cut{3, true}, Cut{7, true}, Cut{1, false}, Cut{5, false}})
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE("a part every " + std::to_string(cut.every) + (cut.clear ? ", where clear" : ", anywhere"));
            Fixture f(c.text);
            const std::vector<Replacement> rs = Fixture::shifted(c.all);
            Fixture one(c.text);
            reference::replaceAll(one.doc, rs);
            const QByteArray before = f.model.page.b;
            const reference::ListParts parts(rs, cut.every, cut.clear);
            std::vector<qint64> heard;
            {
                text::ReplaceBatch batch(f.doc);
                ASSERT_TRUE(batch.addParts(parts, [&](qint64 done) {
                    heard.push_back(done);
                    return true;
                }));
                batch.commit();
            }
            ASSERT_EQ(f.doc.bytes(0, f.doc.byteLength()), one.doc.bytes(0, one.doc.byteLength()));
            ASSERT_EQ(reference::difference(f.doc, reference::Page{one.doc.bytes(0, one.doc.byteLength())},
                                            c.text.size() < 4096),
                      "");
            EXPECT_EQ(f.mirror.page.b, f.doc.bytes(0, f.doc.byteLength())) << "the summary rebuilds the page";
            EXPECT_EQ(f.each.many, 1);
            EXPECT_EQ(f.each.problem, "");
            EXPECT_EQ(f.each.page.b, f.doc.bytes(0, f.doc.byteLength())) << "the edits one by one rebuild the page";
            for (size_t k = 1; k < heard.size(); ++k) EXPECT_GE(heard[k], heard[k - 1]);
            for (const qint64 h : heard) EXPECT_LE(h, qint64(rs.size()));
            if (cut.clear && parts.count() >= 2 && std::thread::hardware_concurrency() >= 2)
                EXPECT_GT(parts.elsewhere.load(), 0) << "clear parts are filled on other threads";
            ASSERT_TRUE(f.doc.canUndo());
            f.doc.undo();
            EXPECT_EQ(f.doc.bytes(0, f.doc.byteLength()), before);
            EXPECT_EQ(f.mirror.page.b, before);
        }
}

// A stop heard while the parts are filled drops the batch: the document and its undo as
// they were, nothing told, and the same batch then goes in whole.
TEST(ReplaceBatch, InPartsAStopLeavesTheDocumentAsItWas) {
    const QByteArray text = repeated("ab his cd\r\n", 20000);
    const std::vector<Replacement> shifted = Fixture::shifted(every(text, "his", "hers"));
    const reference::ListParts partsAfterT(shifted, 500, true);
    ASSERT_GE(partsAfterT.count(), 8);
    for (const int stopAt : {0, 1, 3}) {
        SCOPED_TRACE(stopAt);
        Fixture f(text);
        int calls = 0;
        {
            text::ReplaceBatch batch(f.doc);
            EXPECT_FALSE(batch.addParts(partsAfterT, [&](qint64) { return calls++ != stopAt; }));
            batch.commit();  // spent: nothing
        }
        ASSERT_EQ(f.difference(), "");
        EXPECT_EQ(f.each.many + f.each.calls, 0);
        text::ReplaceBatch batch(f.doc);
        ASSERT_TRUE(batch.addParts(partsAfterT, {}));
        batch.commit();
        f.model.replaceAll(shifted);
        ASSERT_EQ(f.difference(), "");
        f.undo();
        ASSERT_EQ(f.difference(), "");
    }
}

// A run of new bytes over 32 MB (every gap copied) is counted on several threads: the
// counts of every piece, across CR LF and characters of two to four bytes, as the page's.
TEST(ReplaceBatch, ALongRunCountedApartGivesThePlainPage) {
    const int n = 2000000;  // 17 bytes each: 34 MB, 36 MB after
    const QByteArray text = repeated("ab\xc3\xa9 his\r\n\xf0\x9f\x98\x80 x\r", n);
    const QByteArray with = "\n\xe2\x82\xac";
    const std::vector<Replacement> rs = every(text, "his", with);
    QByteArray want;
    want.reserve(text.size() + n);
    qint64 from = 0;
    for (const Replacement& r : rs) {
        want.append(text.constData() + from, qsizetype(r.bytePos - from));
        want += with;
        from = r.bytePos + r.byteLength;
    }
    want.append(text.constData() + from, qsizetype(text.size() - from));
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "handed over at once, room reserved" : "handed over one by one");
        Document doc;
        doc.load(text);
        if (all) {
            text::ReplaceBatch batch(doc);
            batch.reserve(want.size());
            ListSource source(rs);
            batch.addAll(source);
            batch.commit();
        } else {
            reference::replaceAll(doc, rs);
        }
        // Against the page loaded whole (counted by the load's own path): its sums, and
        // the conversions at positions all along it.
        ASSERT_EQ(doc.bytes(0, doc.byteLength()), want);
        Document plain;
        plain.load(want);
        EXPECT_EQ(doc.utf16Length(), plain.utf16Length());
        EXPECT_EQ(doc.lineCount(), 3 * qint64(n) + 1);
        EXPECT_EQ(doc.lineCount(), plain.lineCount());
        for (qint64 at = 0; at < want.size(); at += 9973) {
            ASSERT_EQ(doc.byteToUtf16(at), plain.byteToUtf16(at)) << at;
            ASSERT_EQ(doc.lineOfByte(at), plain.lineOfByte(at)) << at;
            const qint64 line = plain.lineOfByte(at);
            ASSERT_EQ(doc.lineStartByte(line), plain.lineStartByte(line)) << line;
        }
        doc.undo();
        EXPECT_EQ(doc.lineCount(), 2 * qint64(n) + 1);
        EXPECT_EQ(doc.bytes(0, doc.byteLength()), text);
    }
}

// A batch dropped before its commit (a cancelled search) leaves nothing: the text, the undo
// step, the listeners, and the typing that comes next extends the step as before.
TEST(ReplaceBatch, DroppedLeavesTheDocumentAsItWas) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        Fixture f(c.text);
        {
            text::ReplaceBatch batch(f.doc);
            for (const Replacement& r : Fixture::shifted(c.all)) batch.add(r.bytePos, r.byteLength, r.utf8);
        }
        ASSERT_EQ(f.difference(), "");
        EXPECT_EQ(f.each.many + f.each.calls, 0);
        f.doc.replaceBytes(1, 0, "U", true);
        f.model.replace(1, 0, "U", true);
        ASSERT_EQ(f.difference(), "");
        f.undo();
        ASSERT_EQ(f.difference(), "") << "the typed step took both keys";
        EXPECT_EQ(f.mirror.page.b, f.model.page.b);
    }
}

// A shortage at any allocation of the step, the bookkeeping of its nodes and lists or the
// growth of the append buffer, throws with the document exactly as it was: its text and
// every count, its undo, its listeners untold; and the same Replace All then works.
TEST(ReplaceBatch, AShortageAnywhereLeavesTheDocumentAsItWas) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<Replacement> rs = Fixture::shifted(c.all);
        int failures = 0;
        for (long budget = 0;; ++budget) {
            SCOPED_TRACE(budget);
            Fixture f(c.text);
            const QByteArray typed = f.model.page.b;
            bool threw = false;
            allocationsLeft = budget;
            try {
                reference::replaceAll(f.doc, rs);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            allocationsLeft = -1;
            if (!threw) break;
            ++failures;
            ASSERT_EQ(f.difference(), "");
            EXPECT_EQ(f.each.many + f.each.calls, 0);
            EXPECT_EQ(f.mirror.page.b, typed);
            f.undo();
            ASSERT_EQ(f.difference(), "") << "the typed step is the undo";
            f.doc.undo();
            reference::replaceAll(f.doc, rs);
            EXPECT_EQ(f.mirror.problem, "");
            EXPECT_EQ(f.mirror.page.b, f.doc.bytes(0, f.doc.byteLength())) << "usable afterwards";
            f.doc.undo();
            EXPECT_EQ(f.doc.bytes(0, f.doc.byteLength()), typed);
        }
        EXPECT_GT(failures, 0) << "no allocation was made to fail";

        // The append buffer's growth goes through the seam the commands share.
        Fixture f(c.text);
        failNextLargeAllocation(1);
        EXPECT_THROW(reference::replaceAll(f.doc, rs), std::bad_alloc);
        failNextLargeAllocation(-1);
        ASSERT_EQ(f.difference(), "");
        EXPECT_EQ(f.each.many + f.each.calls, 0);
    }
}
