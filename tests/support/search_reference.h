#pragma once
// Plain definitions of the search and of Replace All, for the tests and the fuzzers to
// hold the fast ones against. QtCore only.
#include <QString>

namespace reference {

// Qt's case-insensitive search from a 1-based start, 0 when nothing is found; an empty
// needle matches at the start while a character stands there.
inline qint64 find(const QString& text, const QString& needle, qint64 from) {
    if (from < 1) from = 1;
    if (from > text.size()) return 0;
    if (needle.isEmpty()) return from;
    return text.indexOf(needle, qsizetype(from - 1), Qt::CaseInsensitive) + 1;
}

struct ReplaceAllOutcome {
    QString text;
    qint64 caret = -1;  // -1: no search succeeded, the selection is untouched
    qint64 searchFrom = 0, matchAt = 0;
    bool found = false;
    qint64 replacements = 0;
    int messages = 0;
    bool ended = true;  // false: stopped after `maxPasses` searches
};

// The loop Replace All stands for: search, select, write over the selection, until a search
// fails; an occurrence wholly inside the text the previous replacement inserted (after its
// first character) is passed over, so the loop ends.
inline ReplaceAllOutcome replaceAll(QString text, const QString& needle, const QString& with, qint64 searchFrom,
                                    int maxPasses = 100000) {
    ReplaceAllOutcome o;
    qint64 selStart = -1, selLength = 0, insStart = -1, insLength = 0, matchAt = 1;
    for (int pass = 0; matchAt != 0; ++pass) {
        if (pass >= maxPasses) {
            o.ended = false;
            break;
        }
        qint64 m = find(text, needle, searchFrom);
        while (m != 0 && insStart >= 0 && m - 1 > insStart && m - 1 + needle.size() <= insStart + insLength)
            m = find(text, needle, m + 1);
        matchAt = m;
        if (m == 0) {
            ++o.messages;
            searchFrom = 1;
            break;
        }
        o.found = true;
        selStart = m - 1;
        selLength = needle.size();
        searchFrom = m + 1;
        if (selLength > 0) {
            text.replace(qsizetype(selStart), qsizetype(selLength), with);
            ++o.replacements;
            insStart = selStart;
            insLength = with.size();
            selStart += with.size();
            selLength = 0;
        }
    }
    o.text = text;
    o.caret = o.found ? selStart : -1;
    o.searchFrom = searchFrom;
    o.matchAt = matchAt;
    return o;
}

}  // namespace reference
