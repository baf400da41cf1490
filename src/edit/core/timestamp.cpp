#include "edit/core/timestamp.h"

QString timeFormatWithoutZone(const QString& format) {
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    bool skipBlanks = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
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

QString toCrLf(const QString& text) {
    qsizetype lone = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            else
                ++lone;
        } else if (c == QLatin1Char('\n')) {
            ++lone;
        }
    }
    if (lone == 0) return text;
    QString out;
    out.reserve(text.size() + lone);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QStringLiteral("\r\n");
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        } else {
            out += c;
        }
    }
    return out;
}
