#pragma once
// Inside the document model, shared by its parts (piece_tree.cpp, census.cpp,
// replace_batch.cpp, document.cpp); no file outside src/text/ includes it. The pieces, how a
// span of bytes is counted, the one place text is cut into pieces, and the treap (random
// priorities, split and merge) whose nodes sum bytes, UTF-16 units and line breaks.
//
// One invariant makes every summary a plain sum: no piece boundary falls inside a valid
// UTF-8 sequence or between the CR and the LF of a CR LF. An edit whose ends would create
// such a boundary takes the few bytes of the cut character (at most 3 each side) into its
// own new piece (widen), so a piece's counts never depend on its neighbours.
//
// Units: bytes; a piece's counts are UTF-16 units and line breaks as document.h counts them.
// Positions are 0-based byte offsets, in the text unless said to be in a piece or a buffer.
//
// Failure: only growth fails (nodes, the free list, the append buffer, the lists a call
// fills), with std::bad_alloc; each editing call below says what it leaves. Counting,
// reading and cutting allocate nothing and never fail.
//
// The functions a keystroke, a conversion or a load runs many times are defined here, so
// that each part's calls are inlined as they were when the parts were one file.
#include "text/linebreak.h"
#include "text/utf8.h"
#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace text::detail {

// No piece is longer than this: a scan inside one piece (a conversion, a line start) then
// reads at most 16 KB. Longer pieces made every conversion slower for little memory saved.
constexpr qint64 kMaxPiece = 16 * 1024;

struct Counts {
    qint64 units = 0, breaks = 0;
};

// What one pass over a span finds: its UTF-16 units and line breaks, and for a file's reader
// its CRs, LFs, CR LF pairs and whether every byte is part of a valid sequence.
struct Tally {
    qint64 units = 0, crs = 0, lfs = 0, pairs = 0;
    bool valid = true;
    qint64 breaks() const { return linebreak::breaks(crs, lfs, pairs); }
};

// A span read on its own (a CR at its end is a break, a sequence cut short by its end is
// invalid). SIMD where the build has SSE2; in census.cpp.
Tally tallySpan(const uchar* p, qint64 n);

// UTF-16 units and line breaks of a span read on its own (a CR at its end is a break).
inline Counts countSpan(const uchar* p, qint64 n) {
    const Tally t = tallySpan(p, n);
    return {t.units, t.breaks()};
}

// Where a cut into chunks of at most kMaxPiece may fall at or before `pos` (> 0): not inside
// a character, not inside a CR LF.
qint64 cutBefore(QByteArrayView b, qint64 pos);

// Where text is cut into pieces, the one place: [from, to) of `text` in spans of at most
// kMaxPiece, each cut at a boundary of the invariant, none within `margin` bytes of `to`
// (a counter reading a part whose next bytes it cannot see keeps 4: a character reaching
// past `to` cannot then hide a cut inside it). out(from, to) for each span, in order.
template <class Sink>
inline void cutSpans(QByteArrayView text, qint64 from, qint64 to, qint64 margin, Sink&& out) {
    const QByteArrayView span = text.sliced(qsizetype(from), qsizetype(to - from));
    for (qint64 f = from; f < to;) {
        qint64 t = std::min(to, f + kMaxPiece);
        if (t < to) t = f + cutBefore(span.sliced(qsizetype(f - from)), std::min(t, to - margin) - f);
        out(f, t);
        f = t;
    }
}

struct Piece {
    qint64 start = 0;  // in its buffer
    quint32 length = 0, units = 0, breaks = 0;
    bool added = false;  // the append buffer, else the loaded bytes
    quint16 taken = 0;   // 0: `added` says which; k: taken[k - 1], a buffer handed over whole
};

qint64 totalBytes(const std::vector<Piece>& ps);

// The buffers and the treap of pieces over them.
struct PieceTree {
    struct Node {
        Piece piece;
        int left = -1, right = -1;
        qint64 bytes = 0, units = 0, breaks = 0;  // sums over the subtree
    };

    QByteArray original, added;
    std::vector<QByteArray> taken;  // replaceWhole's buffers; an empty one is free
    std::deque<Node> nodes;         // stable references while growing
    std::vector<int> freeNodes;
    int root = -1;

    const uchar* data(const Piece& p) const {
        const QByteArray& b = p.taken ? taken[p.taken - 1] : p.added ? added : original;
        return reinterpret_cast<const uchar*>(b.constData()) + p.start;
    }
    QByteArrayView view(const Piece& p) const {
        return QByteArrayView(reinterpret_cast<const char*>(data(p)), p.length);
    }

