#pragma once
// What a line break is, said once: a CR LF pair, a lone CR or a lone LF, each one break. The
// document counts and finds lines by it. Pure: no Qt beyond its integer types.
//
// Units: bytes or UTF-16 units (the same rule in both); positions 0-based.
// Failure: none; every function is a test on its arguments.
#include <QtGlobal>

namespace text::linebreak {

// A CR followed by an LF: one break of two units.
template <class C>
constexpr bool isPair(C first, C second) {
    return first == C('\r') && second == C('\n');
}

// Breaks among `crs` CRs and `lfs` LFs of which `pairs` are CR LF pairs.
constexpr qint64 breaks(qint64 crs, qint64 lfs, qint64 pairs) { return crs + lfs - pairs; }

// Whether unit i of p[0, n) ends a break: an LF, or a CR that no LF follows (a CR at the end
// of the span ends one: a span is read on its own).
template <class C>
constexpr bool endsBreak(const C* p, qint64 n, qint64 i) {
    return p[i] == C('\n') || (p[i] == C('\r') && (i + 1 == n || p[i + 1] != C('\n')));
}

}  // namespace text::linebreak
