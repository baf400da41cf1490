#pragma once
// Inside the document model: a census's counted pieces, which Document::load takes as they
// are. Units and positions as census.h; nothing here allocates but the lists' growth.
#include "text/census.h"
#include "text/piece_tree.h"

namespace text {

struct TextCensus::Impl {
    struct Counted {
        qint64 start = 0;
        quint32 length = 0, units = 0, crs = 0, lfs = 0, pairs = 0;
        bool valid = true;
        detail::Piece piece() const {
            detail::Piece p;
            p.start = start;
            p.length = length;
            p.units = units;
            p.breaks = quint32(linebreak::breaks(crs, lfs, pairs));
            return p;
        }
    };
    qint64 size = 0;
    std::vector<qint64> starts;
    std::vector<std::vector<Counted>> parts;  // until finish
    std::vector<qint64> crs, lfs;             // of each part's bytes
    std::vector<Counted> pieces;              // after finish, in order
    Totals totals;
    bool finished = false;

    qint64 end(size_t k) const { return k + 1 < starts.size() ? starts[k + 1] : size; }

    static Counted tallied(const uchar* text, qint64 start, qint64 length) {
        const detail::Tally t = detail::tallySpan(text + start, length);
        Counted c;
        c.start = start;
        c.length = quint32(length);
        c.units = quint32(t.units);
        c.crs = quint32(t.crs);
        c.lfs = quint32(t.lfs);
        c.pairs = quint32(t.pairs);
        c.valid = t.valid;
        return c;
    }
    // Pieces of at most kMaxPiece over [from, to) of the text. No cut comes within four bytes
    // of `to`, so a character reaching past `to` (not yet read, or in the next part) cannot
    // hide one inside it.
    template <class Sink>
    static void cut(QByteArrayView text, qint64 from, qint64 to, Sink&& out) {
        detail::cutSpans(text, from, to, 4, out);
    }
    void add(const Counted& c) {
        totals.units += c.units;
        totals.crs += c.crs;
        totals.lfs += c.lfs;
        totals.pairs += c.pairs;
        totals.valid = totals.valid && c.valid;
    }
};

}  // namespace text
