#pragma once
// Plain definitions of the search and of Replace All, for the tests and the fuzzers to
// hold the fast ones against. QtCore only.
#include <QString>
#include <vector>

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
    // The stretch of the old text that changed, in its UTF-16 units, [changedFrom, changedTo):
    // from the first replacement that wrote other text to the end of the last; -1 when none
    // did. A replacement that eats into the text the one before it inserted is one with it.
    qint64 changedFrom = -1, changedTo = -1;
};

// The loop Replace All stands for: search, select, write over the selection, until a search
// fails; an occurrence wholly inside the text the previous replacement inserted (after its
// first character) is passed over, so the loop ends.
inline ReplaceAllOutcome replaceAll(QString text, const QString& needle, const QString& with, qint64 searchFrom,
                                    int maxPasses = 100000) {
    ReplaceAllOutcome o;
    const QString old = text;
    // Where each unit of the text came from in the old one; -1: inserted.
    std::vector<qint64> origin(size_t(text.size()));
    for (size_t k = 0; k < origin.size(); ++k) origin[k] = qint64(k);
    struct Stretch {
        qint64 oldFrom, oldTo, from, to;  // in the old text; in the text as it is now
    };
    std::vector<Stretch> stretches;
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
            qint64 oldFrom = -1, oldTo = -1;
            for (qint64 k = selStart; k < selStart + selLength; ++k)
                if (origin[size_t(k)] >= 0) {
                    if (oldFrom < 0) oldFrom = origin[size_t(k)];
                    oldTo = origin[size_t(k)] + 1;
                }
            if (!stretches.empty() && selStart < stretches.back().to) {  // eats into the last one
                Stretch& last = stretches.back();
                last.oldTo = std::max(last.oldTo, oldTo);
                last.to = selStart + with.size();
            } else {
                stretches.push_back({oldFrom, oldTo, selStart, selStart + with.size()});
            }
            origin.erase(origin.begin() + selStart, origin.begin() + selStart + selLength);
            origin.insert(origin.begin() + selStart, size_t(with.size()), -1);
            text.replace(qsizetype(selStart), qsizetype(selLength), with);
            ++o.replacements;
            insStart = selStart;
            insLength = with.size();
            selStart += with.size();
            selLength = 0;
        }
    }
    o.text = text;
    for (const Stretch& st : stretches) {
        if (text.mid(qsizetype(st.from), qsizetype(st.to - st.from)) == old.mid(qsizetype(st.oldFrom), qsizetype(st.oldTo - st.oldFrom)))
            continue;
        if (o.changedFrom < 0) o.changedFrom = st.oldFrom;
        o.changedTo = st.oldTo;
    }
    o.caret = o.found ? selStart : -1;
    o.searchFrom = searchFrom;
    o.matchAt = matchAt;
    return o;
}

}  // namespace reference
