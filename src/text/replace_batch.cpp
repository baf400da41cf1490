// Replace All's step: replacements handed over in order, their new pieces built beside the
// tree as they come, and swapped in at once with nothing allocated after the last check.
#include "text/document.h"
#include "text/document_impl.h"
#include "base/allocation.h"

namespace text {

// A gap between replacements shorter than this is copied into the append buffer with them;
// a longer one stays pieces of the old text. Keeping a gap costs a node for it and one for
// the replacement after it (2 x 56 bytes); copying costs its bytes. Measured on 1.15 M
// matches in 100 MB (the whole command): every gap kept 0.80-0.90 s and 2.23 bytes a byte,
// under 112 copied 0.63-0.79 s and 1.78, under 1024 copied 0.63 s and 2.05.
constexpr qint64 kCopyGap = 112;

struct ReplaceBatch::State {
    Document* doc;
    Document::Impl& d;
    // What dropping the batch goes back to.
    const qsizetype addedBefore;
    const size_t nodesBefore;
    size_t freeTaken = 0;
    bool spent = false;

    // A replacement not yet put into pieces: the requested range and its text, and the
    // range widened so that no new piece boundary cuts a character or a CR LF.
    struct Pending {
        bool any = false;
        qint64 pos = 0, end = 0, from = 0, to = 0;
        QByteArray text;
    };
    Pending open;  // may still take in a neighbour a few bytes on
    Pending held;  // widened; waits for the next to be widened (their widenings may meet)

    detail::PieceTree::Builder out;
    qint64 lo = -1;  // the old text's [lo, cursor) is in pieces already
    qint64 cursor = -1;
    qsizetype runStart = 0;  // the append buffer's bytes from here are not in pieces yet
    // The old piece read last (gaps and widenings go through the old text in order).
    qint64 oldStart = -1, oldEnd = -1;
    detail::Piece oldPiece;

    bool wantEach = false;
    std::vector<ByteEdit> each;
    qint64 shift = 0;  // bytes the edits so far add

    explicit State(Document& document)
        : doc(&document), d(*document.d), addedBefore(d.added.size()), nodesBefore(d.nodes.size()), out{d, {}} {
        out.freeTaken = &freeTaken;
        for (const EditListener* l : d.listeners) wantEach = wantEach || l->wantsEachEdit();
    }

    void rollBack() {
        d.added.resize(addedBefore);
        d.nodes.resize(nodesBefore);  // the free slots taken are free still
        d.cachedStart = d.cachedEnd = -1;
    }

    // Room for n more bytes in the append buffer, grown by half at a time (a large buffer
    // grows in place: realloc remaps it, and untouched room costs no memory).
    void reserveAdded(qint64 n) {
        QByteArray& a = d.added;
        if (a.size() + n <= a.capacity()) return;
        const qint64 want = std::max<qint64>(a.size() + n, a.capacity() + a.capacity() / 2 + 4096);
        beforeLargeAllocation(want - a.capacity());
        a.reserve(qsizetype(want));
        d.cachedStart = d.cachedEnd = -1;  // byteAt's cached pointer may lie in the old block
    }
    const detail::Piece& oldAt(qint64 pos) {
        if (pos < oldStart || pos >= oldEnd) {
            const detail::PieceTree::Found f = d.findByte(pos);
            oldPiece = d.at(f.node).piece;
            oldStart = f.bytesBefore;
            oldEnd = oldStart + oldPiece.length;
        }
        return oldPiece;
    }
    // The old text's [a, b) appended to the append buffer.
    void copyOld(qint64 a, qint64 b) {
        while (a < b) {
            const detail::Piece& p = oldAt(a);
            const qint64 m = std::min(b, oldEnd);
            reserveAdded(m - a);
            d.added.append(reinterpret_cast<const char*>(d.data(p)) + (a - oldStart), qsizetype(m - a));
            a = m;
        }
    }
    // The old text's [a, b) as pieces of its own (both ends are boundaries).
    void keepOld(qint64 a, qint64 b) {
        while (a < b) {
            const detail::Piece p = oldAt(a);
            const qint64 m = std::min(b, oldEnd);
            out(a == oldStart && m == oldEnd ? p : d.slice(p, a - oldStart, m - oldStart));
            a = m;
        }
    }
    // The append buffer's bytes since runStart, in pieces.
    void closeRun() {
        const qsizetype n = d.added.size();
        if (n > runStart) d.appendPieces(runStart, n - runStart, out);
        runStart = n;
    }

    detail::PieceTree::Span span(const Pending& p) const {
        detail::PieceTree::Span sp;
        sp.pos = p.pos;
        sp.end = p.end;
        sp.utf8 = p.text;
        return sp;
    }
    void widen(Pending& p) {
        detail::PieceTree::Span sp = span(p);
        d.widen(sp);
        p.from = sp.from;
        p.to = sp.to;
    }

