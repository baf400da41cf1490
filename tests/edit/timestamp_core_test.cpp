/*
 * Pins down the text of a time and date stamp and the conversion of line breaks, with fixed
 * moments and named locales in place of the clock and the system's settings.
 */
#include "edit/core/timestamp.h"
#include "files/core/linebreaks.h"
#include <gtest/gtest.h>

// A zone between two fields takes the blanks on one side only: "HH:mm t ss" keeps one blank, while
// a zone at either end leaves none.
TEST(TimeFormatWithoutZone, DropsTheZoneFieldAndItsBlanks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"h:mm:ss AP t", "h:mm:ss AP"}, {"HH:mm:ss t", "HH:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},  {"t HH:mm", "HH:mm"},
        {"HH:mm t ss", "HH:mm ss"},     {"HH 'at' mm", "HH 'at' mm"},  // quoted letters are text, not a zone
        {"H.mm.ss", "H.mm.ss"},         {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(timeFormatWithoutZone(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

// The expected strings rest on Qt's own locale data, down to the two-digit or four-digit year.
TEST(TimeDateStamp, TimeTwoBlanksShortDateInTheLocalesFormats) {
    const QDateTime at(QDate(2026, 3, 14), QTime(15, 9, 26));
    const struct {
        const char* locale;
        const char* stamp;
    } cases[] = {
        {"en_US", "3:09:26 PM  3/14/26"},
        {"de_DE", "15:09:26  14.03.26"},
        {"fr_FR", "15:09:26  14/03/2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeDateStamp(at, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.stamp) << c.locale;
}

// Hour 0 is 12 AM on a 12-hour clock but 00 on a 24-hour one.
TEST(TimeDateStamp, MidnightAndSingleDigitsStayInTheFormat) {
    const QDateTime at(QDate(2026, 1, 2), QTime(0, 0, 5));
    EXPECT_EQ(timeDateStamp(at, QLocale(QStringLiteral("en_US"))).toStdString(), "12:00:05 AM  1/2/26");
    EXPECT_EQ(timeDateStamp(at, QLocale(QStringLiteral("de_DE"))).toStdString(), "00:00:05  02.01.26");
}

// A CR takes the LF right after it into one break, so "\r\r\n\n" is CR, CR LF, LF: three breaks.
TEST(ToCrLf, EveryKindOfBreakBecomesCrLf) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"no breaks", "no breaks"},
        {"a\r\nb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"\n\r", "\r\n\r\n"},  // LF then CR: two breaks, not one reversed pair
        {"end\r", "end\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(toCrLf(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}
