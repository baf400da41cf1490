// The four case conversions and the word count against their definitions, written here
// the plain way: split at CR LF, split at blanks, map the first character, join.
#include "format/core/textcase.h"
#include "format/core/wordcount.h"
#include "fuzz_text.h"
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QString kCrlf = QStringLiteral("\r\n");

// The first character (a surrogate pair is one) in its upper-case form, the rest as it is.
QString firstUpper(const QString& s) {
    if (s.isEmpty()) return s;
    const qsizetype n = (s.size() >= 2 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate()) ? 2 : 1;
    return s.left(n).toUpper() + s.mid(n);
}

QString sentenceDefinition(const QString& t) {
    if (t.isEmpty()) return QString();
    QString out;
    for (const QString& line : t.split(kCrlf)) out += firstUpper(line) + kCrlf;
    return out;
}

QString titleDefinition(const QString& t) {
    if (t.isEmpty()) return QString();
    QString out;
    for (const QString& line : t.split(kCrlf)) {
        if (!line.isEmpty())
            for (const QString& word : line.split(QLatin1Char(' '))) out += firstUpper(word) + QLatin1Char(' ');
        out += kCrlf;
    }
    return out;
}

void check(bool ok, const char* what, const QString& text) {
    if (ok) return;
    std::fprintf(stderr, "%s differs for %s\n", what, fuzztext::units(text).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QString t = fuzztext::text(in, 256, true);
    // Half a surrogate pair (never in a page) must not crash anything; Qt's own mapping of
    // one is not a definition to compare with (it keeps or replaces it by context).
    if (!fuzztext::wellFormed(t)) {
        upperCase(t), lowerCase(t), sentenceCase(t), titleCase(t), countWords(t);
        return 0;
    }
    check(upperCase(t) == t.toUpper(), "Upper Case", t);
    check(lowerCase(t) == t.toLower(), "Lower Case", t);
    check(sentenceCase(t) == sentenceDefinition(t), "Sentence Case", t);
    check(titleCase(t) == titleDefinition(t), "Title Case", t);
    // The page's own bytes give the same result as its text.
    const QByteArray u = t.toUtf8();
    check(upperCaseUtf8(u) == upperCase(t).toUtf8(), "Upper Case on UTF-8", t);
    check(lowerCaseUtf8(u) == lowerCase(t).toUtf8(), "Lower Case on UTF-8", t);
    check(sentenceCaseUtf8(u) == sentenceCase(t).toUtf8(), "Sentence Case on UTF-8", t);
    check(titleCaseUtf8(u) == titleCase(t).toUtf8(), "Title Case on UTF-8", t);
    // Read in spans cut anywhere (inside a character, between CR and LF) and converted in
    // ranges on threads: the same bytes.
    std::vector<qsizetype> cuts;
    for (qsizetype at = in.ConsumeIntegralInRange<qsizetype>(0, 8); at < u.size() && in.remaining_bytes() > 0;
         at += 1 + in.ConsumeIntegralInRange<qsizetype>(0, 8))
        cuts.push_back(at);
    const text::SpanReader spans = [&](const text::SpanVisitor& visit) {
        qsizetype from = 0;
        for (qsizetype c : cuts) {
            if (!visit(QByteArrayView(u).sliced(from, c - from))) return;
            from = c;
        }
        visit(QByteArrayView(u).sliced(from));
    };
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
