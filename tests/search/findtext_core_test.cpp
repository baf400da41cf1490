// The search routine and Replace All on plain text.
#include "search/core/findtext.h"
#include "support/search_reference.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <gtest/gtest.h>
#include <random>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }

// Qt's own case-insensitive search, with the engine's rule for an empty sought text.
// The UTF-8 search, answered as a 1-based UTF-16 position.
qint64 utf8Find(const QString& text, const QString& needle, qint64 from) {
    if (from < 1) from = 1;
    if (from > text.size()) return 0;
    const QByteArray bytes = text.toUtf8();
    const qint64 start = text.left(qsizetype(from - 1)).toUtf8().size();
    const qint64 at = findTextUtf8(bytes, needle, start);
    return at < 0 ? 0 : QString::fromUtf8(bytes.left(qsizetype(at))).size() + 1;
}
}  // namespace

TEST(FindText, Cases) {
    struct Row {
        const char* text;
        const char* needle;
        qint64 from;
        qint64 expected;
    };
    const Row rows[] = {
        {"xxABxxab", "ab", 1, 3},
        {"xxABxxab", "ab", 4, 7},
        {"xxABxxab", "ab", 8, 0},
        {"aaaa", "aa", 2, 2},
        {"aaaa", "aa", 3, 3},
        {"aaaa", "aa", 4, 0},
        {"", "a", 1, 0},
        {"", "", 1, 0},
        {"abc", "", 3, 3},
        {"abc", "", 4, 0},
        {"abc", "abcd", 1, 0},
        {"abc", "c", 99, 0},
        {"sought ABC", "abc", 1, 8},
        {"Stra\xc3\x9f"
         "e",
         "STRA\xc3\x9f"
         "E",
         1, 1},  // ß has no one-letter capital to fold to
        {"\xe2\x84\xaa"
         "elvin",
         "kelvin", 1, 1},  // Kelvin sign folds to k
        {"\xc5\xbf"
         "ea",
         "SEA", 1, 1},                                           // long s folds to s
        {"x\xf0\x90\x90\x80y", "\xf0\x90\x90\xa8Y", 1, 2},       // Deseret capital and small letter
        {"\xce\xa3\xcf\x82\xcf\x83", "\xcf\x83\xcf\x83", 2, 2},  // final sigma folds to sigma
    };
    for (const Row& r : rows) {
        const QString text = u(r.text), needle = u(r.needle);
        EXPECT_EQ(findText(text, needle, r.from), r.expected) << r.text << " / " << r.needle << " from " << r.from;
        EXPECT_EQ(reference::find(text, needle, r.from), r.expected) << "Qt disagrees: " << r.text;
        if (!needle.isEmpty()) {
            EXPECT_EQ(utf8Find(text, needle, r.from), r.expected) << "UTF-8: " << r.text << " / " << r.needle;
        }
    }
}

// Both searches answer as QString::indexOf(..., Qt::CaseInsensitive) does, on texts long
// enough for its skip search too, with cased letters of several scripts and planes.
TEST(FindText, AgreesWithQtOnRandomTexts) {
    const QString alphabet =
        u("aAbBkKsS \xe2\x84\xaa\xc5\xbf\xc3\x9f\xe1\xba\x9e\xce\xa3\xcf\x83\xcf\x82\xc4\xb0i\xc4\xb1"
          "\xc3\x85\xc3\xa5\xe2\x84\xab\xf0\x90\x90\x80\xf0\x90\x90\xa8\xf0\x9f\x98\x80");
    std::vector<QString> chars;
    for (qsizetype i = 0; i < alphabet.size(); ++i) {
        if (alphabet.at(i).isHighSurrogate()) {
            chars.push_back(alphabet.mid(i, 2));
            ++i;
        } else {
            chars.push_back(alphabet.mid(i, 1));
        }
    }
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        QString text;
        const int len = seed % 10 == 0 ? 400 + pick(400) : pick(30);
        for (int i = 0; i < len; ++i) text += chars[size_t(pick(int(chars.size())))];
        QString needle;
        if (!text.isEmpty() && pick(2)) {
            // A piece of the text with its case changed here and there.
            qsizetype a = pick(int(text.size()));
            if (text.at(a).isLowSurrogate()) --a;
            needle = text.mid(a, 1 + pick(8));
            if (needle.back().isHighSurrogate()) needle.chop(1);
            for (QChar& c : needle)
                if (pick(2)) c = c.isUpper() ? c.toLower() : c.toUpper();
        } else {
            for (int i = 1 + pick(7); i > 0; --i) needle += chars[size_t(pick(int(chars.size())))];
        }
        const qint64 from = 1 + pick(int(text.size()) + 2);
        const qint64 expected = reference::find(text, needle, from);
        ASSERT_EQ(findText(text, needle, from), expected) << "seed " << seed;
        if (!needle.isEmpty()) { ASSERT_EQ(utf8Find(text, needle, from), expected) << "seed " << seed << " (UTF-8)"; }
    }
}

