#pragma once
// Where the caret's steps stop on a page: by character and by word, the rule that Left and
// Right, Ctrl+Left and Ctrl+Right, Backspace, Ctrl+Backspace and Ctrl+Delete and the mouse's
// word selection share. Pure: Qt6::Core only.
//
// Units: positions are UTF-16 units of the document's text, 0-based; a line break is CR LF,
// a lone CR or a lone LF (text::Document's rule) and is stepped over whole.
//
// Costs: O(log pieces) position conversions and at most kWordReach units read around the
// position, never the line or the page. Nothing here changes the document or fails but
// for std::bad_alloc on the slice read.
#include "text/document.h"
#include <utility>

namespace edit {

// Units a word step or a word selection reads at most on either side.
constexpr qint64 kWordReach = 4096;

// pos held to [0, length], never between the halves of a character beyond 16 bits.
qint64 clampPosition(const text::Document& doc, qint64 pos);
// The end of a line's text, its break not counted.
qint64 lineEnd(const text::Document& doc, qint64 line);
// One character (a grapheme: a letter with its marks) before or after pos; a line break
// whole; a caret inside a CR LF steps to its edges.
qint64 previousPosition(const text::Document& doc, qint64 pos);
qint64 nextPosition(const text::Document& doc, qint64 pos);
// What Backspace takes back from pos: one code point (a character beyond 16 bits whole, a
// mark alone), a line break whole.
qint64 previousCodePoint(const text::Document& doc, qint64 pos);
// What Ctrl+Left goes back over: the blanks before pos, then the run of one class (word
// characters or other) before them; at the start of a line, its break.
qint64 wordLeft(const text::Document& doc, qint64 pos);
// What Ctrl+Right goes over: the run of one class at pos, then the blanks after it; at the
// end of a line, its break.
qint64 wordRight(const text::Document& doc, qint64 pos);
// [start, end) of the run of one class (word, blanks, other) at pos on its line; at the end
// of a line, the run before it.
std::pair<qint64, qint64> wordAt(const text::Document& doc, qint64 pos);

}  // namespace edit
