#pragma once
// A text counted into the document model's pieces before a Document takes it (Open counts a
// file part by part as it reads). Pure: Qt6::Core only.
//
// Units: bytes; the totals count UTF-16 units as QString does, CRs, LFs and CR LF pairs.
// Positions are 0-based byte offsets into the whole text; parts are numbered from 0.
//
// Failure: making a census may throw std::bad_alloc (its bookkeeping), leaving nothing made;
// counting, finishing and reading allocate only the lists named below, and an unfinished
// census is simply counted again by Document::load.
#include <QByteArrayView>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace text {

class Document;

// A text's pieces counted before a Document takes it, part by part: each part on any
// thread as its bytes arrive (the file read counts a part while it is in the cache), with
// what a reader asks of the same pass: whether the bytes are valid UTF-8 and how many CRs,
// LFs and CR LF pairs they hold. load() then takes the pieces instead of counting again.
// Positions in bytes, 0-based. Allocates its bookkeeping (a few bytes a KB) when made;
// counting a part allocates nothing.
class TextCensus {
public:
    struct Totals {
        qint64 units = 0, crs = 0, lfs = 0, pairs = 0;
        bool valid = true;  // every byte is part of a valid UTF-8 sequence
    };
    static constexpr qint64 defaultPartBytes = qint64(4) << 20;
    // Parts of `partBytes` (the last shorter) over a text of `size` bytes.
    explicit TextCensus(qint64 size, qint64 partBytes = defaultPartBytes);
    // Parts beginning at `starts` (increasing, the first 0), the last ending at `size`.
    TextCensus(std::vector<qint64> starts, qint64 size);
    ~TextCensus();
    TextCensus(TextCensus&&) noexcept;
    TextCensus& operator=(TextCensus&&) noexcept;

    qint64 size() const;
    qsizetype parts() const;
    qint64 partStart(qsizetype k) const;
    qint64 partEnd(qsizetype k) const;
    // Counts part k of `text` (the whole text, of which part k's bytes are present).
    // Distinct parts may be counted on distinct threads at once.
    void countPart(QByteArrayView text, qsizetype k);
    // Part k's CRs and LFs, once counted.
    qint64 partCrs(qsizetype k) const;
    qint64 partLfs(qsizetype k) const;
    // Once every part is counted, with the whole text present: mends the pieces where parts
    // meet and gives the totals. `text` must be what the parts were counted on.
    Totals finish(QByteArrayView text);
    // After finish: `text` is now the counted text without its first `n` bytes (a
    // byte-order mark); the census follows.
    void dropFront(QByteArrayView text, qint64 n);
    bool finished() const;
    const Totals& totals() const;  // after finish

private:
    friend class Document;
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace text
