/*
 * Counts a document's words, line breaks and characters in one pass over its UTF-8 bytes, then
 * words the result for display. Breaks and blanks are tallied from bytes, the length comes in
 * UTF-16 units, and wordCountOf derives the rest from these three. An empty document skips that
 * step and keeps the default value, whose empty flag selects the all-zero message.
 */
#include "format/core/wordcount.h"
#include "text/document.h"
#include "text/linebreak.h"

WordCount wordCountOf(qint64 n, qint64 breaks, qint64 blanks) {
    WordCount c;
    c.empty = false;
    c.lineBreaks = breaks;
    c.blanks = blanks;
    // Two blanks in a row count an empty word: "a  b" has 0 breaks and 2 blanks, so 3 words.
    c.words = breaks + blanks + 1;
    c.charactersWithoutSpaces = n - blanks;
    c.charactersWithSpaces = n;
    return c;
}

WordCount countWords(const text::Document& doc) {
    const qint64 n = doc.utf16Length();
    if (n == 0) return WordCount{};
    // A blank and both bytes of CR LF are single bytes in UTF-8, never inside a character.
    qint64 breaks = 0, blanks = 0;
    uchar last = 0;  // the byte before the span
    doc.forEachChunk(0, doc.byteLength(), [&](QByteArrayView span) {
        const auto* p = reinterpret_cast<const uchar*>(span.data());
        const qsizetype m = span.size();
        if (m == 0) return true;
        // A CR LF may be split between two spans, so this span's first byte is paired with the
        // last byte of the one before.
        breaks += text::linebreak::isPair(last, p[0]);
        blanks += p[0] == ' ';
        for (qsizetype i = 1; i < m; ++i) {
            blanks += p[i] == ' ';
            breaks += text::linebreak::isPair(p[i - 1], p[i]);
        }
        last = p[m - 1];
        return true;
    });
    return wordCountOf(n, breaks, blanks);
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
           QStringLiteral("Characters(with spaces) =  ") + QStringLiteral("  ") +
           QString::number(c.charactersWithSpaces);
}
