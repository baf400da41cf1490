#pragma once
// The whole-page forms of text::Document that the tests, the fuzzers and the benchmarks
// compare against and set up with; the program reads a page through spans and edits it
// through ReplaceBatch, never through these. Units as text/document.h: UTF-16 units for
// text, bytes for replacements, 0-based. Failure: as ReplaceBatch (std::bad_alloc leaves
// the document as it was).
#include "text/document.h"
#include <QString>
#include <vector>

namespace reference {

// The whole text, an invalid byte read as U+FFFD; O(document).
inline QString wholeText(const text::Document& doc) { return doc.text(0, doc.utf16Length()); }

// Many replacements (byte ranges of the text as it was, in order, not overlapping) as one
// undo step, handed to a ReplaceBatch one by one.
inline void replaceAll(text::Document& doc, const std::vector<text::Replacement>& replacements) {
    text::ReplaceBatch batch(doc);
    for (const text::Replacement& r : replacements) batch.add(r.bytePos, r.byteLength, r.utf8);
    batch.commit();
}

}  // namespace reference
