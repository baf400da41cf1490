// Found by fuzz/textcase_fuzz.cpp: with half a surrogate pair in the text, Qt's whole-string
// toLower()/toUpper() keep it or replace it with U+FFFD depending on what precedes it, so
// the conversions cannot match "Qt's mapping of the whole text" there. A page (held as UTF-8)
// never holds half a pair; what must hold anyway is that the rest of the text is mapped
// character by character, nothing shifted, and nothing crashes.
#include "format/core/textcase.h"
#include <gtest/gtest.h>

TEST(LoneSurrogates, TheRestOfTheTextIsMappedInPlace) {
    const QChar low(0xDFFF), high(0xD801);
    const QString t = QString(QChar(0xFF29)) + low + QStringLiteral(" a\u00DF") + high + QStringLiteral("b\r\nc");
    for (bool upper : {false, true}) {
        const QString got = upper ? upperCase(t) : lowerCase(t);
        // ß upper-cases to SS: one unit more.
        ASSERT_EQ(got.size(), t.size() + (upper ? 1 : 0)) << upper;
        qsizetype j = 0;
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QString one = upper ? QString(t.at(i)).toUpper() : QString(t.at(i)).toLower();
            if (t.at(i).isSurrogate()) {
                EXPECT_TRUE(got.at(j) == t.at(i) || got.at(j) == QChar(QChar::ReplacementCharacter)) << i;
                ++j;
                continue;
            }
            EXPECT_EQ(got.mid(j, one.size()), one) << "at " << i << (upper ? " upper" : " lower");
            j += one.size();
        }
    }
    EXPECT_EQ(sentenceCase(QString(low) + QStringLiteral("b")), QString(low) + QStringLiteral("b\r\n"));
    EXPECT_EQ(titleCase(QString(low) + QStringLiteral(" b")), QString(low) + QStringLiteral(" B \r\n"));
}
