// Replace All's step: replacements handed over in order, their new pieces built beside the
// tree as they come, and swapped in at once with nothing allocated after the last check.
#include "text/document.h"
#include "text/document_impl.h"
#include "base/allocation.h"
#include <algorithm>
#include <cstring>

namespace text {

// A gap between replacements shorter than this is copied into the append buffer with them;
// a longer one stays pieces of the old text. Keeping a gap costs a node for it and one for
// the replacement after it (2 x 56 bytes); copying costs its bytes. Measured on 1.15 M
// matches in 100 MB (the whole command): every gap kept 0.80-0.90 s and 2.23 bytes a byte,
// under 112 copied 0.63-0.79 s and 1.78, under 1024 copied 0.63 s and 2.05.
constexpr qint64 kCopyGap = 112;
// A run of new bytes this long is counted on several threads.
constexpr qint64 kCountApart = qint64(32) << 20;

struct ReplaceBatch::State {
    Document* doc;
    Document::Impl& d;
    // What dropping the batch goes back to.
    const qsizetype addedBefore;
    const size_t nodesBefore;
    const qint64 length;  // of the document, which does not change until commit
    size_t freeTaken = 0;
    bool spent = false;
    qint64 lastEnd = -1;  // the requested end of the last replacement taken

    // A replacement not yet put into pieces: the requested range and its text, and the
    // range widened so that no new piece boundary cuts a character or a CR LF.
    struct Pending {
        bool any = false;
        qint64 pos = 0, end = 0, from = 0, to = 0;
        QByteArray text;
    };
    Pending open;  // may still take in a neighbour a few bytes on
    Pending held;  // widened; waits for the next to be widened (their widenings may meet)
    // Most replacements need no widening and no neighbour's: they go into the append
    // buffer as they come, with no copy of their own (a Replace All of 1.3 M matches spent
    // half its time on the copies). The last such one can still be taken back out into
    // `held` when a neighbour turns out to need it.
    // Taken back, the gap before it goes back too when it was copied: a neighbour's widening
    // may reach into it (one that begins with an LF after a deletion at a CR, say). A kept
    // gap is kept only before new bytes, whose first byte no widening crosses.
    struct Eager {
        bool any = false, first = false;  // first: no replacement went before it
        qint64 pos = 0, end = 0, shiftBefore = 0;
        qsizetype mark = 0;  // its new bytes start here in the append buffer
        bool gapCopied = false;
        qint64 cursorBefore = 0;  // where the gap before it began
        qsizetype gapMark = 0;    // and where its copy began in the append buffer
    };
    Eager eager;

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
        : doc(&document),
          d(*document.d),
          addedBefore(d.added.size()),
          nodesBefore(d.nodes.size()),
          length(d.length()),
          out{d, {}} {
        out.freeTaken = &freeTaken;
        for (const EditListener* l : d.listeners) wantEach = wantEach || l->wantsEachEdit();
    }