namespace {
// What the engine reports of a Replace All. Where the search stands afterwards (from 1,
// no match) and its one message are the handler's, checked with the window in search_test.
struct Outcome {
    QString text;
    qint64 caret = -1;  // -1: selection untouched
    bool found = false;
    qint64 replacements = 0;
    bool operator==(const Outcome& o) const {
        return text == o.text && caret == o.caret && found == o.found && replacements == o.replacements;
    }
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << '"' << o.text.toStdString() << "\" caret " << o.caret << " found " << o.found << " replacements "
              << o.replacements;
}

Outcome referenceLoop(const QString& text, const QString& needle, const QString& with, qint64 searchFrom) {
    const reference::ReplaceAllOutcome r = reference::replaceAll(text, needle, with, searchFrom, 10000);
    if (!r.ended) ADD_FAILURE() << "the loop does not end";
    return Outcome{r.text, r.caret, r.found, r.replacements};
}

// Replace All worked out on a document read in windows of `window` bytes and applied to
// it as one step; the same handed to a batch as the search goes must leave the same.
Outcome onDocument(const QString& text, const QString& needle, const QString& with, qint64 searchFrom,
                   qint64 window = qint64(1) << 20) {
    text::Document doc;
    doc.load(text.toUtf8());
    const DocumentReplaceAll r = replaceAllInDocument(doc, needle, with, searchFrom, {}, window);
    reference::replaceAll(doc, r.edits);
    text::Document streamed;
    streamed.load(text.toUtf8());
    text::ReplaceBatch batch(streamed);
    const DocumentReplaceAll s = replaceAllInDocument(batch, streamed, needle, with, searchFrom, {}, window);
    batch.commit();
    if (reference::wholeText(streamed) != reference::wholeText(doc) || s.caret != r.caret || s.found != r.found ||
        s.replacements != r.replacements || !s.edits.empty())
        ADD_FAILURE() << "the batch differs from the list of edits";
    if (streamed.canUndo() != doc.canUndo()) ADD_FAILURE() << "the batch's step differs";
    if (r.replacements == 0 && !r.edits.empty()) ADD_FAILURE() << "edits without a replacement";
    return Outcome{reference::wholeText(doc), r.caret, r.found, r.replacements};
}
}  // namespace

TEST(ReplaceAll, Cases) {
    struct Row {
        const char* text;
        const char* needle;
        const char* with;
        qint64 from;
        const char* expected;
        qint64 caret, replacements;
    };
    const Row rows[] = {
        {"a-b-a", "a", "x", 1, "x-b-x", 5, 2},
        {"ab ab ab", "ab", "x", 1, "x x x", 5, 3},
        {"ab ab ab", "ab", "x", 2, "ab x x", 6, 2},  // what Replace All gives after one Find Next
        {"Ab ab AB", "ab", "x", 1, "x x x", 5, 3},
        {"aaa", "a", "", 1, "a", 1, 2},
        {"none here", "zz", "y", 1, "none here", -1, 0},
        {"abc", "", "x", 1, "abc", 2, 0},  // empty matches step to the last character, write nothing
        {"", "a", "x", 1, "", -1, 0},
        // Replacements that contain the sought text end instead of running forever.
        {"a a", "a", "aa", 1, "aa aa", 5, 2},
        {"ab", "ab", "xab", 1, "xab", 3, 1},
        {"aaaa", "aa", "aaa", 1, "aaaaaaa", 7, 3},
        {"AB ab", "ab", "abab", 1, "abab abab", 9, 2},
        // An occurrence that reaches past the inserted text is replaced, eating into it.
        {"abb", "ab", "xa", 1, "xxa", 3, 2},
    };
    for (const Row& r : rows) {
        const Outcome got = onDocument(u(r.text), u(r.needle), u(r.with), r.from);
        EXPECT_EQ(got.text.toStdString(), r.expected) << r.text << " / " << r.needle << " -> " << r.with;
        EXPECT_EQ(got.caret, r.caret) << r.text << " / " << r.needle << " -> " << r.with;
        EXPECT_EQ(got.replacements, r.replacements) << r.text << " / " << r.needle << " -> " << r.with;
        EXPECT_EQ(got.found, r.caret >= 0) << r.text << " / " << r.needle << " -> " << r.with;
        for (qint64 window : {4, 1 << 20})
            EXPECT_EQ(onDocument(u(r.text), u(r.needle), u(r.with), r.from, window),
                      referenceLoop(u(r.text), u(r.needle), u(r.with), r.from))
                << r.text << " / " << r.needle << " -> " << r.with << " window " << window;
    }
}

TEST(ReplaceAll, MatchesThePlainLoopOnRandomCases) {
    const QString letters =
        u("aAbB-\xe2\x84\xaa"
          "k");
    for (unsigned seed = 1; seed <= 20000; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        auto word = [&](int maxLen) {
            QString s;
            for (int i = pick(maxLen + 1); i > 0; --i) s += letters.at(pick(int(letters.size())));
            return s;
        };
        const QString text = word(14);
        const QString needle = word(3);
        QString with = word(4);
        if (pick(4) == 0) with.insert(pick(int(with.size()) + 1), needle.toUpper());  // brings new occurrences
        const qint64 from = 1 + pick(int(text.size()) + 2);
        const Outcome want = referenceLoop(text, needle, with, from);
        ASSERT_EQ(onDocument(text, needle, with, from, 4 + pick(8)), want)
            << "on a document, seed " << seed << ": \"" << text.toStdString() << "\" / \"" << needle.toStdString()
            << "\" -> \"" << with.toStdString() << "\" from " << from;
        ASSERT_EQ(onDocument(text, needle, with, from), want)
            << "one window, seed " << seed << ": \"" << text.toStdString() << "\" / \"" << needle.toStdString() << "\" -> \""
            << with.toStdString() << "\" from " << from;
    }
}

