#pragma once
// Word Count defined on a whole QString, for the tests and the fuzzers to hold the page's
// count (format/core/wordcount.h, read span by span from the document) against: a character
// is one UTF-16 unit, a line break a CR LF pair, and only the blank (32) is a blank.
#include "format/core/wordcount.h"
#include <QString>

namespace reference {
inline qint64 isBlank(char16_t u) { return u == u' '; }
}  // namespace reference

inline WordCount countWords(const QString& text) {
    const qsizetype n = text.size();
    if (n == 0) return WordCount{};
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    // Branch-free so that the compiler can vectorise it. CR LF pairs cannot overlap, so
    // every LF after a CR ends one pair.
    qint64 breaks = 0, blanks = reference::isBlank(p[0]);
    for (qsizetype i = 1; i < n; ++i) {
        blanks += reference::isBlank(p[i]);
        breaks += (p[i] == u'\n') & (p[i - 1] == u'\r');
    }
    return wordCountOf(n, breaks, blanks);
}
