// Replace All's step: replacements handed over in order, their new pieces built beside the
// tree as they come, and swapped in at once with nothing allocated after the last check.
#include "text/document.h"
#include "text/document_impl.h"
#include "base/allocation.h"
#include "base/parallel.h"
#include <algorithm>
#include <cstring>
#include <atomic>

namespace text {

constexpr qint64 kCopyGap = ReplaceBatch::kCopyGap;
// A run of new bytes long enough for two threads is counted on several threads.
constexpr qint64 kCountApart = 2 * base::bytesPerThread;
// A part of a batch, as the first of two passes over it finds it. A regular part (every
// replacement in order and needing no widening: nearly all) is only measured: its bytes
// follow from its edits and the old text, and the second pass writes them straight into
// their place in the append buffer. Any other part is filled then, into a buffer of its own
// (`bytes`, with its pieces, those of `bytes` marked `own`), and copied into its place.
struct PartFill {
    bool any = false;      // a replacement was taken
    bool regular = false;
    qint64 lo = 0, hi = 0;             // the old text [lo, hi) it replaces, widened
    qint64 firstPos = 0, lastEnd = 0;  // the requested start of its first, end of its last
    qint64 shift = 0;
    qint64 body = 0;  // its new bytes, the gap before it not counted
    QByteArray bytes;
    std::vector<detail::Piece> pieces;
    std::vector<bool> own;
    std::vector<ByteEdit> each;  // positions as if the part were alone
    // Placed: the gap before it begins at leadFrom (-1: it is the first), and its bytes
    // (the gap's copied ones first) at `at`; the pieces the second pass cut, in order.
    qint64 leadFrom = -1;
    qsizetype at = 0;
    std::vector<detail::Piece> placed;
};

// Pieces of the append buffer's bytes [from, to) at `bytes` (or of a part's own buffer, its
// starts then in it), cut at boundaries and counted.
template <class Sink>
void countedPieces(const char* bytes, qint64 from, qint64 to, Sink&& out) {
    detail::cutSpans(QByteArrayView(bytes, to), from, to, 0, [&](qint64 a, qint64 b) {
        detail::Piece p;
        p.added = true;
        p.start = a;
        p.length = quint32(b - a);
        const detail::Counts c = detail::countSpan(reinterpret_cast<const uchar*>(bytes) + a, b - a);
        p.units = quint32(c.units);
        p.breaks = quint32(c.breaks);
        out(p);
    });
}

// The old piece read last: a batch reads the old text in order, mostly from one piece.
struct OldText {
    const detail::PieceTree& d;
    qint64 start = -1, end = -1;
    detail::Piece piece;
    explicit OldText(const detail::PieceTree& tree) : d(tree) {}
    const detail::Piece& at(qint64 pos) {
        if (pos < start || pos >= end) {
            const detail::PieceTree::Found f = d.findByte(pos);
            piece = d.at(f.node).piece;
            start = f.bytesBefore;
            end = start + piece.length;
        }
        return piece;
    }
};

// The second pass over a part: its bytes written at their place in the append buffer, its
// pieces cut and counted. Parts are placed at once, each on a stretch of its own; a write
// past the stretch is refused and noted (the first pass measured wrong: never seen, but then
// nothing of another part is overwritten).
struct Placer {
    const detail::PieceTree& d;
    char* const base;  // the append buffer's bytes
    qint64 w, limit;   // the next byte's place, and the end of the stretch
    std::vector<detail::Piece>& out;
    qint64 runStart;
    bool overrun = false;
    OldText old{d};

    Placer(const detail::PieceTree& tree, char* bytes, qint64 at, qint64 end, std::vector<detail::Piece>& pieces)
        : d(tree), base(bytes), w(at), limit(end), out(pieces), runStart(at) {}

