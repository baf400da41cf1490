#pragma once
// The case conversions on a whole UTF-8 text in one call, for tests, fuzzers and benchmarks:
// the page converts its spans (format/core/textcase.h), and these hand it one span.
#include "format/core/textcase.h"
#include "text/spans.h"

// The conversion chosen by `kind` of `text`, with `progress` hearing the bytes gone through.
// False when progress asked to stop: `out` is then left as it was.
inline bool convertCaseUtf8(CaseKind kind, QByteArrayView text, QByteArray& out, const Progress& progress) {
    bool changed = false;
    return convertCaseUtf8(kind, text::spansOf(text), out, changed, progress);
}

// Exactly the UTF-8 of the QString conversion of the same text.
inline QByteArray convertedCaseUtf8(CaseKind kind, QByteArrayView text) {
    QByteArray out;
    convertCaseUtf8(kind, text, out, {});
    return out;
}
inline QByteArray upperCaseUtf8(QByteArrayView text) { return convertedCaseUtf8(CaseKind::Upper, text); }
inline QByteArray lowerCaseUtf8(QByteArrayView text) { return convertedCaseUtf8(CaseKind::Lower, text); }
inline QByteArray sentenceCaseUtf8(QByteArrayView text) { return convertedCaseUtf8(CaseKind::Sentence, text); }
inline QByteArray titleCaseUtf8(QByteArrayView text) { return convertedCaseUtf8(CaseKind::Title, text); }