// One pass: a page of a million occurrences whose replacement holds the sought text twice.
TEST(ReplaceAll, LongTextInOnePass) {
    text::Document doc;
    doc.load(QByteArray("ab").repeated(1000000));
    text::ReplaceBatch batch(doc);
    const DocumentReplaceAll r = replaceAllInDocument(batch, doc, u"AB", u"abab", 1);
    batch.commit();
    EXPECT_EQ(r.replacements, 1000000);
    EXPECT_EQ(doc.bytes(0, doc.byteLength()), QByteArray("abab").repeated(1000000));
    EXPECT_EQ(r.caret, 4000000);
}

// On a document: the whole Replace All is one step that one Undo takes back, and writing
// each occurrence over with what it already holds is no edit at all; a surrogate pair and
// multi-byte characters keep the caret in UTF-16 units.
TEST(ReplaceAllInDocument, OneUndoStepAndNoEditForAnUnchangedText) {
    struct Row {
        const char* text;
        const char* needle;
        const char* with;
        size_t edits;
        const char* after;
        qint64 caret;
    };
    const Row rows[] = {
        {"ab ab ab", "ab", "ab", 0, "ab ab ab", 8},
        {"ab AB ab", "ab", "ab", 1, "ab ab ab", 8},
        {"\xf0\x9f\x98\x80x \xc3\xa9x", "x", "yy", 2, "\xf0\x9f\x98\x80yy \xc3\xa9yy", 8},
        {"\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", "-", 2, "- -", 3},
    };
    for (const Row& r : rows) {
        text::Document doc;
        doc.load(QByteArray(r.text));
        const DocumentReplaceAll got = replaceAllInDocument(doc, u(r.needle), u(r.with), 1);
        EXPECT_EQ(got.edits.size(), r.edits) << r.text;
        EXPECT_EQ(got.caret, r.caret) << r.text;
        reference::replaceAll(doc, got.edits);
        EXPECT_EQ(reference::wholeText(doc), u(r.after)) << r.text;
        EXPECT_EQ(doc.canUndo(), r.edits > 0) << r.text;
        if (r.edits == 0) continue;
        doc.undo();
        EXPECT_EQ(reference::wholeText(doc), u(r.text)) << r.text;
    }
}

// Progress hears bytes as the search goes, and a stop leaves a result saying so.
TEST(ReplaceAllInDocument, ProgressHearsBytesAndCanStop) {
    text::Document doc;
    doc.load(QByteArray("xa").repeated(6 << 20));
    qint64 last = -1, total = 0;
    const DocumentReplaceAll all = replaceAllInDocument(doc, u"a", u"b", 1, [&](qint64 done, qint64 of) {
        EXPECT_GE(done, last);
        last = done;
        total = of;
        return true;
    });
    EXPECT_EQ(total, doc.byteLength());
    EXPECT_GT(last, 0);
    EXPECT_EQ(all.replacements, 6 << 20);
    int asked = 0;
    const DocumentReplaceAll stopped =
        replaceAllInDocument(doc, u"a", u"b", 1, [&](qint64, qint64) { return ++asked < 2; });
    EXPECT_TRUE(stopped.cancelled);
}

// The page's document searched in small windows gives what one search of its bytes gives,
// for matches on, across and beside the windows' edges.
TEST(FindTextInDocument, WindowsFindWhatTheWholeTextSearchFinds) {
    const QString texts[] = {
        u("abcdefghij abcdefghij ABCDEFGHIJ"),
        u("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\xf0\x9f\x98\x80 K\xe2\x84\xaa k \xc3\xa9T\xc3\xa9"),  // é, emoji, Kelvin sign
        u("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy"),
    };
    const QString needles[] = {u("ghij a"), u("abc"), u("\xc3\xa9t\xc3\xa9"), u("kk"), u("\xf0\x9f\x98\x80"),
                               u("xy"),     u("zzz")};
    for (const QString& t : texts) {
        const QByteArray bytes = t.toUtf8();
        text::Document doc;
        doc.load(bytes);
        for (const QString& needle : needles)
            for (qint64 window : {4, 5, 7, 16, 1 << 20}) {
                for (qint64 from = 0; from < bytes.size(); ++from) {
                    if ((quint8(bytes[from]) & 0xC0) == 0x80) continue;  // not a character start
                    EXPECT_EQ(findTextInDocument(doc, needle, from, window), findTextUtf8(bytes, needle, from))
                        << t.toStdString() << " / " << needle.toStdString() << " window " << window << " from " << from;
                }
            }
    }
}