    void put(const Pending& p) {
        if (lo < 0) {
            lo = cursor = p.from;
            runStart = d.added.size();
        }
        const qint64 gap = p.from - cursor;
        if (gap >= kCopyGap) {
            closeRun();
            keepOld(cursor, p.from);
        } else {
            copyOld(cursor, p.from);
        }
        copyOld(p.from, p.pos);
        reserveAdded(p.text.size());
        d.added.append(p.text);
        copyOld(p.end, p.to);
        cursor = p.to;
        if (wantEach) each.push_back({p.pos + shift, p.end - p.pos, p.text.size()});
        shift += p.text.size() - (p.end - p.pos);
    }

    // The open replacement widened; it joins the held one when their widenings meet (a
    // pathological run of cut characters), else the held one goes into pieces.
    void settleOpen() {
        if (!open.any) return;
        widen(open);
        if (held.any && open.from < held.to) {
            held.text += d.bytes(held.end, open.pos - held.end);
            held.text += open.text;
            held.end = open.end;
            widen(held);
        } else {
            if (held.any) put(held);
            std::swap(held, open);
        }
        open.any = false;
    }

    void add(qint64 bytePos, qint64 byteLength, QByteArrayView utf8);
    void commit();
};

ReplaceBatch::ReplaceBatch(Document& doc) : s(std::make_unique<State>(doc)) {}

ReplaceBatch::~ReplaceBatch() {
    if (!s->spent) s->rollBack();
}

void ReplaceBatch::add(qint64 bytePos, qint64 byteLength, QByteArrayView utf8) {
    if (s->spent) return;
    try {
        s->add(bytePos, byteLength, utf8);
    } catch (...) {
        s->rollBack();
        s->spent = true;
        throw;
    }
}

void ReplaceBatch::commit() {
    if (s->spent) return;
    try {
        s->commit();
    } catch (...) {
        s->rollBack();
        s->spent = true;
        throw;
    }
}

void ReplaceBatch::State::add(qint64 bytePos, qint64 byteLength, QByteArrayView utf8) {
    State& b = *this;
    const qint64 n = b.d.length();
    const qint64 pos = std::clamp<qint64>(bytePos, 0, n);
    const qint64 end = std::clamp<qint64>(bytePos + byteLength, pos, n);
    if (pos == end && utf8.isEmpty()) return;
    if (b.open.any && pos < b.open.end) return;  // overlapping: not ours to guess
    // Neighbours closer than a few characters are joined, so that every replacement's
    // widening reads only the document's own bytes beside it.
    if (b.open.any && pos - b.open.end < 8) {
        b.open.text += b.d.bytes(b.open.end, pos - b.open.end);
        b.open.text += utf8;
        b.open.end = end;
        return;
    }
    b.settleOpen();
    b.open.any = true;
    b.open.pos = pos;
    b.open.end = end;
    b.open.text.resize(0);
    b.open.text += utf8;
}

void ReplaceBatch::State::commit() {
    State& b = *this;
    Document::Impl& d = b.d;
    b.settleOpen();
    if (b.held.any) b.put(b.held);
    b.held.any = false;
    if (b.lo < 0) return;  // nothing to replace: the batch stays empty
    b.closeRun();

    // Everything that can fail comes first: the changed stretch's counts, room in the lists
    // the swap fills, spare nodes for the two pieces the splits may cut.
    const qint64 lo = b.lo, hi = b.cursor;
    const detail::EditMeter meter(d, lo, hi - lo);
    const std::vector<EditListener*> listeners = d.listeners;
    const int fresh = b.out.finish();
    const size_t oldPieces = d.piecesIn(d.root, 0, lo, hi);
    std::vector<detail::Piece> removed;
    removed.reserve(oldPieces);
    const size_t freeLeft = d.freeNodes.size() - b.freeTaken;
    const size_t spare = freeLeft >= 2 ? 0 : 2 - freeLeft;
    d.freeNodes.reserve(std::max(d.freeNodes.size(), freeLeft + spare + oldPieces));
    for (size_t k = 0; k < spare; ++k) d.nodes.emplace_back();

    // From here on nothing allocates.
    b.spent = true;
    d.freeNodes.resize(freeLeft);
    for (size_t k = 0; k < spare; ++k) d.freeNodes.push_back(int(d.nodes.size() - 1 - k));
    int left, mid, right;
    d.split(d.root, hi, mid, right);
    d.split(mid, lo, left, mid);
    d.collect(mid, removed);
    d.root = d.merge(d.merge(left, fresh), right);
    Document::Impl::Step& st = d.step;
    st.pos = lo;
    st.insertedBytes = b.out.bytes;
    st.removedBytes = hi - lo;
    st.removed = std::move(removed);
    st.typing = false;
    d.hasStep = true;

    const Edit e = meter.done(d, b.out.bytes);
    for (EditListener* l : listeners) l->editedMany(*doc, e, b.each);
}

}  // namespace text
