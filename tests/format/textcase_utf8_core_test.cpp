// The UTF-8 conversions give byte for byte the UTF-8 of the QString conversions.
#include "format/core/textcase.h"
#include "text/utf8.h"
#include <gtest/gtest.h>
#include <random>

namespace {
using Str = QString (*)(const QString&);
using Utf8 = QByteArray (*)(QByteArrayView);
struct Conversion {
    const char* name;
    Str str;
    Utf8 utf8;
};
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
    for (const QString& c : cases)
        for (const Conversion& k : kConversions)
            EXPECT_EQ(k.utf8(c.toUtf8()), k.str(c).toUtf8()) << k.name << " of '" << c.toStdString() << "'";
}

TEST(CaseConversionUtf8, RandomTextsMatchTheTextConversion) {
    const QString alphabet =
        QStringLiteral("aAzZ  \r\n\t.1\ufeff\uffff\u00e9\u00c9\u00df\u0149\u03a3\u03c3\u0131\u0130\u1e9e\uff41");
    const QString astral = QStringLiteral("\U0001F600\U00010428\U00010400");
    std::mt19937 rng(20261219);
    for (int round = 0; round < 3000; ++round) {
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

TEST(CaseConversionUtf8, BytesThatAreNotUtf8ConvertAsTheTextWouldRead) {
    const QByteArray bad[] = {QByteArray("a\xff b"), QByteArray("\xc3"), QByteArray("x\xed\xa0\x80y")};
    for (const QByteArray& b : bad)
        for (const Conversion& k : kConversions) EXPECT_EQ(k.utf8(b), k.str(text::utf8::toText(b)).toUtf8()) << k.name;
}
