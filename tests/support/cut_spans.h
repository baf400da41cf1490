#pragma once
// A text handed out as spans cut at chosen places, for the readers that take a page span by
// span: a character, a CR LF or a word start can be put exactly on a cut.
#include "text/spans.h"
#include <QByteArray>
#include <vector>

// The text as spans cut at `cuts` (increasing).
inline text::SpanReader cutAt(const QByteArray& t, std::vector<qsizetype> cuts) {
    return [t, cuts](const text::SpanVisitor& visit) {
        qsizetype from = 0;
        for (qsizetype c : cuts) {
            if (!visit(QByteArrayView(t).sliced(from, c - from))) return;
            from = c;
        }
        visit(QByteArrayView(t).sliced(from));
    };
}
