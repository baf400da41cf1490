#pragma once
// Replace All's replacements gathered in one list, for the tests and the fuzzers to hold
// the batch that the page takes (search/core/findtext.h) against, and to read one by one.
#include "base/allocation.h"
#include "search/core/findtext.h"
#include "text/document.h"
#include <algorithm>

// The replacements of a Replace All on `doc` from the 1-based UTF-16 `searchFrom`, in
// r.edits, as Document::replaceAll takes them (one undo step). A shortage of memory throws
// std::bad_alloc; the document is only read.
inline DocumentReplaceAll replaceAllInDocument(const text::Document& doc, QStringView needle, QStringView with,
                                               qint64 searchFrom, const Progress& progress = {},
                                               qint64 window = qint64(1) << 20) {
    std::vector<text::Replacement> edits;
    DocumentReplaceAll r = replacementsInDocument(
        doc, needle, with, searchFrom,
        [&](qint64 pos, qint64 len, const QByteArray& utf8) {
            // The list of edits is the result's large allocation (40 bytes an edit).
            if (edits.size() == edits.capacity()) {
                const size_t more = std::max<size_t>(64, 2 * edits.capacity());
                beforeLargeAllocation(qint64(more * sizeof(text::Replacement)));
                edits.reserve(more);
            }
            edits.push_back({pos, len, utf8});
        },
        progress, window);
    r.edits = std::move(edits);
    return r;
}
