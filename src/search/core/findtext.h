#pragma once
#include "base/progress.h"
// The search routine and Replace All, on plain text.
//
// Case is ignored as QString::indexOf(..., Qt::CaseInsensitive) ignores it: simple Unicode
// case folding (QChar::toCaseFolded), code point by code point, so "K" (Kelvin sign) finds
// "k" and an occurrence is as long as the sought text. An empty sought text matches at the
// start position as long as a character stands there (never past the end, never in an
// empty text).
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

// 1-based position of the first occurrence of `needle` in `text` that begins at or after
// the 1-based position `from`; 0 when there is none. The UTF-16 search Replace All runs
// where an occurrence may reach out of the text it inserted; the page itself searches its
// UTF-8 (below), so only the tests and the fuzzer call this face of it.
qint64 findText(QStringView text, QStringView needle, qint64 from);

// The same search over UTF-8 bytes, for a page kept as UTF-8: byte offset of the first
// occurrence of a non-empty `needle` that begins at or after byte `from` (which must start
// a character); -1 when there is none.
qint64 findTextUtf8(QByteArrayView text, QStringView needle, qint64 from);

namespace text {
class Document;
class ReplaceBatch;
struct Replacement;
}  // namespace text
// The bytes a search over a document reads at a time unless told otherwise.
constexpr qint64 searchWindowBytes = qint64(1) << 20;
// findTextUtf8 over a page's document, read in windows of `window` bytes (overlapping by
// the longest a match can be): the page is never copied whole. Byte offset or -1.
qint64 findTextInDocument(const text::Document& doc, QStringView needle, qint64 from,
                          qint64 window = searchWindowBytes);
// The same, telling `progress` how far it got (bytes of the document before the window
// about to be searched, of all its bytes) before each stretch of progressStepBytes. When
// progress asks to stop, the search ends at once with searchStopped; the document is only
// read, so nothing else changes.
constexpr qint64 searchStopped = -2;
qint64 findTextInDocument(const text::Document& doc, QStringView needle, qint64 from, const Progress& progress,
                          qint64 window = searchWindowBytes);

// Where a search from the 0-based UTF-16 position `utf16` begins, in bytes of `doc`: a
// position between the halves of a pair starts at the next character, since no occurrence
// begins at a pair's second half.
qint64 searchStartByte(const text::Document& doc, qint64 utf16);

// Replace All from the 1-based UTF-16 position `searchFrom`: every occurrence from there on
// is replaced, the next search starting one character after the start of the replaced one,
// exactly as searching, selecting and replacing one occurrence after another would leave the
// text. An occurrence lying wholly inside the text that the previous replacement inserted,
// after its first character, is skipped, so a replacement containing the sought text cannot
// make it run forever. One pass: linear in the text plus the output.
// Worked out on a page's document without copying it, each replacement handed on as the
// search finds it. The bytes are read in windows of `window` bytes.
struct DocumentReplaceAll {
    std::vector<text::Replacement> edits;  // for a caller that lists the replacements: byte
                                           // ranges of the text before; ranges that would
                                           // write back the bytes already there are left
                                           // out, so an unchanged text gets none
    qint64 replacements = 0;               // occurrences written over
    bool found = false;
    qint64 caret = -1;       // 0-based UTF-16 caret in the text after the edits, nothing
                             // selected; -1: no search succeeded, the selection stays
    bool cancelled = false;  // progress asked to stop: nothing else here is meaningful
};
// Each replacement goes to `put` in order as a byte range of the text before and its new
// UTF-8 (ranges that would write back the bytes already there are left out); `edits` is
// left empty. `progress` hears the bytes of the document gone through. A shortage of memory
// throws std::bad_alloc; the document is only read.
using ReplacementSink = std::function<void(qint64 bytePos, qint64 byteLength, const QByteArray& utf8)>;
DocumentReplaceAll replacementsInDocument(const text::Document& doc, QStringView needle, QStringView with,
                                          qint64 searchFrom, const ReplacementSink& put, const Progress& progress = {},
                                          qint64 window = searchWindowBytes);
// Replace All's own form: each replacement handed to `batch` (made on `doc`) as the search
// finds it, so there is no list of replacements, and the batch's commit() puts them in place.
// Cancelled or failed: commit nothing, and dropping the batch leaves the document as it was.
DocumentReplaceAll replaceAllInDocument(text::ReplaceBatch& batch, const text::Document& doc, QStringView needle,
                                        QStringView with, qint64 searchFrom, const Progress& progress = {},
                                        qint64 window = searchWindowBytes);