    // A node's treap priority, a hash of its slot: random with respect to the text, and
    // no field to store (a node is 56 bytes instead of 64; 2 M pieces after a large Replace
    // All save 16 MB).
    static quint32 priority(int i) {
        quint64 x = quint64(quint32(i)) * 0x9E3779B97F4A7C15ULL;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ULL;
        return quint32(x >> 32);
    }
    int newNode(const Piece& p) {
        size_t taken = 0;
        const int i = batchNode(p, taken);
        if (taken) freeNodes.pop_back();
        return i;
    }
    // A node for a batch: a free slot left in freeNodes, or a new one at the end of nodes,
    // so that dropping the batch needs no allocation.
    int batchNode(const Piece& p, size_t& freeTaken) {
        int i;
        if (freeTaken < freeNodes.size()) {
            i = freeNodes[freeNodes.size() - 1 - freeTaken];
            ++freeTaken;
            nodes[size_t(i)] = Node{};
        } else {
            nodes.emplace_back();
            i = int(nodes.size() - 1);
        }
        Node& n = nodes[size_t(i)];
        n.piece = p;
        update(i);
        return i;
    }
    // Pieces of the tree that hold bytes of [from, to).
    size_t piecesIn(int t, qint64 base, qint64 from, qint64 to) const;
    Node& at(int i) { return nodes[size_t(i)]; }
    const Node& at(int i) const { return nodes[size_t(i)]; }
    qint64 bytesOf(int i) const { return i < 0 ? 0 : at(i).bytes; }
    qint64 unitsOf(int i) const { return i < 0 ? 0 : at(i).units; }
    qint64 breaksOf(int i) const { return i < 0 ? 0 : at(i).breaks; }
    void update(int i) {
        Node& n = at(i);
        n.bytes = bytesOf(n.left) + n.piece.length + bytesOf(n.right);
        n.units = unitsOf(n.left) + n.piece.units + unitsOf(n.right);
        n.breaks = breaksOf(n.left) + n.piece.breaks + breaksOf(n.right);
    }

    int merge(int a, int b);

    // A piece of the same buffer covering [from, to) of `p`, counted afresh. Both ends are
    // character and line-break boundaries of the text (the invariant above).
    Piece slice(const Piece& p, qint64 from, qint64 to) const;

    bool cleanCut(const Piece& p, qint64 at) const {
        if (at <= 0 || at >= qint64(p.length)) return true;
        const uchar* b = data(p);
        return !linebreak::isPair(b[at - 1], b[at]) && utf8::isCharacterBoundary(view(p), qsizetype(at));
    }

    // Splits the tree into the first `pos` bytes and the rest; a piece across `pos` is cut.
    void split(int t, qint64 pos, int& l, int& r);

    // The pieces of tree t in order into `out`, their nodes freed.
    void collect(int t, std::vector<Piece>& out);

    // A treap of pieces given in order, in linear time: a Cartesian tree over random
    // priorities built on a stack, its sums filled in at the end.
    struct Builder {
        PieceTree& d;
        std::vector<int> stack;
        qint64 bytes = 0;
        // A batch takes free slots without giving them up (it may still be dropped): the
        // count of those taken from the back of freeNodes.
        size_t* freeTaken = nullptr;
        void operator()(const Piece& p) {
            if (p.length == 0) return;
            bytes += p.length;
            const int x = freeTaken ? d.batchNode(p, *freeTaken) : d.newNode(p);
            int last = -1;
            while (!stack.empty() && priority(stack.back()) < priority(x)) {
                last = stack.back();
                stack.pop_back();
            }
            d.at(x).left = last;
            if (!stack.empty()) d.at(stack.back()).right = x;
            stack.push_back(x);
        }
        int finish() {
            if (stack.empty()) return -1;
            d.fix(stack.front());
            return stack.front();
        }
    };
    int build(const std::vector<Piece>& pieces);
    void fix(int t);

    // A piece's counts, read from its bytes.
    void count(Piece& p) const {
        const Counts c = countSpan(data(p), p.length);
        p.units = quint32(c.units);
        p.breaks = quint32(c.breaks);
    }
    // Counting is the whole cost of a load: the pieces are counted apart, a large page on
    // several threads.
    void countAll(std::vector<Piece>& pieces, qint64 bytes) const;
    // Pieces of at most kMaxPiece for bytes in a buffer (the append buffer, the loaded
    // bytes, or taken[slot - 1]), cut at boundaries, not yet counted.
    template <class Sink>
    void cutPieces(bool inAdded, quint16 slot, qint64 start, qint64 length, Sink&& out) const {
        const QByteArray& buf = slot ? taken[slot - 1] : inAdded ? added : original;
        cutSpans(buf, start, start + length, 0, [&](qint64 from, qint64 to) {
            Piece p;
            p.added = inAdded;
            p.taken = slot;
            p.start = from;
            p.length = quint32(to - from);
            out(p);
        });
    }
    // The same in the append buffer, counted.
    template <class Sink>
    void appendPieces(qint64 start, qint64 length, Sink&& out) const {
        cutPieces(true, 0, start, length, [&](Piece p) {
            count(p);
            out(p);
        });
    }