    void put(const void* bytes, qint64 n) {
        if (n > limit - w) {
            overrun = true;
            return;
        }
        if (n > 0) std::memcpy(base + w, bytes, size_t(n));
        w += n;
    }
    void copyOld(qint64 a, qint64 b) {
        while (a < b) {
            const detail::Piece& p = old.at(a);
            const qint64 m = std::min(b, old.end);
            put(d.data(p) + (a - old.start), m - a);
            a = m;
        }
    }
    void keepOld(qint64 a, qint64 b) {
        closeRun();
        while (a < b) {
            const detail::Piece p = old.at(a);
            const qint64 m = std::min(b, old.end);
            out.push_back(a == old.start && m == old.end ? p : d.slice(p, a - old.start, m - old.start));
            a = m;
        }
    }
    void closeRun() {
        countedPieces(base, runStart, w, [&](const detail::Piece& p) { out.push_back(p); });
        runStart = w;
    }
};

struct ReplaceBatch::State {
    Document* doc;
    Document::Impl& d;
    // Where new bytes and pieces go: the append buffer and the new tree, or for a part filled
    // apart, the part's buffer and list (the document is then only read).
    QByteArray& buf;
    PartFill* part = nullptr;
    // byteAt's cache for this batch's reads alone: parts read the old text at once.
    detail::PieceTree::ByteCache cache;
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
    OldText old{d};

    bool wantEach = false;
    std::vector<ByteEdit> each;
    qint64 shift = 0;  // bytes the edits so far add

    explicit State(Document& document, PartFill* fill = nullptr)
        : doc(&document),
          d(*document.d),
          buf(fill ? fill->bytes : document.d->added),
          part(fill),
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
        d.cached = {};
    }

