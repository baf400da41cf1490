#pragma once
// What a line break is, said once for the program: a CR LF pair, a lone CR or a lone LF,
// each one break. The document counts and finds its lines by it (piece_tree.h), the view
// splits the lines it paints by it (textview.cpp), the printer its paragraphs
// (pageprinter.cpp), and the file layer finds and converts a file's convention with it
// (files/core/linebreaks.h). Pure: Qt6::Core only.
//
// Two commands count otherwise, on purpose: Word Count and Change Case take only a CR LF
// pair for a line break, a lone CR or LF being an ordinary character to them (what the
// classic edit control's commands did). They ask isPair, never the whole rule.
//
// Units: bytes or UTF-16 units, the same rule in both (every unit of a break is ASCII);
// positions 0-based. Failure: none; toCrLf may throw std::bad_alloc for its result.
#include <QString>
#include <QtGlobal>

namespace text::linebreak {

// A CR or an LF: a unit that is a break or half of one.
template <class C>
constexpr bool isBreakUnit(C c) {
    return c == C('\r') || c == C('\n');
}

// A CR followed by an LF: one break of two units. Branch-free, so that a counting loop over
// it vectorises.
template <class C>
constexpr bool isPair(C first, C second) {
    return (first == C('\r')) & (second == C('\n'));
}

// Breaks among `crs` CRs and `lfs` LFs of which `pairs` are CR LF pairs.
constexpr qint64 breaks(qint64 crs, qint64 lfs, qint64 pairs) { return crs + lfs - pairs; }

// Whether unit i of p[0, n) ends a break: an LF, or a CR that no LF follows (a CR at the end
// of the span ends one: a span is read on its own).
template <class C>
constexpr bool endsBreak(const C* p, qint64 n, qint64 i) {
    return p[i] == C('\n') || (p[i] == C('\r') && (i + 1 == n || p[i + 1] != C('\n')));
}

// Where the line that runs through `from` ends in p[0, n): the first CR or LF at or after
// `from`, else n.
template <class C>
constexpr qint64 lineEnd(const C* p, qint64 n, qint64 from) {
    while (from < n && !isBreakUnit(p[from])) ++from;
    return from;
}

// The units of the break at `at` in p[0, n): 2 for a CR LF, 1 for a lone CR or LF, 0 at n.
template <class C>
constexpr qint64 breakLength(const C* p, qint64 n, qint64 at) {
    if (at >= n) return 0;
    return at + 1 < n && isPair(p[at], p[at + 1]) ? 2 : 1;
}

// A text from elsewhere (the clipboard) with every line break made CR LF, the break a page
// holds.
QString toCrLf(const QString& text);

}  // namespace text::linebreak