    // ---- Reading ----

    qint64 length() const { return bytesOf(root); }

    // The piece holding byte `pos` (< length): its node and the sums before it.
    struct Found {
        int node = -1;
        qint64 offset = 0;  // of pos inside the piece
        qint64 bytesBefore = 0, unitsBefore = 0, breaksBefore = 0;
    };
    Found findByte(qint64 pos) const { return descend(pos, &Node::bytes, &Piece::length); }

    // The piece byteAt read last: Replace All reads its neighbours in order, mostly from
    // one piece. Any change of the tree starts with a split, which forgets it. A reader on
    // another thread (a batch filled in parts) keeps a cache of its own.
    struct ByteCache {
        qint64 start = -1, end = -1;
        const uchar* data = nullptr;
    };
    mutable ByteCache cached;
    uchar byteAt(qint64 pos) const { return byteAt(pos, cached); }
    uchar byteAt(qint64 pos, ByteCache& c) const {
        if (pos >= c.start && pos < c.end) return c.data[pos - c.start];
        const Found f = findByte(pos);
        if (f.node < 0) return 0;
        const Piece& p = at(f.node).piece;
        c.start = f.bytesBefore;
        c.end = f.bytesBefore + p.length;
        c.data = data(p);
        return c.data[f.offset];
    }
    // Up to n bytes from pos into out; returns how many.
    int read(qint64 pos, int n, uchar* out, ByteCache& c) const {
        int k = 0;
        for (; k < n && pos + k >= 0 && pos + k < length(); ++k) out[k] = byteAt(pos + k, c);
        return k;
    }

    qint64 byteToUtf16(qint64 pos) const {
        pos = std::clamp<qint64>(pos, 0, length());
        if (pos == length()) return unitsOf(root);
        const Found f = findByte(pos);
        const Piece& p = at(f.node).piece;
        const qint64 off = utf8::characterStart(view(p), qsizetype(f.offset));
        return f.unitsBefore + countSpan(data(p), off).units;
    }

    qint64 utf16ToByte(qint64 u) const {
        u = std::clamp<qint64>(u, 0, unitsOf(root));
        if (u == unitsOf(root)) return length();
        const Found f = descend(u, &Node::units, &Piece::units);
        return f.bytesBefore + unitsToBytes(at(f.node).piece, f.offset);
    }
    // The piece in which a count (bytes, units or breaks: `sum` of subtrees, `own` of
    // pieces) goes past `target` (< the total); Found's offset is what remains of it there.
    Found descend(qint64 target, qint64 Node::*sum, quint32 Piece::*own) const {
        Found f;
        int t = root;
        while (t >= 0) {
            const Node& n = at(t);
            const qint64 ls = n.left < 0 ? 0 : at(n.left).*sum;
            if (target < ls) {
                t = n.left;
                continue;
            }
            target -= ls;
            f.bytesBefore += bytesOf(n.left);
            f.unitsBefore += unitsOf(n.left);
            f.breaksBefore += breaksOf(n.left);
            if (target < qint64(n.piece.*own)) {
                f.node = t;
                f.offset = target;
                return f;
            }
            target -= n.piece.*own;
            f.bytesBefore += n.piece.length;
            f.unitsBefore += n.piece.units;
            f.breaksBefore += n.piece.breaks;
            t = n.right;
        }
        return f;
    }
    // Bytes of the piece that hold its first `u` units; half a pair falls before it.
    qint64 unitsToBytes(const Piece& piece, qint64 u) const {
        const uchar* p = data(piece);
        const qint64 n = piece.length;
        qint64 i = 0;
        while (u > 0 && i < n) {
#ifdef __SSE2__
            if (u >= 16 && i + 16 <= n &&
                _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0) {
                i += 16;
                u -= 16;
                continue;
            }
#endif
            if (u >= 8 && i + 8 <= n) {
                quint64 w;
                std::memcpy(&w, p + i, 8);
                if ((w & 0x8080808080808080ULL) == 0) {
                    i += 8;
                    u -= 8;
                    continue;
                }
            }
            const int len = utf8::sequenceLength(p + i, n - i);
            const int w = len == 4 ? 2 : 1;
            if (w > u) break;
            u -= w;
            i += len == 0 ? 1 : len;
        }
        return i;
    }

