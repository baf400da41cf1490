// The four case conversions against their plain definitions (support/case_reference.h:
// Upper and Lower Case from the Unicode Character Database, half a surrogate pair kept as
// it is), and the word count against its own, written here: split at CR LF and at blanks.
#include "format/core/textcase.h"
#include "support/case_whole.h"
#include "format/core/wordcount.h"
#include "support/wordcount_reference.h"
#include "fuzz_text.h"
#include "support/case_reference.h"
#include "support/cut_spans.h"
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QString kCrlf = QStringLiteral("\r\n");

void check(bool ok, const char* what, const QString& text) {
    if (ok) return;
    std::fprintf(stderr, "%s differs for %s\n", what, fuzztext::units(text).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QString t = fuzztext::text(in, 256, true);
    // Half a surrogate pair never stands in a page, but a QString may hold one.
    check(upperCase(t) == reference::upperCase(t), "Upper Case", t);
    check(lowerCase(t) == reference::lowerCase(t), "Lower Case", t);
    check(sentenceCase(t) == reference::sentenceCase(t), "Sentence Case", t);
    check(titleCase(t) == reference::titleCase(t), "Title Case", t);
    if (!fuzztext::wellFormed(t)) {
        countWords(t);
        return 0;
    }
    // The page's own bytes give the same result as its text.
    const QByteArray u = t.toUtf8();
    check(upperCaseUtf8(u) == upperCase(t).toUtf8(), "Upper Case on UTF-8", t);
    check(lowerCaseUtf8(u) == lowerCase(t).toUtf8(), "Lower Case on UTF-8", t);
    check(sentenceCaseUtf8(u) == sentenceCase(t).toUtf8(), "Sentence Case on UTF-8", t);
    check(titleCaseUtf8(u) == titleCase(t).toUtf8(), "Title Case on UTF-8", t);
    // Read in spans cut anywhere (inside a character, between CR and LF) and converted in
    // ranges on threads: the same bytes.
    const text::SpanReader spans = cutAt(u, fuzztext::cuts(in, u.size(), 8));
    const int threads = in.ConsumeIntegralInRange(1, 6);
    const std::pair<CaseKind, QString> kinds[] = {{CaseKind::Upper, upperCase(t)},
                                                  {CaseKind::Lower, lowerCase(t)},
                                                  {CaseKind::Sentence, sentenceCase(t)},
                                                  {CaseKind::Title, titleCase(t)}};
    for (const auto& [kind, want] : kinds) {
        QByteArray out;
        bool changed = false;
        convertCaseUtf8(kind, spans, out, changed, {}, threads);
        check(out == want.toUtf8(), "a conversion on spans and threads", t);
        check(changed == (out != u), "a conversion's changed flag", t);
    }

    const WordCount c = countWords(t);
    check(c.empty == t.isEmpty(), "word count: empty", t);
    if (!t.isEmpty()) {
        const qint64 breaks = t.split(kCrlf).size() - 1;
        const qint64 blanks = t.split(QLatin1Char(' ')).size() - 1;
        check(c.lineBreaks == breaks, "word count: line breaks", t);
        check(c.blanks == blanks, "word count: blanks", t);
        check(c.words == breaks + blanks + 1, "word count: words", t);
        check(c.charactersWithoutSpaces == t.size() - t.count(QLatin1Char(' ')), "word count: without spaces", t);
        check(c.charactersWithSpaces == t.size(), "word count: with spaces", t);
    }
    return 0;
}
