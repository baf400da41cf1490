// The UTF-8 conversions give byte for byte the UTF-8 of the QString conversions.
#include "format/core/textcase.h"
#include "support/case_whole.h"
#include "text/utf8.h"
#include "support/cut_spans.h"
#include <gtest/gtest.h>
#include <random>
#include <tuple>

namespace {
using Str = QString (*)(const QString&);
using Utf8 = QByteArray (*)(QByteArrayView);
// Pairs the QString form of a conversion with its UTF-8 form, so each test can hold the second to
// the first.
struct Conversion {
    const char* name;
    Str str;
    Utf8 utf8;
};
// The order matters: the test for bytes that are not UTF-8 lists its expected results as upper,
// lower, sentence, title and matches them to this table by index.
const Conversion kConversions[] = {
    {"upper", upperCase, upperCaseUtf8},
    {"lower", lowerCase, lowerCaseUtf8},
    {"sentence", sentenceCase, sentenceCaseUtf8},
    {"title", titleCase, titleCaseUtf8},
};
}  // namespace

TEST(CaseConversionUtf8, TableOfCasesMatchesTheTextConversion) {
    const QString cases[] = {
        "",
        " ",
        "hello world",
        "a  b",
        "a\tb c",
        "hELLO eBook McDONALD",
        "abc\r\ndef",
        "abc\r\n",
        "\r\n\r\n\r\n",
        "one\ntwo\rthree",
        " lead",
        "trail ",
        "\u00e9t\u00e9 \u00df \u0149x",
        "\U0001F600a b\U0001F600",
        "\ufeffa",
        "a\ufeff\u00e9",
        "x \ufeffy",
        "\ufeff",
        "\u03c3\u03c2 \u03a3",
        "x\r",
        "\rx",
        "a\r\r\nb",
    };
    // Encoding and then converting must equal converting and then encoding. U+FEFF appears at the
    // start, in the middle and alone because it has to survive as an ordinary character, not be
    // dropped as a byte order mark.
    for (const QString& c : cases)
        for (const Conversion& k : kConversions)
            EXPECT_EQ(k.utf8(c.toUtf8()), k.str(c).toUtf8()) << k.name << " of '" << c.toStdString() << "'";
}

TEST(CaseConversionUtf8, RandomTextsMatchTheTextConversion) {
    // Each character here is one UTF-16 unit, so a single index picks a whole one. Those that need
    // a surrogate pair are kept in astral and taken two units at a time, so no text holds half a
    // pair.
    const QString alphabet =
        QStringLiteral("aAzZ  \r\n\t.1\ufeff\uffff\u00e9\u00c9\u00df\u0149\u03a3\u03c3\u0131\u0130\u1e9e\uff41");
    const QString astral = QStringLiteral("\U0001F600\U00010428\U00010400");
    std::mt19937 rng(20261219);
    for (int round = 0; round < 3000; ++round) {
        // Each round has its own seed, printed on failure, so one failing text can be rebuilt
        // without repeating the rounds before it.
        const unsigned seed = rng();
        std::mt19937 r(seed);
        QString text;
        const int len = int(r() % 40);
        for (int i = 0; i < len; ++i) {
            if (r() % 10 == 0)
                text += astral.mid(int(r() % 3) * 2, 2);
            else
                text += alphabet[int(r() % alphabet.size())];
        }
        for (const Conversion& k : kConversions)
            ASSERT_EQ(k.utf8(text.toUtf8()), k.str(text).toUtf8()) << k.name << ", seed " << seed;
    }
}