    // Runs one step of the batch; a step that throws leaves the document as it was before
    // the batch, and the batch spent.
    template <class Step>
    void guarded(Step step) {
        try {
            step();
        } catch (...) {
            rollBack();
            spent = true;
            throw;
        }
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
        // A batch fills it in order: a fault a 4 KB page was a fifth of a replayed one's time.
        if (want >= (qint64(4) << 20)) preferLargePages(a.data() + a.size(), a.capacity() - a.size());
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
    // The append buffer's bytes since runStart, in pieces. A long run (a replayed batch's
    // whole new text, say: 8 ms for 50 MB on one core) is counted on several threads, as a
    // load is; the pieces are the same.
    void closeRun() {
        const qsizetype n = d.added.size();
        if (n - runStart >= kCountApart) {
            std::vector<detail::Piece> pieces;
            pieces.reserve(size_t((n - runStart) / detail::kMaxPiece * 2 + 2));
            d.cutPieces(true, 0, runStart, n - runStart, [&](const detail::Piece& p) { pieces.push_back(p); });
            d.countAll(pieces, n - runStart);
            for (const detail::Piece& p : pieces) out(p);
        } else if (n > runStart) {
            d.appendPieces(runStart, n - runStart, out);
        }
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

    void put(const Pending& p) { put(p.pos, p.end, p.from, p.to, p.text); }
    void put(qint64 pos, qint64 end, qint64 from, qint64 to, QByteArrayView text) {
        eager.any = false;
        if (lo < 0) {
            lo = cursor = from;
            runStart = d.added.size();
        }
        const qint64 gap = from - cursor;
        if (gap >= kCopyGap) {
            closeRun();
            keepOld(cursor, from);
        } else {
            copyOld(cursor, from);
        }
        copyOld(from, pos);
        reserveAdded(text.size());
        d.added.append(text.data(), text.size());
        copyOld(end, to);
        cursor = to;
        if (wantEach) each.push_back({pos + shift, end - pos, text.size()});
        shift += text.size() - (end - pos);
    }

    // Whether [pos, end) -> utf8 needs no widening (the first test of Impl::widen, on the
    // old piece read last).
    bool plain(qint64 pos, qint64 end, QByteArrayView utf8) {
        auto cannotFollowCut = [&](qint64 at) {
            if (at >= length) return true;
            const detail::Piece& p = oldAt(at);
            const uchar c = d.data(p)[at - oldStart];
            return c != '\n' && (c & 0xC0) != 0x80;
        };
        return (utf8.isEmpty() || (utf8[0] != '\n' && (uchar(utf8[0]) & 0xC0) != 0x80)) && cannotFollowCut(pos) &&
               cannotFollowCut(end);
    }
    // False, with nothing done, for a deletion after a gap to be kept.
    bool putEager(qint64 pos, qint64 end, QByteArrayView utf8) {
        const bool first = lo < 0;
        const bool keepGap = !first && pos - cursor >= kCopyGap;
        if (keepGap && utf8.isEmpty()) return false;
        const qint64 shiftBefore = shift, cursorBefore = cursor;
        const qsizetype gapMark = d.added.size();
        // The gap before it, then its bytes (put() copies the gap first).
        if (!first) {
            if (keepGap) {
                closeRun();
                keepOld(cursor, pos);
            } else {
                copyOld(cursor, pos);
            }
            cursor = pos;
        }
        const qsizetype mark = d.added.size();
        put(pos, end, pos, end, utf8);
        eager = {true, first, pos, end, shiftBefore, mark, !first && !keepGap, cursorBefore, gapMark};
        return true;
    }
    // The eager one taken back out into `held`, as if it had waited there.
    void unEager() {
        Pending& p = held;
        p.any = true;
        p.pos = p.from = eager.pos;
        p.end = p.to = eager.end;
        p.text = QByteArray(d.added.constData() + eager.mark, d.added.size() - eager.mark);
        d.added.resize(eager.gapCopied ? eager.gapMark : eager.mark);
        if (runStart > d.added.size()) runStart = d.added.size();
        shift = eager.shiftBefore;
        if (wantEach) each.pop_back();
        cursor = eager.gapCopied ? eager.cursorBefore : eager.pos;
        if (eager.first) lo = cursor = -1;
        eager.any = false;
    }

    // The open replacement widened; it joins the held one when their widenings meet (a
    // pathological run of cut characters), else the held one goes into pieces.
    void settleOpen() {
        if (!open.any) return;
        widen(open);
        if (!held.any && eager.any && open.from < eager.end) unEager();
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
    void addAll(Source& next);
    void commit();
};

ReplaceBatch::ReplaceBatch(Document& doc) : s(std::make_unique<State>(doc)) {}

ReplaceBatch::~ReplaceBatch() {
    if (!s->spent) s->rollBack();
}

void ReplaceBatch::add(qint64 bytePos, qint64 byteLength, QByteArrayView utf8) {
    if (s->spent) return;
    s->guarded([&] { s->add(bytePos, byteLength, utf8); });
}

void ReplaceBatch::reserve(qint64 bytes) {
    if (s->spent || bytes <= 0) return;
    s->guarded([&] { s->reserveAdded(bytes); });
}

void ReplaceBatch::addAll(Source& next) {
    if (s->spent) return;
    s->guarded([&] { s->addAll(next); });
}

void ReplaceBatch::State::addAll(Source& next) {
    State& b = *this;
    QByteArray& a = b.d.added;
    // The append buffer is written through a pointer between its size (what is in it) and
    // an end sized ahead; it is cut back to what is in it before anything else reads it.
    qsizetype used = a.size();
    char* w = nullptr;
    const char* wEnd = nullptr;
    auto sync = [&] {
        if (w) a.resize(used);
        w = nullptr;
        wEnd = nullptr;
    };
    auto room = [&](qint64 n) {
        if (w && w + n <= wEnd) return;
        sync();
        used = a.size();  // add() may have appended since
        b.reserveAdded(std::max<qint64>(n, qint64(1) << 16));
        a.resize(a.capacity());
        w = a.data() + used;
        wEnd = a.constData() + a.size();
    };
    qint64 pos = 0, length = 0;
    QByteArrayView utf8;
    while (next.next(pos, length, utf8)) {
        const qint64 p0 = std::clamp<qint64>(pos, 0, b.length);
        const qint64 end = std::clamp<qint64>(pos + length, p0, b.length);
        // The case add() takes straight in, after one before it: far from it, with no
        // widening and no gap kept as pieces.
        if (b.eager.any && !b.open.any && !b.held.any && p0 - b.lastEnd >= 8 && p0 - b.cursor < kCopyGap &&
            (p0 < end || !utf8.isEmpty()) && b.plain(p0, end, utf8)) {
            room(p0 - b.cursor + utf8.size());
            // The old text is read once, in order, a few bytes an edit: asked for ahead.
            __builtin_prefetch(b.d.data(b.oldPiece) + (p0 - b.oldStart) + 1024);
            const qsizetype gapMark = used, mark = used + qsizetype(p0 - b.cursor);
            const qint64 cursorBefore = b.cursor;
            for (qint64 at = b.cursor; at < p0;) {
                const detail::Piece& piece = b.oldAt(at);
                const qint64 m = std::min(p0, b.oldEnd);
                std::memcpy(w, b.d.data(piece) + (at - b.oldStart), size_t(m - at));
                w += m - at;
                at = m;
            }
            if (!utf8.isEmpty()) std::memcpy(w, utf8.data(), size_t(utf8.size()));
            w += utf8.size();
            used = qsizetype(w - a.constData());
            if (b.wantEach) b.each.push_back({p0 + b.shift, end - p0, utf8.size()});
            b.eager = {true, false, p0, end, b.shift, mark, true, cursorBefore, gapMark};
            b.shift += utf8.size() - (end - p0);
            b.cursor = b.lastEnd = end;
            continue;
        }
        sync();
        b.add(pos, length, utf8);
    }
    sync();
}

void ReplaceBatch::commit() {
    if (s->spent) return;
    s->guarded([&] { s->commit(); });
}

void ReplaceBatch::State::add(qint64 bytePos, qint64 byteLength, QByteArrayView utf8) {
    State& b = *this;
    const qint64 n = b.length;
    const qint64 pos = std::clamp<qint64>(bytePos, 0, n);
    const qint64 end = std::clamp<qint64>(bytePos + byteLength, pos, n);
    if (pos == end && utf8.isEmpty()) return;
    if (b.lastEnd >= 0 && pos < b.lastEnd) return;  // overlapping: not ours to guess
    // Neighbours closer than a few characters are joined, so that every replacement's
    // widening reads only the document's own bytes beside it.
    const bool near = b.lastEnd >= 0 && pos - b.lastEnd < 8;
    const bool eagerLast = b.eager.any && !b.open.any && !b.held.any;
    if (near && eagerLast && b.plain(pos, end, utf8)) {
        // Joined as the open one would be: the old bytes between, then the new ones.
        const qint64 gapBytes = pos - b.lastEnd;
        b.copyOld(b.lastEnd, pos);
        b.reserveAdded(utf8.size());
        b.d.added.append(utf8.data(), utf8.size());
        if (b.wantEach) {
            b.each.back().removedBytes = end - b.eager.pos;
            b.each.back().insertedBytes += gapBytes + utf8.size();
        }
        b.shift += utf8.size() - (end - pos);
        b.cursor = b.eager.end = b.lastEnd = end;
        return;
    }
    if (near && eagerLast) {
        b.unEager();
        std::swap(b.open, b.held);  // it was the open one
        b.open.text += b.d.bytes(b.open.end, pos - b.open.end);
        b.open.text += utf8;
        b.open.end = b.lastEnd = end;
        return;
    }
    if (near && b.open.any) {
        b.open.text += b.d.bytes(b.open.end, pos - b.open.end);
        b.open.text += utf8;
        b.open.end = b.lastEnd = end;
        return;
    }
    b.lastEnd = end;
    if (b.plain(pos, end, utf8)) {
        // Nothing before it can reach it: the pending ones go first, then it.
        b.settleOpen();
        if (b.held.any) b.put(b.held);
        b.held.any = false;
        if (b.putEager(pos, end, utf8)) return;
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
