/*
 * Does the count on a QString in a single pass over its UTF-16 units and builds the message text
 * from the result. An empty text returns the default value with its empty flag still set, which
 * the message function turns into zeros.
 */
#include "format/wordcount.h"

WordCount countWords(const QString& text) {
    WordCount c;
    const qsizetype n = text.size();
    if (n == 0) return c;
    c.empty = false;
    const QChar* p = text.constData();
    qint64 breaks = 0, blanks = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        if (u == u' ') {
            ++blanks;
        } else if (u == u'\r' && i + 1 < n && p[i + 1].unicode() == u'\n') {
            ++breaks;
            // Steps over the LF, already counted with its CR.
            ++i;
        }
    }
    c.lineBreaks = breaks;
    c.blanks = blanks;
    c.words = breaks + blanks + 1;
    // CR and LF stay in both character counts: "a b\r\nc" has 6 with spaces, 5 without, and 1 + 1
    // + 1 = 3 words.
    c.charactersWithoutSpaces = n - blanks;
    c.charactersWithSpaces = n;
    return c;
}

QString wordCountMessage(const WordCount& c) {
    const QString crlf = QStringLiteral("\r\n");
    if (c.empty)
        return QStringLiteral("Words =") + QString::number(0) + crlf + QStringLiteral("Characters(without spaces) =") +
               QStringLiteral(" ") + QString::number(0) + crlf + QStringLiteral("Characters(with spaces) =  ") +
               QStringLiteral("  ") + QString::number(0);
    return QStringLiteral("Words = ") + QStringLiteral("   ") + QString::number(c.words) + crlf +
           QStringLiteral("Characters(without spaces) =") + QStringLiteral(" ") +
           QString::number(c.charactersWithoutSpaces) + QStringLiteral("  ") + crlf +
           QStringLiteral("Characters(with spaces) =  ") + QStringLiteral("  ") + QString::number(c.charactersWithSpaces);
}
