/*
 * Builds a time and date stamp: timeDateStamp takes the locale's long time format, has
 * timeFormatWithoutZone drop the zone field, and formats time and date separately.
 */
#include "edit/core/timestamp.h"

QString timeFormatWithoutZone(const QString& format) {
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    bool skipBlanks = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // Quoted text is literal, so a t inside it stays.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            skipBlanks = false;
            out += c;
            continue;
        }
        if (!quoted && c == QLatin1Char('t')) {
            // A zone field and the blanks that set it apart go together.
            while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('t')) ++i;
            while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
            // Blanks after the zone go only when nothing is left before it: "HH:mm t AP" becomes
            // "HH:mm AP", and "t HH:mm" becomes "HH:mm".
            skipBlanks = out.isEmpty();
            continue;
        }
        if (skipBlanks && c.isSpace()) continue;
        skipBlanks = false;
        out += c;
    }
    return out.trimmed();
}

QString timeDateStamp(const QDateTime& at, const QLocale& locale) {
    const QString timeFormat = timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
    return locale.toString(at.time(), timeFormat) + QStringLiteral("  ") +
           locale.toString(at.date(), QLocale::ShortFormat);
}
