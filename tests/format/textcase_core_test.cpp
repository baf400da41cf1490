// The four case conversions.
#include "format/core/textcase.h"
#include "support/case_reference.h"
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One row of a conversion table. All four conversions share one signature, so a row can carry
// whichever it tests as a plain function pointer, and one loop can run a mixed table.
struct Case {
    const char* name;
    QString (*convert)(const QString&);
    QString in;
    QString out;
};

// Makes line breaks and tabs visible in failure output: "Ab \r\n" prints as "Ab <CR><LF>", so a
// missing blank or a doubled break can be seen. Both sides of a comparison go through it, so equal
// texts stay equal.
std::string show(const QString& s) {
    QString v = s;
    v.replace(QStringLiteral("\r"), QStringLiteral("<CR>")).replace(QStringLiteral("\n"), QStringLiteral("<LF>"));
    v.replace(QStringLiteral("\t"), QStringLiteral("<TAB>"));
    return v.toStdString();
}

const QString CRLF = QStringLiteral("\r\n");

}  // namespace

TEST(TextCase, Conversions) {
    // The expected values follow from splitting. Sentence Case splits at CR LF and ends each piece
    // with CR LF, so "abc\r\n" is "abc" plus an empty line and gains one break. Title Case also
    // splits each line at blanks and puts a blank after each word: "ab " is "ab" and "", giving
    // "Ab", blank, blank. An empty line has no words and gets no blank.
    const Case cases[] = {
        // Empty text stays empty under every conversion.
        {"upper empty", upperCase, "", ""},
        {"lower empty", lowerCase, "", ""},
        {"sentence empty", sentenceCase, "", ""},
        {"title empty", titleCase, "", ""},
        // Upper and Lower Case work on the whole text and add nothing.
        {"upper", upperCase, "hello World 1!\r\nx", "HELLO WORLD 1!\r\nX"},
        {"lower", lowerCase, "HeLLo\r\nWORLD\t2", "hello\r\nworld\t2"},
        {"upper keeps lone LF", upperCase, "a\nb", "A\nB"},
        // Sentence Case: the first character of each CR LF line, every line ending in CR LF.
        {"sentence one line", sentenceCase, "hello world. bye", "Hello world. bye\r\n"},
        {"sentence two lines", sentenceCase, "abc\r\ndef", "Abc\r\nDef\r\n"},
        {"sentence trailing CR LF gains one", sentenceCase, "abc\r\n", "Abc\r\n\r\n"},
        {"sentence lowers nothing", sentenceCase, "hELLO", "HELLO\r\n"},
        {"sentence lone LF is no break", sentenceCase, "abc\ndef\nghi", "Abc\ndef\nghi\r\n"},
        {"sentence lone CR is no break", sentenceCase, "abc\rdef", "Abc\rdef\r\n"},
        {"sentence CR CR LF", sentenceCase, "ab\r\r\ncd", "Ab\r\r\nCd\r\n"},
        {"sentence empty lines", sentenceCase, "\r\n\r\nx", "\r\n\r\nX\r\n"},
        {"sentence three CR LF", sentenceCase, "\r\n\r\n\r\n", "\r\n\r\n\r\n\r\n"},
        {"sentence leading blank", sentenceCase, " abc", " abc\r\n"},
        {"sentence digit first", sentenceCase, "1abc", "1abc\r\n"},
        {"sentence single blank", sentenceCase, " ", " \r\n"},
        // Title Case: first character of every blank-separated word, one blank after each.
        {"title hello world", titleCase, "hello world", "Hello World \r\n"},
        {"title two blanks", titleCase, "a  b", "A  B \r\n"},
        {"title tab is no separator", titleCase, "one\ttwo three", "One\ttwo Three \r\n"},
        {"title hELLO", titleCase, "hELLO", "HELLO \r\n"},
        {"title eBook", titleCase, "eBook", "EBook \r\n"},
        {"title McDONALD", titleCase, "McDONALD", "McDONALD \r\n"},
        {"title leading blank", titleCase, " ab cd", " Ab Cd \r\n"},
        {"title trailing blank", titleCase, "ab ", "Ab  \r\n"},
        {"title single blank", titleCase, " ", "  \r\n"},
        {"title three blanks then word", titleCase, "   x", "   X \r\n"},
        {"title empty line gets no blank", titleCase, "ab\r\n\r\ncd", "Ab \r\n\r\nCd \r\n"},
        {"title trailing CR LF gains one", titleCase, "ab\r\n", "Ab \r\n\r\n"},
        {"title three CR LF", titleCase, "\r\n\r\n\r\n", "\r\n\r\n\r\n\r\n"},
        {"title lone LF is inside a word", titleCase, "ab\ncd ef", "Ab\ncd Ef \r\n"},
        {"title digits and brackets", titleCase, "1st (note) x", "1st (note) X \r\n"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const Case& c : cases) EXPECT_EQ(show(c.convert(c.in)), show(c.out)) << c.name;
}

TEST(TextCase, ApplyingTwiceAddsCrLfEachTime) {
    EXPECT_EQ(show(sentenceCase(sentenceCase("abc"))), show("Abc\r\n\r\n"));
    // The first pass gives "Ab \r\n". The second sees the line "Ab ", whose trailing blank makes
    // an empty second word and so a second blank, and then an empty line, which adds the extra CR
    // LF.
    EXPECT_EQ(show(titleCase(titleCase("ab"))), show("Ab  \r\n\r\n"));
}

// Qt's Unicode mapping, whatever the locale: é to É, ß to SS, and the same mapping for
// the first character of a line or word.
TEST(TextCase, NonAsciiFollowsQtUnicodeMapping) {
    // Results may be longer than the input, as with ß to SS, so no code may assume equal lengths.
    // Mapping looks at one character at a time: the capital sigma ending a word becomes U+03C3,
    // not the final form U+03C2. It need not reverse either: the Kelvin sign lowers to k but is
    // its own upper case.
    const Case cases[] = {
        {"upper e acute", upperCase, QStringLiteral("café"), QStringLiteral("CAFÉ")},
        {"upper sharp s", upperCase, QStringLiteral("straße"), QStringLiteral("STRASSE")},
        {"lower", lowerCase, QStringLiteral("ÉCOLE ΣΟΦΊΑ"), QStringLiteral("école σοφία")},
        {"sentence e acute", sentenceCase, QStringLiteral("été"), QStringLiteral("Été\r\n")},
        {"sentence sharp s widens", sentenceCase, QStringLiteral("ßa\r\nb"), QStringLiteral("SSa\r\nB\r\n")},
        {"title cyrillic", titleCase, QStringLiteral("привет мир"), QStringLiteral("Привет Мир \r\n")},
        {"title no case", titleCase, QStringLiteral("日本 語"), QStringLiteral("日本 語 \r\n")},
        // A letter outside the BMP is one character: 𐐨 (U+10428) upper-cases to 𐐀 (U+10400).
        // Full mappings with no context and no language.
        {"upper ligature widens", upperCase, QStringLiteral("\uFB00"), QStringLiteral("FF")},
        {"upper n with apostrophe", upperCase, QStringLiteral("\u0149"), QStringLiteral("\u02BCN")},
        {"lower dotted capital I", lowerCase, QStringLiteral("\u0130"), QStringLiteral("i\u0307")},
        {"lower final sigma", lowerCase, QStringLiteral("\u039F\u0394\u039F\u03A3"), QStringLiteral("\u03BF\u03B4\u03BF\u03C3")},
        {"upper Kelvin sign has none", upperCase, QStringLiteral("\u212A"), QStringLiteral("\u212A")},
        {"lower Kelvin sign", lowerCase, QStringLiteral("\u212A"), QStringLiteral("k")},
        {"title surrogate pair", titleCase, QString::fromUcs4(U"\U00010428x \U00010428"),
         QString::fromUcs4(U"\U00010400x \U00010400 \r\n")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.convert(c.in).toStdString(), c.out.toStdString()) << c.name;
}

// Line and word indexes are not limited to 16 bits.
TEST(TextCase, PagesPastSixteenBitIndexes) {
    // 40000 lines or words pass the signed 16-bit limit of 32767, and the texts, 120000 and 80000
    // characters long, pass the unsigned limit of 65535.
    const int n = 40000;
    QString lines, words;
    for (int i = 0; i < n; ++i) {
        lines += QStringLiteral("x\r\n");
        words += QStringLiteral("y ");
    }
    const QString s = sentenceCase(lines);
    EXPECT_EQ(s.count(QStringLiteral("X\r\n")), n);
    // Each line already had its CR LF; the two extra characters belong to the empty line after the
    // last one.
    EXPECT_EQ(s.size(), lines.size() + 2);
    EXPECT_TRUE(s.endsWith(QStringLiteral("X\r\n\r\n")));
    const QString t = titleCase(words);
    EXPECT_EQ(t.count(QLatin1Char('Y')), n);
    EXPECT_EQ(t.count(QLatin1Char('y')), 0);
    // The last blank is followed by an empty word, which adds one blank, and the single line adds
    // CR LF: 80000 characters become 80003.
    EXPECT_EQ(t.size(), words.size() + 3);
}

// Whole-text mapping is the Unicode Character Database's, for every code point, wherever it
// stands among ASCII.
TEST(TextCase, WholeTextMappingFollowsTheUnicodeCharacterDatabaseForEveryCodePoint) {
    QString all;
    for (char32_t u = 0; u <= 0x10FFFF; ++u) {
        // Surrogates are not characters by themselves, and a high one followed by a low one would
        // join into a different character.
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        reference::appendCodePoint(all, u);
        // After every seventh code point comes ASCII that either mapping changes, "a" for upper
        // and "Z" for lower, so the text keeps switching between ASCII and other characters.
        if (u % 7 == 0) all += QStringLiteral("aZ ");
    }
    ASSERT_TRUE(all.contains(QChar(0xFEFF)));
    const struct {
        const char* name;
        QString (*convert)(const QString&);
        QString (*definition)(const QString&);
    } mappings[] = {{"upper", upperCase, reference::upperCase}, {"lower", lowerCase, reference::lowerCase}};
    for (const auto& m : mappings) {
        const QString got = m.convert(all), want = m.definition(all);
        // Finds the first differing position by hand, because comparing the strings directly would
        // print more than a million characters on failure.
        qsizetype at = 0;
        while (at < got.size() && at < want.size() && got.at(at) == want.at(at)) ++at;
        EXPECT_EQ(got.size(), want.size()) << m.name;
        // Both checks are needed: if the result were the expected text with something added, at
        // would still reach want.size() and the sizes alone would differ. The message decodes two
        // units, so a surrogate pair is named as one code point.
        EXPECT_EQ(at, want.size()) << m.name << " differs first at " << show(want.mid(at, 8)) << " (U+"
                                   << QString::number(want.mid(at, 2).toUcs4().value(0), 16).toStdString()
                                   << "), given " << show(got.mid(at, 8));
    }
}

// The line and word rules against their plain definitions (support/case_reference.h) on
// many generated texts.
TEST(TextCase, LineAndWordRulesOnGeneratedTexts) {
    // The blank is listed twice to make runs of blanks and empty words more frequent. A lone CR
    // may also land before a lone LF and form a line break across two pieces.
    const QString pieces[] = {"a",
                              "b",
                              "Z",
                              " ",
                              " ",
                              "\r",
                              "\n",
                              "\r\n",
                              "\t",
                              "1",
                              QStringLiteral("ß"),
                              QStringLiteral("é"),
                              QStringLiteral("ǆ"),
                              QString::fromUcs4(U"\U00010428"),
                              QStringLiteral("ŉ")};
    const int kinds = int(std::size(pieces));
    // A fixed start makes every run produce the same texts; the unsigned arithmetic wraps around
    // by definition.
    quint32 seed = 7;
    for (int round = 0; round < 3000; ++round) {
        QString t;
        seed = seed * 1664525u + 1013904223u;
        // Taken from the higher bits because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates. The length is 0 to 23 pieces, so empty texts occur as
        // well.
        const int len = int((seed >> 16) % 24);
        for (int k = 0; k < len; ++k) {
            seed = seed * 1664525u + 1013904223u;
            t += pieces[(seed >> 12) % kinds];
        }
        // ASSERT ends the test at the first mismatch and prints the generated text, which is
        // enough to add it to the table above.
        ASSERT_EQ(show(sentenceCase(t)), show(reference::sentenceCase(t))) << show(t);
        ASSERT_EQ(show(titleCase(t)), show(reference::titleCase(t))) << show(t);
    }
}
