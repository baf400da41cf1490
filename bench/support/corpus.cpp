/*
 * Strings common words together from a fixed seed, so equal arguments give equal bytes and
 * corpusFile can reuse a file it wrote earlier.
 */
#include "support/corpus.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray englishText(qint64 bytes, const QByteArray& eol) {
    static const char* words[] = {"the",  "of",     "and",    "to",      "in",   "a",     "is",     "that",   "for",
                                  "it",   "as",     "was",    "with",    "be",   "by",    "on",     "not",    "he",
                                  "this", "are",    "or",     "his",     "from", "at",    "which",  "but",    "have",
                                  "an",   "had",    "they",   "you",     "were", "there", "editor", "window", "page",
                                  "text", "search", "letter", "morning", "river"};
    const int n = int(sizeof(words) / sizeof(words[0]));
    QByteArray out;
    out.reserve(bytes + 128);
    quint32 seed = 12345;
    int line = 0;
    while (out.size() < bytes) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat in short cycles, so higher ones pick the word.
        const char* w = words[(seed >> 8) % n];
        if (line > 0) {
            out += ' ';
            ++line;
        }
        out += w;
        line += int(qstrlen(w));
        // Lines close at 76 to 83 characters: one of 75 still takes a space and "morning".
        if (line >= 76) {
            out += eol;
            line = 0;
        }
    }
    // May cut the last word or line end, but gives the exact size that corpusFile checks for.
    out.truncate(int(bytes));
    return out;
}

QString corpusFile(qint64 bytes, const QByteArray& eol, const QString& tag) {
    const QString name = QStringLiteral("scrivlet-corpus-%1-%2%3.txt")
                             .arg(bytes)
                             .arg(eol == "\r\n" ? QStringLiteral("crlf")
                                  : eol == "\n" ? QStringLiteral("lf")
                                                : QStringLiteral("none"))
                             .arg(tag);
    const QString path = QDir::temp().filePath(name);
    // Only the size is compared: after a change to the words or seed, old files must be deleted.
    if (QFileInfo(path).size() == bytes) return path;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(englishText(bytes, eol));
    return path;
}
