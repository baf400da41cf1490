// Found by fuzz/textcase_fuzz.cpp: with half a surrogate pair in the text, Qt's whole-string
// toLower()/toUpper() keep it or replace it with U+FFFD depending on what precedes it. A
// page (held as UTF-8) never holds half a pair, but the conversions take any QString: half a
// pair has no case and stays as it is, where it is, and the rest of the text is mapped
// character by character around it.
#include "format/core/textcase.h"
#include "support/case_reference.h"
#include <gtest/gtest.h>

namespace {
std::string units(const QString& s) {
    std::string out;
    for (QChar c : s) out += QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toStdString() + ' ';
    return out;
}
}  // namespace

TEST(LoneSurrogates, StayAsTheyAreAndTheRestIsMappedAroundThem) {
    const QChar low(0xDFFF), high(0xD801), low2(0xDC00);
    const struct {
        const char* name;
        QString in, upper, lower;
    } cases[] = {
        {"alone, high", QString(high), QString(high), QString(high)},
        {"alone, low", QString(low), QString(low), QString(low)},
        {"low after a letter that lower-cases", QString(QChar(0xFF29)) + low, QString(QChar(0xFF29)) + low,
         QString(QChar(0xFF49)) + low},
        {"low after a letter that upper-cases", QStringLiteral("\u00e9") + low2, QStringLiteral("\u00c9") + low2,
         QStringLiteral("\u00e9") + low2},
        {"high before a letter", QString(high) + QStringLiteral("\u00e9"), QString(high) + QStringLiteral("\u00c9"),
         QString(high) + QStringLiteral("\u00e9")},
        {"high before a pair", QString(high) + QString::fromUcs4(U"\U00010428"),
         QString(high) + QString::fromUcs4(U"\U00010400"), QString(high) + QString::fromUcs4(U"\U00010428")},
        {"low after a pair", QString::fromUcs4(U"\U00010400") + low2, QString::fromUcs4(U"\U00010400") + low2,
         QString::fromUcs4(U"\U00010428") + low2},
        {"among ASCII, sharp s and a line break",
         QString(QChar(0xFF29)) + low + QStringLiteral(" a\u00DF") + high + QStringLiteral("b\r\nc"),
         QString(QChar(0xFF29)) + low + QStringLiteral(" ASS") + high + QStringLiteral("B\r\nC"),
         QString(QChar(0xFF49)) + low + QStringLiteral(" a\u00DF") + high + QStringLiteral("b\r\nc")},
        {"after a ligature that widens", QStringLiteral("\uFB00") + low2 + QStringLiteral("x"),
         QStringLiteral("FF") + low2 + QStringLiteral("X"), QStringLiteral("\uFB00") + low2 + QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(units(upperCase(c.in)), units(c.upper)) << c.name;
        EXPECT_EQ(units(lowerCase(c.in)), units(c.lower)) << c.name;
        // The shared definition says the same: the fuzzer holds the conversions to it.
        EXPECT_EQ(units(reference::upperCase(c.in)), units(c.upper)) << c.name;
        EXPECT_EQ(units(reference::lowerCase(c.in)), units(c.lower)) << c.name;
    }
    EXPECT_EQ(units(sentenceCase(QString(low) + QStringLiteral("b"))), units(QString(low) + QStringLiteral("b\r\n")));
    EXPECT_EQ(units(titleCase(QString(low) + QStringLiteral(" b"))), units(QString(low) + QStringLiteral(" B \r\n")));
    EXPECT_EQ(units(titleCase(QStringLiteral("\u00e9") + low2 + QStringLiteral(" \u00e9"))),
              units(QStringLiteral("\u00c9") + low2 + QStringLiteral(" \u00c9 \r\n")));
}