// Each byte that is not UTF-8 reads as one U+FFFD (EF BF BD), which has no case; the
// characters around it convert as ever.
TEST(CaseConversionUtf8, BytesThatAreNotUtf8ConvertAsTheTextWouldRead) {
    // A replacement character still counts as the first character of its line or word. In "\xffz"
    // it takes that place, so Sentence and Title Case leave the z small, while Upper Case raises
    // it.
    const struct {
        QByteArray in, upper, lower, sentence, title;
    } cases[] = {
        {"a\xff b", "A\xEF\xBF\xBD B", "a\xEF\xBF\xBD b", "A\xEF\xBF\xBD b\r\n", "A\xEF\xBF\xBD B \r\n"},
        {"\xc3", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD\r\n", "\xEF\xBF\xBD \r\n"},
        // A surrogate written as UTF-8: three bytes, three replacements.
        {"x\xed\xa0\x80y", "X\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDY", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy",
         "X\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy\r\n", "X\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy \r\n"},
        {"\xffz \xC3\xA9", "\xEF\xBF\xBDZ \xC3\x89", "\xEF\xBF\xBDz \xC3\xA9", "\xEF\xBF\xBDz \xC3\xA9\r\n",
         "\xEF\xBF\xBDz \xC3\x89 \r\n"},
    };
    for (const auto& c : cases) {
        const QByteArray want[] = {c.upper, c.lower, c.sentence, c.title};
        // Compared as hex so that a mismatch in unprintable bytes can be read.
        for (size_t k = 0; k < std::size(kConversions); ++k)
            EXPECT_EQ(kConversions[k].utf8(c.in).toHex(' '), want[k].toHex(' '))
                << kConversions[k].name << " of " << c.in.toHex(' ').constData();
    }
}

// Runs every kind on the same text cut into spans at different places and divided into different
// numbers of ranges. Neither may show in the result, even where a cut falls inside a character,
// between CR and LF, or just before a word.
TEST(CaseConversionUtf8, SpansCutAnywhereAndRangesOnThreadsGiveTheSameResult) {
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"a 4-byte character cut between spans", "ab \xF0\x9F\x98\x80x y\xF0\x9F\x98\x80"},
        {"CR | LF split", "one\r\ntwo \r\n\r\nthree\r"},
        {"a word start at a span start", "aa bb  cc d"},
        {"lone CRs and LFs", "x\ry\n z\r\r\n"},
        {"an upper case that is longer, a lower case that is shorter",
         "stra\xC3\x9F"
         "e \xE2\x84\xAA \xE1\xBA\x9E"},
        {"words that start with a non-ASCII character", "x \xC3\xA9t\xC3\xA9 \xC5\x89x \xD0\xB6"},
        {"not UTF-8, cut inside its bad sequences", "a\xE2\x82 b\xFF c\xC3"},
        {"lines longer than sixteen bytes",
         "the quick brown fox jumps over the lazy dog \xC3\xA9tait\r\n"
         "and a second line, of words more than sixteen bytes long"},
    };
    const std::pair<CaseKind, Str> kinds[] = {{CaseKind::Upper, upperCase},
                                              {CaseKind::Lower, lowerCase},
                                              {CaseKind::Sentence, sentenceCase},
                                              {CaseKind::Title, titleCase}};
    for (const auto& c : cases) {
        const qsizetype n = c.text.size();
        // The first entry is empty and stands for the uncut text. Then comes one cut at each
        // position from 1 to n - 1, and last a cut at all of them, which leaves spans of one byte.
        std::vector<std::vector<qsizetype>> cuts{{}};
        for (qsizetype at = 1; at < n; ++at) cuts.push_back({at});
        std::vector<qsizetype> everyByte;
        for (qsizetype at = 1; at < n; ++at) everyByte.push_back(at);
        cuts.push_back(everyByte);
        for (const auto& [kind, str] : kinds) {
            // The expected bytes come from the whole text through the QString conversion, so they
            // do not depend on cuts or ranges.
            const QByteArray want = str(text::utf8::toText(c.text)).toUtf8();
            for (const std::vector<qsizetype>& cut : cuts) {
                // Ranges of every size (one a character at n) once, two cuts' worth with each cut.
                const std::vector<int> ranges =
                    cut.size() == 1 ? std::vector<int>{1, 3} : std::vector<int>{1, 2, 3, 7, int(n)};
                for (int threads : ranges) {
                    SCOPED_TRACE(testing::Message()
                                 << c.name << ", kind " << int(kind) << ", "
                                 << (cut.size() == 1 ? cut[0] : qsizetype(cut.size() + 1))
                                 << (cut.size() == 1 ? " cut" : " spans") << ", " << threads << " ranges");
                    // The output starts with other content, so a conversion that appended to it
                    // instead of replacing it would fail.
                    QByteArray out("before");
                    bool changed = false;
                    ASSERT_TRUE(convertCaseUtf8(kind, cutAt(c.text, cut), out, changed, {}, threads));
                    ASSERT_EQ(out, want);
                    // The flag is about bytes, not letters: input that is not UTF-8 counts as
                    // changed even when no letter changes case, because each bad byte becomes EF
                    // BF BD.
                    ASSERT_EQ(changed, want != c.text);
                }
            }
        }
    }
}

TEST(CaseConversionUtf8, AnUnchangedTextIsSaidToBeUnchanged) {
    // "ALMOST UPPEr" differs in its last letter alone, so a change found at the very end must
    // still reach the flag. Sentence Case of an empty text adds no line break and so changes
    // nothing, while Title Case of "A " adds a blank and CR LF.
    const std::tuple<CaseKind, QByteArray, bool> cases[] = {
        {CaseKind::Upper, "ALREADY UPPER \xC3\x89", false},
        {CaseKind::Upper, "ALMOST UPPEr", true},
        {CaseKind::Lower, "lower \xC3\xA9", false},
        {CaseKind::Lower, "\xC3\x89", true},
        {CaseKind::Sentence, "", false},
        {CaseKind::Title, "A ", true},
    };
    for (const auto& [kind, text, changes] : cases) {
        for (int threads : {1, 4}) {
            QByteArray out;
            // Starts as the opposite of the expected answer, so a call that never sets the flag
            // fails in both directions.
            bool changed = !changes;
            ASSERT_TRUE(convertCaseUtf8(kind, text::spansOf(text), out, changed, {}, threads));
            EXPECT_EQ(changed, changes) << int(kind) << " of " << text.constData();
        }
    }
}

// Stopped by progress, on threads too: tests/app/long_work_core_test.cpp.