    // Breaks that end at or before pos.
    qint64 lineOfByte(qint64 pos) const {
        pos = std::clamp<qint64>(pos, 0, length());
        if (pos == length()) return breaksOf(root);
        const Found f = findByte(pos);
        const Piece& p = at(f.node).piece;
        const uchar* d = data(p);
        qint64 breaks = countSpan(d, f.offset).breaks;
        // A CR just before pos whose LF is at pos: that break ends after pos.
        if (f.offset > 0 && linebreak::isPair(d[f.offset - 1], d[f.offset])) --breaks;
        return f.breaksBefore + breaks;
    }

    qint64 lineStartByte(qint64 line) const {
        line = std::clamp<qint64>(line, 0, breaksOf(root));
        if (line == 0) return 0;
        // The line-th break is the one at which the count of breaks passes line - 1.
        const Found f = descend(line - 1, &Node::breaks, &Piece::breaks);
        return f.bytesBefore + afterBreak(at(f.node).piece, f.offset + 1);
    }
    // Offset just after the k-th (from 1) break of the piece.
    qint64 afterBreak(const Piece& piece, qint64 k) const {
        const uchar* p = data(piece);
        const qint64 n = piece.length;
        for (qint64 i = 0; i < n; ++i) {
#ifdef __SSE2__
            // Sixteen bytes without a CR or an LF at a time.
            if (i + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i brk =
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
                const int mask = _mm_movemask_epi8(brk);
                if (mask == 0) {
                    i += 15;
                    continue;
                }
                i += __builtin_ctz(unsigned(mask));
            }
#endif
            if (linebreak::endsBreak(p, n, i)) {
                if (--k == 0) return i + 1;
            }
        }
        return n;
    }

    qint64 lineEndByte(qint64 line) const {
        if (line + 1 > breaksOf(root)) return length();
        const qint64 next = lineStartByte(line + 1);
        const bool crlf = next >= 2 && linebreak::isPair(byteAt(next - 2), byteAt(next - 1));
        return next - (crlf ? 2 : 1);
    }

    bool walk(int t, qint64 base, qint64 from, qint64 to, const std::function<bool(QByteArrayView)>& visit) const;

    QByteArray bytes(qint64 pos, qint64 len) const;

    // ---- Editing ----

    // One replacement with its ends widened so that no new piece boundary cuts a character
    // or a CR LF: the text [from, to) of the document before the step becomes its bytes
    // [from, pos), the new bytes, its bytes [end, to).
    struct Span {
        qint64 pos = 0, end = 0;  // the requested range
        QByteArrayView utf8;
        qint64 from = 0, to = 0;  // widened: the document's [from, pos) and [end, to) go along
    };

    // Widens a span until no end of it cuts a character or a CR LF, neither in the text
    // before the edit (the removed pieces go back there on Undo) nor after it. Its
    // neighbours on both sides are the document's bytes.
    void widen(Span& s) const { widen(s, cached); }
    void widen(Span& s, ByteCache& cache) const;

    // Replaces the spans (in order, widened, not overlapping) in one pass; returns the
    // removed pieces, covering [spans.front().from, spans.back().to) of the old text. The
    // new bytes are reserved in the append buffer first: that failure leaves the text as it
    // was; one in the nodes' bookkeeping after it may leave the tree unusable.
    std::vector<Piece> apply(const std::vector<Span>& spans, qint64& insertedBytes);
    // Appends p to the last piece of `tree` when p's bytes follow that piece's in the append
    // buffer and the two stay within kMaxPiece; their boundary is clean, so counts add up.
    bool extendLast(int tree, const Piece& p);
    // Pieces of [from, to) of a piece list that starts at `base`.
    std::vector<Piece> slicePieces(const std::vector<Piece>& ps, qint64 base, qint64 from, qint64 to) const {
        std::vector<Piece> out;
        for (const Piece& p : ps) {
            const qint64 ps0 = base, pe = base + p.length;
            base = pe;
            if (pe <= from || ps0 >= to) continue;
            const qint64 a = std::max(from, ps0) - ps0, b = std::min(to, pe) - ps0;
            out.push_back(a == 0 && b == qint64(p.length) ? p : slice(p, a, b));
        }
        return out;
    }

    // Puts `pieces` in place of [pos, pos + length); returns what was there.
    std::vector<Piece> swap(qint64 pos, qint64 length, const std::vector<Piece>& pieces) {
        int left, mid, right;
        split(root, pos + length, mid, right);
        split(mid, pos, left, mid);
        std::vector<Piece> old;
        collect(mid, old);
        root = merge(merge(left, build(pieces)), right);
        return old;
    }
};

}  // namespace text::detail