    // Room for n more bytes in the append buffer, grown by half at a time (a large buffer
    // grows in place: realloc remaps it, and untouched room costs no memory).
    void reserveAdded(qint64 n) {
        QByteArray& a = buf;
        if (a.size() + n <= a.capacity()) return;
        const qint64 want = std::max<qint64>(a.size() + n, a.capacity() + a.capacity() / 2 + 4096);
        if (part) {
            a.reserve(qsizetype(want));
            return;
        }
        beforeLargeAllocation(want - a.capacity());
        a.reserve(qsizetype(want));
        // A batch fills it in order, so a fault every small page would be much of its time.
        if (want >= (qint64(4) << 20)) preferLargePages(a.data() + a.size(), a.capacity() - a.size());
        d.cached = {};  // byteAt's cached pointer may lie in the old block
        cache = {};
    }
    // The old text's [a, b) appended to the append buffer.
    void copyOld(qint64 a, qint64 b) {
        while (a < b) {
            const detail::Piece& p = old.at(a);
            const qint64 m = std::min(b, old.end);
            reserveAdded(m - a);
            buf.append(reinterpret_cast<const char*>(d.data(p)) + (a - old.start), qsizetype(m - a));
            a = m;
        }
    }
    // The old text's [a, b) as pieces of its own (both ends are boundaries).
    void keepOld(qint64 a, qint64 b) {
        while (a < b) {
            const detail::Piece p = old.at(a);
            const qint64 m = std::min(b, old.end);
            give(a == old.start && m == old.end ? p : d.slice(p, a - old.start, m - old.start), false);
            a = m;
        }
    }
    // The append buffer's bytes since runStart, in pieces. A long run (a replayed batch's
    // whole new text, say) is counted on several threads, as a load is; the pieces are the
    // same.
    void give(const detail::Piece& p, bool own) {
        if (!part) return out(p);
        part->pieces.push_back(p);
        part->own.push_back(own);
    }
    void closeRun() {
        const qsizetype n = buf.size();
        if (part) {
            countedPieces(buf.constData(), runStart, n, [&](const detail::Piece& p) { give(p, true); });
        } else if (n - runStart >= kCountApart) {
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
        d.widen(sp, cache);
        p.from = sp.from;
        p.to = sp.to;
    }

    void put(const Pending& p) { put(p.pos, p.end, p.from, p.to, p.text); }
    void put(qint64 pos, qint64 end, qint64 from, qint64 to, QByteArrayView text) {
        eager.any = false;
        if (lo < 0) {
            lo = cursor = from;
            runStart = buf.size();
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
        buf.append(text.data(), text.size());
        copyOld(end, to);
        cursor = to;
        if (wantEach) each.push_back({pos + shift, end - pos, text.size()});
        shift += text.size() - (end - pos);
    }

    // Whether [pos, end) -> utf8 needs no widening (the first test of Impl::widen, on the
    // old piece read last).
    bool plain(qint64 pos, qint64 end, QByteArrayView utf8) { return startsClean(pos, end, utf8) && cannotFollowCut(end); }
    // A cut at `at` of the old text, or between new bytes and the old text from `at` on,
    // falls at a boundary: no LF and no continuation byte follows it.
    bool cannotFollowCut(qint64 at) {
        if (at >= length) return true;
        const detail::Piece& p = old.at(at);
        const uchar c = d.data(p)[at - old.start];
        return c != '\n' && (c & 0xC0) != 0x80;
    }
    // The same at the start of [pos, end) -> utf8, on both sides of its new bytes' start; a
    // deletion's first new byte is the old one at its end, which then meets the old text
    // before it.
    bool startsClean(qint64 pos, qint64 end, QByteArrayView utf8) {
        return (utf8.isEmpty() ? cannotFollowCut(end) : utf8[0] != '\n' && (uchar(utf8[0]) & 0xC0) != 0x80) &&
               cannotFollowCut(pos);
    }
    // False, with nothing done, for a deletion after a gap to be kept.
    bool putEager(qint64 pos, qint64 end, QByteArrayView utf8) {
        const bool first = lo < 0;
        const bool keepGap = !first && pos - cursor >= kCopyGap;
        if (keepGap && utf8.isEmpty()) return false;
        const qint64 shiftBefore = shift, cursorBefore = cursor;
        const qsizetype gapMark = buf.size();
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
        const qsizetype mark = buf.size();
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
        p.text = QByteArray(buf.constData() + eager.mark, buf.size() - eager.mark);
        buf.resize(eager.gapCopied ? eager.gapMark : eager.mark);
        if (runStart > buf.size()) runStart = buf.size();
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

    // Everything taken put into pieces (a part's end, a commit's start).
    void settle() {
        settleOpen();
        if (held.any) put(held);
        held.any = false;
        if (lo >= 0) closeRun();
    }
    // A part's edits walked as add() would take them, measured, when the part is regular:
    // in order, and clean wherever a run of new bytes meets the old text; else false. Skips
    // what add() skips. A replacement inside a run (the gaps on both sides copied) is not
    // tested: the run is cut into pieces at boundaries of its own bytes, and the old text is
    // split only where a run meets it: the part's ends and the gaps kept as pieces. (One by
    // one, add() widens every replacement; the text and its counts are the same, the
    // pieces' cuts may differ.)
    bool walk(const Parts& parts, qsizetype k, Measure& m) {
        const std::unique_ptr<Source> src = parts.open(k);
        qint64 bytePos = 0, byteLength = 0;
        QByteArrayView utf8;
        while (src->next(bytePos, byteLength, utf8)) {
            const qint64 pos = std::clamp<qint64>(bytePos, 0, length);
            const qint64 end = std::clamp<qint64>(bytePos + byteLength, pos, length);
            if (pos == end && utf8.isEmpty()) continue;
            if (m.lastEnd >= 0 && pos < m.lastEnd) return false;
            const bool runStarts = m.lastEnd < 0 || pos - m.lastEnd >= kCopyGap;
            if (runStarts && (!startsClean(pos, end, utf8) || (m.lastEnd >= 0 && !cannotFollowCut(m.lastEnd))))
                return false;
            m.add(pos, end - pos, utf8.size());
        }
        return m.lastEnd < 0 || cannotFollowCut(m.lastEnd);  // where its last run ends
    }
    // Whether a part its reader measured with no kept gap (one run) is clean at its two ends.
    bool cleanEnds(const Parts& parts, qsizetype k, const Measure& m) {
        const std::unique_ptr<Source> src = parts.open(k);
        qint64 pos = 0, len = 0;
        QByteArrayView utf8;
        while (src->next(pos, len, utf8) && len == 0 && utf8.isEmpty()) {
        }
        return pos == m.firstPos && m.lastEnd <= length && startsClean(pos, std::min(pos + len, length), utf8) &&
               cannotFollowCut(m.lastEnd);
    }
    // The first pass over a part: measured when regular, else filled apart.
    void firstPass(const Parts& parts, qsizetype k, PartFill& f) {
        Measure walked;
        const Measure* m = parts.measured(k);
        bool regular;
        if (m && m->kept == 0) {
            regular = m->lastEnd < 0 || cleanEnds(parts, k, *m);
        } else {
            regular = walk(parts, k, walked);
            m = &walked;
        }
        if (regular) {
            if (m->lastEnd < 0) return;  // no edit in it
            f.any = f.regular = true;
            f.firstPos = f.lo = m->firstPos;
            f.hi = f.lastEnd = m->lastEnd;
            f.body = m->body;
            f.shift = m->shift;
            return;
        }
        f = PartFill{};
        State full(*doc, &f);
        const std::unique_ptr<Source> src = parts.open(k);
        full.addAll(*src);
        full.settle();
        f.any = full.lo >= 0;
        f.lo = full.lo;
        f.hi = full.cursor;
        f.lastEnd = full.lastEnd;
        f.shift = full.shift;
        f.body = f.bytes.size();
        f.each = std::move(full.each);
    }
    // The second: the part's bytes and pieces in place (f.at, f.leadFrom set). False when
    // they did not take exactly the room measured.
    bool secondPass(const Parts& parts, qsizetype k, PartFill& f, char* base) {
        const qint64 lead = f.leadFrom >= 0 && f.lo - f.leadFrom < kCopyGap ? f.lo - f.leadFrom : 0;
        const qint64 limit = f.at + lead + f.body;
        Placer pl{d, base, f.at, limit, f.placed};
        if (f.leadFrom >= 0) {
            if (lead == 0)
                pl.keepOld(f.leadFrom, f.lo);
            else
                pl.copyOld(f.leadFrom, f.lo);
        }
        bool asMeasured = true;
        if (f.regular) {
            const std::unique_ptr<Source> src = parts.open(k);
            qint64 pos = 0, len = 0, last = -1, entryStart = 0, moved = 0;
            QByteArrayView utf8;
            while (src->next(pos, len, utf8)) {
                const qint64 p0 = std::clamp<qint64>(pos, 0, length);
                const qint64 end = std::clamp<qint64>(pos + len, p0, length);
                if (p0 == end && utf8.isEmpty()) continue;
                if (last >= 0) {
                    if (p0 - last >= kCopyGap)
                        pl.keepOld(last, p0);
                    else
                        pl.copyOld(last, p0);
                }
                pl.put(utf8.data(), utf8.size());
                if (wantEach) {
                    if (last >= 0 && p0 - last < 8) {  // joined with the one before, as add() joins it
                        f.each.back().removedBytes = end - entryStart;
                        f.each.back().insertedBytes += p0 - last + utf8.size();
                    } else {
                        f.each.push_back({p0 + moved, end - p0, utf8.size()});
                        entryStart = p0;
                    }
                }
                if (last < 0 && p0 != f.lo) asMeasured = false;
                moved += utf8.size() - (end - p0);
                last = end;
            }
            asMeasured = asMeasured && last == f.hi && moved == f.shift;
        } else {
            pl.closeRun();
            const qint64 at = pl.w;
            pl.put(f.bytes.constData(), f.bytes.size());
            for (size_t j = 0; j < f.pieces.size(); ++j) {
                detail::Piece x = f.pieces[j];
                if (f.own[j]) x.start += at;
                f.placed.push_back(x);
            }
            pl.runStart = pl.w;
            f.bytes = QByteArray();
            f.pieces = {};
            f.own = {};
        }
        pl.closeRun();
        return asMeasured && !pl.overrun && pl.w == limit;
    }

    // Nothing taken yet: parts may be filled apart.
    bool fresh() const { return lo < 0 && lastEnd < 0 && !open.any && !held.any; }

    void add(qint64 bytePos, qint64 byteLength, QByteArrayView utf8);
    void addAll(Source& next);
    enum class Filled { Done, Stopped, NotClear };
    Filled addParts(const Parts& parts, const std::function<bool(qint64)>& follow);
    bool oneByOne(const Parts& parts, const std::function<bool(qint64)>& follow);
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
    QByteArray& a = b.buf;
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
            __builtin_prefetch(b.d.data(b.old.piece) + (p0 - b.old.start) + 1024);
            const qsizetype gapMark = used, mark = used + qsizetype(p0 - b.cursor);
            const qint64 cursorBefore = b.cursor;
            for (qint64 at = b.cursor; at < p0;) {
                const detail::Piece& piece = b.old.at(at);
                const qint64 m = std::min(p0, b.old.end);
                std::memcpy(w, b.d.data(piece) + (at - b.old.start), size_t(m - at));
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

bool ReplaceBatch::addParts(const Parts& parts, const std::function<bool(qint64)>& follow) {
    if (s->spent) return false;
    State::Filled filled = State::Filled::Stopped;
    // A start again does not take the progress back: it waits where it was.
    qint64 shown = 0;
    const std::function<bool(qint64)> steady = [&](qint64 done) {
        shown = std::max(shown, done);
        return !follow || follow(shown);
    };
    s->guarded([&] {
        filled = s->addParts(parts, steady);
        if (filled == State::Filled::NotClear) {
            // Rare (a part that does not begin clear of the one before): everything again,
            // one edit at a time.
            s->rollBack();
            Document& doc = *s->doc;
            s = std::make_unique<State>(doc);
            filled = s->oneByOne(parts, steady) ? State::Filled::Done : State::Filled::Stopped;
        }
    });
    if (filled != State::Filled::Done) {
        s->rollBack();
        s->spent = true;
    }
    return filled == State::Filled::Done;
}

bool ReplaceBatch::State::oneByOne(const Parts& parts, const std::function<bool(qint64)>& follow) {
    qint64 done = 0;
    for (qsizetype k = 0; k < parts.count(); ++k) {
        const std::unique_ptr<Source> src = parts.open(k);
        addAll(*src);
        done += parts.edits(k);
        if (follow && !follow(done)) return false;
    }
    return true;
}

ReplaceBatch::State::Filled ReplaceBatch::State::addParts(const Parts& parts,
                                                          const std::function<bool(qint64)>& follow) {
    const qsizetype n = parts.count();
    const int threads = base::threadsFor(n);
    if (!fresh() || threads < 2) return oneByOne(parts, follow) ? Filled::Done : Filled::Stopped;
    std::vector<PartFill> fills(static_cast<size_t>(n));
    // Progress: each pass is half of every part's edits; editsBefore[k], those of parts < k.
    std::vector<qint64> editsBefore(static_cast<size_t>(n) + 1, 0);
    for (qsizetype k = 0; k < n; ++k) editsBefore[size_t(k) + 1] = editsBefore[size_t(k)] + parts.edits(k);
    const qint64 all = editsBefore.back();
    const auto following = [&](qint64 before) {
        return [&, before](qsizetype k) { return !follow || follow((before + editsBefore[size_t(k)]) / 2); };
    };
    if (!base::parallelFor(
            n, threads,
            [&](qsizetype k) {
                State st(*doc, &fills[size_t(k)]);
                st.firstPass(parts, k, fills[size_t(k)]);
                return true;
            },
            following(0), 100))
        return Filled::Stopped;

    // Each part clear of the one before, else none is put in; each part's place.
    qint64 end = lastEnd, prevHi = -1;
    qint64 at = buf.size();
    for (PartFill& f : fills) {
        if (!f.any) continue;
        if (end >= 0 && f.firstPos - end < 8) return Filled::NotClear;
        f.leadFrom = prevHi;
        f.at = at;
        at += (prevHi >= 0 && f.lo - prevHi < kCopyGap ? f.lo - prevHi : 0) + f.body;
        end = f.lastEnd;
        prevHi = f.hi;
    }
    if (prevHi < 0) return Filled::Done;  // nothing taken
    reserveAdded(at - buf.size());
    buf.resize(qsizetype(at));
    char* const base = buf.data();
    std::atomic<bool> exact{true};
    if (!base::parallelFor(
            n, threads,
            [&](qsizetype k) {
                PartFill& f = fills[size_t(k)];
                if (f.any && !secondPass(parts, k, f, base)) exact = false;
                return true;
            },
            following(all), 100))
        return Filled::Stopped;
    if (!exact) return Filled::NotClear;

    // In order: the pieces into the tree, the state as if every edit had come one by one.
    for (PartFill& f : fills) {
        if (!f.any) continue;
        if (lo < 0) lo = f.lo;
        for (const detail::Piece& p : f.placed) out(p);
        cursor = f.hi;
        lastEnd = f.lastEnd;
        if (wantEach)
            for (ByteEdit e : f.each) {
                e.bytePos += shift;
                each.push_back(e);
            }
        shift += f.shift;
        f = PartFill{};
    }
    runStart = buf.size();
    eager.any = false;
    return Filled::Done;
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
    if (b.lastEnd < 0 && b.part) b.part->firstPos = pos;
    const bool near = b.lastEnd >= 0 && pos - b.lastEnd < 8;
    const bool eagerLast = b.eager.any && !b.open.any && !b.held.any;
    if (near && eagerLast && b.plain(pos, end, utf8)) {
        // Joined as the open one would be: the old bytes between, then the new ones.
        const qint64 gapBytes = pos - b.lastEnd;
        b.copyOld(b.lastEnd, pos);
        b.reserveAdded(utf8.size());
        b.buf.append(utf8.data(), utf8.size());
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
    b.settle();
    if (b.lo < 0) return;  // nothing to replace: the batch stays empty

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
