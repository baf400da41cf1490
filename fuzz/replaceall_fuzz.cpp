// Replace All in one pass against the plain loop it stands for: search, select, write over
// the selection, until a search fails; an occurrence wholly inside the text the previous
// replacement inserted (after its first character) is passed over, so the loop ends.
#include "fuzz_text.h"
#include "search/findtext.h"
#include <cstdio>
#include <cstdlib>

namespace {

qint64 find(const QString& text, const QString& needle, qint64 from) {
    if (from < 1) from = 1;
    if (from > text.size()) return 0;
    if (needle.isEmpty()) return from;
    return text.indexOf(needle, qsizetype(from - 1), Qt::CaseInsensitive) + 1;
}

struct Outcome {
    QString text;
    qint64 caret = -1;
    qint64 searchFrom = 0, matchAt = 0;
    bool found = false;
    qint64 replacements = 0;
};

Outcome referenceLoop(QString text, const QString& needle, const QString& with, qint64 searchFrom) {
    Outcome o;
    qint64 selStart = -1, selLength = 0;
    qint64 insStart = -1, insLength = 0;
    qint64 matchAt = 1;
    while (matchAt != 0) {
        qint64 m = find(text, needle, searchFrom);
        while (m != 0 && insStart >= 0 && m - 1 > insStart && m - 1 + needle.size() <= insStart + insLength)
            m = find(text, needle, m + 1);
        matchAt = m;
        if (m == 0) {
            searchFrom = 1;
        } else {
            o.found = true;
            selStart = m - 1;
            selLength = needle.size();
            searchFrom = m + 1;
        }
        if (m != 0 && selLength > 0) {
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

void check(bool ok, const char* what, const QString& text, const QString& needle, const QString& with, qint64 from) {
    if (ok) return;
    std::fprintf(stderr, "%s differs: text %s needle %s with %s from %lld\n", what,
                 fuzztext::units(text).c_str(), fuzztext::units(needle).c_str(),
                 fuzztext::units(with).c_str(), (long long)from);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QString needle = fuzztext::text(in, 4);
    QString with = fuzztext::text(in, 6);
    const QString text = fuzztext::text(in, 48);
    const qint64 from = in.ConsumeIntegralInRange<qint64>(-1, text.size() + 2);
    const Outcome want = referenceLoop(text, needle, with, from);
    const ReplaceAllResult got = replaceAll(text, needle, with, from);
    check(got.text == want.text, "text", text, needle, with, from);
    check(got.caret == want.caret, "caret", text, needle, with, from);
    check(got.found == want.found, "found", text, needle, with, from);
    check(got.replacements == want.replacements, "replacements", text, needle, with, from);
    check(got.searchFrom == want.searchFrom && got.matchAt == want.matchAt, "search state", text, needle, with, from);
    return 0;
}
