// The piece table. Pieces sit in a treap (random priorities, split and merge) whose nodes
// sum bytes, UTF-16 units and line breaks.
//
// One invariant makes every summary a plain sum: no piece boundary falls inside a valid
// UTF-8 sequence or between the CR and the LF of a CR LF. An edit whose ends would create
// such a boundary takes the few bytes of the cut character (at most 3 each side) into its
// own new piece, so a piece's counts never depend on its neighbours.
#include "text/document.h"
#include "text/utf8.h"
#include "app/core/allocation.h"
#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace text {

namespace {

// No piece is longer than this: a scan inside one piece (a conversion, a line start) then
// reads at most 16 KB. Measured on 100 MB: 3.5 us a conversion against 9.4 us with 64 KB
// pieces, 0.5% more memory on 1 GB (64 bytes a piece).
constexpr qint64 kMaxPiece = 16 * 1024;

struct Counts {
    qint64 units = 0, breaks = 0;
};

// What one pass over a span finds: its UTF-16 units and line breaks, and for a file's reader
// its CRs, LFs, CR LF pairs and whether every byte is part of a valid sequence.
struct Tally {
    qint64 units = 0, crs = 0, lfs = 0, pairs = 0;
    bool valid = true;
    qint64 breaks() const { return crs + lfs - pairs; }
};

inline quint64 bytesEqual(quint64 w, quint64 pattern) {
    const quint64 t = w ^ pattern, low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((t & low7) + low7) | t | low7);  // 0x80 in each byte of w equal to the pattern's
}

#ifdef __SSE2__
inline qint64 laneSum(__m128i counts) {
    const __m128i s = _mm_sad_epu8(counts, _mm_setzero_si128());
    return _mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s));
}
#endif

// A span read on its own (a CR at its end is a break, a sequence cut short by its end is
// invalid).
Tally tallySpan(const uchar* p, qint64 n) {
    constexpr quint64 ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    Tally t;
    bool lastCr = false;
    qint64 i = 0;
    while (i < n) {
#ifdef __SSE2__
        // A run of ASCII, sixteen bytes at a time, counted in byte lanes and added up every
        // 255 vectors: the build targets plain x86-64, where a popcount is a library call
        // (7 % of a 1 GB Open when it was one per vector).
        if (i + 16 <= n) {
            const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
            __m128i prevCr = lastCr ? _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15) : _mm_setzero_si128();
            __m128i crs = _mm_setzero_si128(), lfs = crs, pairs = crs;
            qint64 j = i;
            int lanes = 0;
            while (j + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
                if (_mm_movemask_epi8(v) != 0) break;
                const __m128i isCr = _mm_cmpeq_epi8(v, cr), isLf = _mm_cmpeq_epi8(v, lf);
                const __m128i crBefore = _mm_or_si128(_mm_slli_si128(isCr, 1), _mm_srli_si128(prevCr, 15));
                crs = _mm_sub_epi8(crs, isCr);
                lfs = _mm_sub_epi8(lfs, isLf);
                pairs = _mm_sub_epi8(pairs, _mm_and_si128(crBefore, isLf));
                prevCr = isCr;
                j += 16;
                if (++lanes == 255) {
                    t.crs += laneSum(crs);
                    t.lfs += laneSum(lfs);
                    t.pairs += laneSum(pairs);
                    crs = lfs = pairs = _mm_setzero_si128();
                    lanes = 0;
                }
            }
            if (j > i) {
                t.crs += laneSum(crs);
                t.lfs += laneSum(lfs);
                t.pairs += laneSum(pairs);
                t.units += j - i;
                lastCr = (_mm_movemask_epi8(prevCr) >> 15) != 0;
                i = j;
                continue;
            }
        }
#endif
        if (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            if ((w & high) == 0) {
                t.units += 8;
                const quint64 cr = bytesEqual(w, ones * '\r'), lf = bytesEqual(w, ones * '\n');
                if (cr | lf) {
                    t.crs += __builtin_popcountll(cr);
                    t.lfs += __builtin_popcountll(lf);
                    t.pairs += __builtin_popcountll((cr << 8) & lf) + ((lastCr && (lf & 0x80)) ? 1 : 0);
                }
                lastCr = (cr >> 63) != 0;
                i += 8;
                continue;
            }
        }
        const uchar c = p[i];
        if (c < 0x80) {
            ++t.units;
            if (c == '\n') {
                ++t.lfs;
                if (lastCr) ++t.pairs;
            } else if (c == '\r') {
                ++t.crs;
            }
            lastCr = c == '\r';
            ++i;
            continue;
        }
        const int len = utf8::sequenceLength(p + i, n - i);
        t.units += len == 4 ? 2 : 1;
        if (len == 0) t.valid = false;
        i += len == 0 ? 1 : len;
        lastCr = false;
    }
    return t;
}

// UTF-16 units and line breaks of a span read on its own (a CR at its end is a break).
Counts countSpan(const uchar* p, qint64 n) {
    const Tally t = tallySpan(p, n);
    return {t.units, t.breaks()};
}

// Where a cut into chunks of at most kMaxPiece may fall at or before `pos` (> 0): not inside
// a character, not inside a CR LF.
qint64 cutBefore(QByteArrayView b, qint64 pos) {
    qint64 c = utf8::characterStart(b, qsizetype(pos));
    if (c > 0 && c < b.size() && b[c - 1] == '\r' && b[c] == '\n') --c;
    return c > 0 ? c : pos;  // only a pathological run of 64 K can leave no choice
}

// A valid sequence or a CR LF that a boundary between `before` (its last bytes, oldest
// first) and `after` (its first bytes) would cut: how many bytes of it lie on each side.
struct Straddle {
    int back = 0, forward = 0;
};
Straddle straddleAt(const uchar* before, int nb, const uchar* after, int na) {
    if (nb == 0 || na == 0) return {};
    if (before[nb - 1] == '\r' && after[0] == '\n') return {1, 1};
    if ((after[0] & 0xC0) != 0x80) return {};  // the next byte starts something new
    uchar w[7];
    for (int k = 1; k <= std::min(nb, 3); ++k) {
        const uchar c = before[nb - k];
        if ((c & 0xC0) == 0x80) continue;
        if (c < 0x80) return {};
        std::memcpy(w, before + nb - k, size_t(k));
        std::memcpy(w + k, after, size_t(std::min(na, 3)));
        const int len = utf8::sequenceLength(w, k + std::min(na, 3));
        if (len > k) return {k, len - k};
        return {};
    }
    return {};
}

}  // namespace

struct Piece {
    qint64 start = 0;  // in its buffer
    quint32 length = 0, units = 0, breaks = 0;
    bool added = false;  // the append buffer, else the loaded bytes
    quint16 taken = 0;   // 0: `added` says which; k: taken[k - 1], a buffer handed over whole
};

struct Document::Impl {
    struct Node {
        Piece piece;
        int left = -1, right = -1;
        qint64 bytes = 0, units = 0, breaks = 0;  // sums over the subtree
    };

    // Steps of undo: the range [pos, pos + insertedBytes) now holds what replaced `removed`.
    struct Step {
        qint64 pos = 0, insertedBytes = 0, removedBytes = 0;
        std::vector<Piece> removed;
        bool typing = false;  // may be extended by consecutive typing
    };

    QByteArray original, added;
    std::vector<QByteArray> taken;  // replaceWhole's buffers; an empty one is free
    std::deque<Node> nodes;         // stable references while growing
    std::vector<int> freeNodes;
    int root = -1;
    bool hasStep = false;
    Step step;
    std::vector<EditListener*> listeners;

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
    size_t piecesIn(int t, qint64 base, qint64 from, qint64 to) const {
        if (t < 0 || from >= to) return 0;
        const Node& n = at(t);
        const qint64 ps = base + bytesOf(n.left), pe = ps + n.piece.length;
        size_t k = from < pe && to > ps ? 1 : 0;
        if (from < ps) k += piecesIn(n.left, base, from, to);
        if (to > pe) k += piecesIn(n.right, pe, from, to);
        return k;
    }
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

    int merge(int a, int b) {
        if (a < 0) return b;
        if (b < 0) return a;
        if (priority(a) > priority(b)) {
            at(a).right = merge(at(a).right, b);
            update(a);
            return a;
        }
        at(b).left = merge(a, at(b).left);
        update(b);
        return b;
    }

    // A piece of the same buffer covering [from, to) of `p`, counted afresh. Both ends are
    // character and line-break boundaries of the text (the invariant above).
    Piece slice(const Piece& p, qint64 from, qint64 to) const {
        Piece s = p;
        s.start = p.start + from;
        s.length = quint32(to - from);
        // Count the shorter side: the rest is the difference, where the cuts fall between
        // characters of the piece (an edit inside a character cuts it in two first).
        if (to - from <= qint64(p.length) / 2 || !cleanCut(p, from) || !cleanCut(p, to)) {
            const Counts c = countSpan(data(s), s.length);
            s.units = quint32(c.units);
            s.breaks = quint32(c.breaks);
        } else {
            Counts outside;
            if (from > 0) {
                const Counts c = countSpan(data(p), from);
                outside.units += c.units;
                outside.breaks += c.breaks;
            }
            if (to < qint64(p.length)) {
                const Counts c = countSpan(data(p) + to, qint64(p.length) - to);
                outside.units += c.units;
                outside.breaks += c.breaks;
            }
            s.units = quint32(p.units - outside.units);
            s.breaks = quint32(p.breaks - outside.breaks);
        }
        return s;
    }

    bool cleanCut(const Piece& p, qint64 at) const {
        if (at <= 0 || at >= qint64(p.length)) return true;
        const uchar* b = data(p);
        return !(b[at - 1] == '\r' && b[at] == '\n') && utf8::isCharacterBoundary(view(p), qsizetype(at));
    }

    // Splits the tree into the first `pos` bytes and the rest; a piece across `pos` is cut.
    void split(int t, qint64 pos, int& l, int& r) {
        cachedStart = cachedEnd = -1;
        if (t < 0) {
            l = r = -1;
            return;
        }
        const qint64 leftBytes = bytesOf(at(t).left), len = at(t).piece.length;
        if (pos <= leftBytes) {
            split(at(t).left, pos, l, at(t).left);
            update(t);
            r = t;
        } else if (pos >= leftBytes + len) {
            split(at(t).right, pos - leftBytes - len, at(t).right, r);
            update(t);
            l = t;
        } else {
            const qint64 off = pos - leftBytes;
            const Piece whole = at(t).piece;
            const int tail = newNode(slice(whole, off, len));
            at(t).piece = slice(whole, 0, off);
            r = merge(tail, at(t).right);
            at(t).right = -1;
            update(t);
            l = t;
        }
    }

    void collect(int t, std::vector<Piece>& out) {
        if (t < 0) return;
        collect(at(t).left, out);
        out.push_back(at(t).piece);
        collect(at(t).right, out);
        freeNodes.push_back(t);
    }

    // A treap of pieces given in order, in linear time: a Cartesian tree over random
    // priorities built on a stack, its sums filled in at the end.
    struct Builder {
        Impl& d;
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
    int build(const std::vector<Piece>& pieces) {
        Builder b{*this, {}};
        for (const Piece& p : pieces) b(p);
        return b.finish();
    }
    void fix(int t) {
        if (t < 0) return;
        fix(at(t).left);
        fix(at(t).right);
        update(t);
    }

    // A piece's counts, read from its bytes.
    void count(Piece& p) const {
        const Counts c = countSpan(data(p), p.length);
        p.units = quint32(c.units);
        p.breaks = quint32(c.breaks);
    }
    // Counting is the whole cost of a load (0.16 s for 100 MB on one core): the pieces are
    // counted apart, a large page on several threads.
    void countAll(std::vector<Piece>& pieces, qint64 bytes) const {
        const size_t threads = std::min<size_t>(
            8, std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), size_t(bytes >> 24))));
        auto countFrom = [&](size_t first) {
            for (size_t k = first; k < pieces.size(); k += threads) count(pieces[k]);
        };
        std::vector<std::thread> helpers;
        for (size_t t = 1; t < threads; ++t) helpers.emplace_back(countFrom, t);
        countFrom(0);
        for (std::thread& h : helpers) h.join();
    }
    // Pieces of at most kMaxPiece for bytes in a buffer, cut at boundaries.
    template <class Sink>
    void appendPieces(bool inAdded, qint64 start, qint64 length, Sink&& out) const {
        cutPieces(inAdded, start, length, [&](Piece p) {
            count(p);
            out(p);
        });
    }
    // The same, not yet counted.
    template <class Sink>
    void cutPieces(bool inAdded, qint64 start, qint64 length, Sink&& out) const {
        const QByteArray& buf = inAdded ? added : original;
        const QByteArrayView all(buf.constData() + start, qsizetype(length));
        for (qint64 from = 0; from < length;) {
            qint64 to = std::min(length, from + kMaxPiece);
            if (to < length) to = from + cutBefore(all.sliced(qsizetype(from)), to - from);
            Piece p;
            p.added = inAdded;
            p.start = start + from;
            p.length = quint32(to - from);
            out(p);
            from = to;
        }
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
    // one piece. Any change of the tree starts with a split, which forgets it.
    mutable qint64 cachedStart = -1, cachedEnd = -1;
    mutable const uchar* cachedData = nullptr;
    uchar byteAt(qint64 pos) const {
        if (pos >= cachedStart && pos < cachedEnd) return cachedData[pos - cachedStart];
        const Found f = findByte(pos);
        if (f.node < 0) return 0;
        const Piece& p = at(f.node).piece;
        cachedStart = f.bytesBefore;
        cachedEnd = f.bytesBefore + p.length;
        cachedData = data(p);
        return cachedData[f.offset];
    }
    // Up to n bytes from pos into out; returns how many.
    int read(qint64 pos, int n, uchar* out) const {
        int k = 0;
        for (; k < n && pos + k >= 0 && pos + k < length(); ++k) out[k] = byteAt(pos + k);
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
        if (f.offset > 0 && d[f.offset - 1] == '\r' && d[f.offset] == '\n') --breaks;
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
            const uchar c = p[i];
            if (c == '\n' || (c == '\r' && (i + 1 == n || p[i + 1] != '\n'))) {
                if (--k == 0) return i + 1;
            }
        }
        return n;
    }

    qint64 lineEndByte(qint64 line) const {
        if (line + 1 > breaksOf(root)) return length();
        const qint64 next = lineStartByte(line + 1);
        const bool crlf = next >= 2 && byteAt(next - 1) == '\n' && byteAt(next - 2) == '\r';
        return next - (crlf ? 2 : 1);
    }

    bool walk(int t, qint64 base, qint64 from, qint64 to, const std::function<bool(QByteArrayView)>& visit) const {
        if (t < 0 || from >= to) return true;
        const Node& n = at(t);
        const qint64 lb = bytesOf(n.left), ps = base + lb, pe = ps + n.piece.length;
        if (from < ps && !walk(n.left, base, from, to, visit)) return false;
        if (from < pe && to > ps) {
            const qint64 a = std::max(from, ps), b = std::min(to, pe);
            if (!visit(view(n.piece).sliced(qsizetype(a - ps), qsizetype(b - a)))) return false;
        }
        if (to > pe) return walk(n.right, pe, from, to, visit);
        return true;
    }

    QByteArray bytes(qint64 pos, qint64 len) const {
        pos = std::clamp<qint64>(pos, 0, length());
        len = std::clamp<qint64>(len, 0, length() - pos);
        QByteArray out(qsizetype(len), Qt::Uninitialized);
        char* d = out.data();
        walk(root, 0, pos, pos + len, [&](QByteArrayView v) {
            std::memcpy(d, v.data(), size_t(v.size()));
            d += v.size();
            return true;
        });
        return out;
    }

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
    void widen(Span& s) const {
        s.from = s.pos;
        s.to = s.end;
        // A cut needs an LF or a continuation byte just after it; most edits see neither.
        const qint64 n = length();
        auto cannotFollowCut = [&](qint64 at) {
            if (at >= n) return true;
            const uchar c = byteAt(at);
            return c != '\n' && (c & 0xC0) != 0x80;
        };
        const bool newStartsPlain = s.utf8.isEmpty() || (s.utf8[0] != '\n' && (uchar(s.utf8[0]) & 0xC0) != 0x80);
        if (cannotFollowCut(s.pos) && cannotFollowCut(s.end) && newStartsPlain) return;
        uchar before[3], after[3];
        for (bool changed = true; changed;) {
            changed = false;
            // The text before the edit, at both ends.
            for (qint64* at : {&s.from, &s.to}) {
                const qint64 b0 = std::max<qint64>(0, *at - 3);
                const int nb = read(b0, int(*at - b0), before), na = read(*at, 3, after);
                const Straddle st = straddleAt(before, nb, after, na);
                if (st.back || st.forward) {
                    *at = at == &s.from ? *at - st.back : *at + st.forward;
                    changed = true;
                }
            }
            // The text after it: the new bytes between the document's.
            QByteArray mid = bytes(s.from, s.pos - s.from) + s.utf8.toByteArray() + bytes(s.end, s.to - s.end);
            const QByteArray left = bytes(s.from - std::min<qint64>(3, s.from), std::min<qint64>(3, s.from));
            const QByteArray right = bytes(s.to, 3);
            const QByteArray afterLeft = (mid + right).left(3), beforeRight = (left + mid).right(3);
            const Straddle l = straddleAt(reinterpret_cast<const uchar*>(left.constData()), int(left.size()),
                                          reinterpret_cast<const uchar*>(afterLeft.constData()), int(afterLeft.size()));
            const Straddle r =
                straddleAt(reinterpret_cast<const uchar*>(beforeRight.constData()), int(beforeRight.size()),
                           reinterpret_cast<const uchar*>(right.constData()), int(right.size()));
            if (l.back || r.forward) {
                s.from -= l.back;
                s.to += r.forward;
                changed = true;
            }
        }
    }

    // Replaces the spans (in order, widened, not overlapping) in one pass; returns the
    // removed pieces, covering [spans.front().from, spans.back().to) of the old text.
    std::vector<Piece> apply(const std::vector<Span>& spans, qint64& insertedBytes) {
        // The new bytes go to the append buffer in one growth, before anything changes: the
        // large allocation of an edit fails with the document as it was.
        qint64 fresh = 0;
        for (const Span& s : spans) fresh += s.pos - s.from + s.utf8.size() + s.to - s.end;
        added.reserve(qsizetype(added.size() + fresh));
        freeNodes.reserve(nodes.size());

        const qint64 lo = spans.front().from, hi = spans.back().to;
        int left, mid, right;
        split(root, hi, mid, right);
        split(mid, lo, left, mid);
        std::vector<Piece> old;
        collect(mid, old);

        Builder out{*this, {}};
        size_t oi = 0;
        qint64 oldPos = lo, pieceStart = lo;  // oldPos: next old byte to emit
        // Emits old bytes [oldPos, until) and moves past them.
        auto emitOld = [&](qint64 until, bool keep) {
            while (oldPos < until && oi < old.size()) {
                const Piece& p = old[oi];
                const qint64 pe = pieceStart + p.length;
                const qint64 a = oldPos - pieceStart, b = std::min(until, pe) - pieceStart;
                if (keep) out(a == 0 && b == qint64(p.length) ? p : slice(p, a, b));
                oldPos = pieceStart + b;
                if (oldPos == pe) {
                    pieceStart = pe;
                    ++oi;
                }
            }
        };
        // Appends old bytes [from, to), at or after oldPos, to the append buffer.
        auto copyOld = [&](qint64 from, qint64 to) {
            qint64 ps = pieceStart;
            for (size_t k = oi; k < old.size() && from < to; ++k) {
                const qint64 pe = ps + old[k].length;
                if (from < pe) {
                    const qint64 b = std::min(to, pe);
                    added.append(reinterpret_cast<const char*>(data(old[k])) + (from - ps), qsizetype(b - from));
                    from = b;
                }
                ps = pe;
            }
        };
        // The same replacement text again (Replace All) shares the pieces of its first copy.
        bool lastPlain = false;  // the last span took no bytes of the document along
        const char* lastText = nullptr;
        qsizetype lastSize = -1;
        std::vector<Piece> lastPieces;
        qint64 extended = 0;
        for (const Span& s : spans) {
            emitOld(s.from, true);
            const bool plain = s.from == s.pos && s.to == s.end;
            if (!(plain && lastPlain && s.utf8.data() == lastText && s.utf8.size() == lastSize)) {
                // The cut characters' bytes travel with the new text into the append buffer.
                const qint64 startInAdded = added.size();
                copyOld(s.from, s.pos);
                added.append(s.utf8.data(), s.utf8.size());
                copyOld(s.end, s.to);
                lastPieces.clear();
                appendPieces(true, startInAdded, added.size() - startInAdded,
                             [&](const Piece& p) { lastPieces.push_back(p); });
                lastPlain = plain;
                lastText = s.utf8.data();
                lastSize = s.utf8.size();
            }
            // Typing: a character that follows the previous one in the append buffer
            // lengthens its piece instead of adding one (a node of 64 bytes a keystroke).
            if (spans.size() == 1 && lastPieces.size() == 1 && extendLast(left, lastPieces.front()))
                extended = lastPieces.front().length;
            else
                for (const Piece& p : lastPieces) out(p);
            emitOld(s.to, false);
        }
        emitOld(hi, true);

        root = merge(merge(left, out.finish()), right);
        insertedBytes = out.bytes + extended;
        return old;
    }
    // Appends p to the last piece of `tree` when p's bytes follow that piece's in the append
    // buffer and the two stay within kMaxPiece; their boundary is clean, so counts add up.
    bool extendLast(int tree, const Piece& p) {
        std::vector<int> path;
        for (int t = tree; t >= 0; t = at(t).right) path.push_back(t);
        if (path.empty()) return false;
        Piece& last = at(path.back()).piece;
        if (!last.added || !p.added || last.start + last.length != p.start || last.length + p.length > kMaxPiece)
            return false;
        last.length += p.length;
        last.units += p.units;
        last.breaks += p.breaks;
        for (auto it = path.rbegin(); it != path.rend(); ++it) update(*it);
        return true;
    }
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

    void tell(const Edit& e, QByteArrayView inserted) {
        for (EditListener* l : std::vector<EditListener*>(listeners)) l->edited(e, inserted);
    }
};

static qint64 totalBytes(const std::vector<Piece>& ps) {
    qint64 n = 0;
    for (const Piece& p : ps) n += p.length;
    return n;
}

Document::Document() : d(std::make_unique<Impl>()) {}
Document::~Document() = default;

// ---- TextCensus ----

struct TextCensus::Impl {
    struct Counted {
        qint64 start = 0;
        quint32 length = 0, units = 0, crs = 0, lfs = 0, pairs = 0;
        bool valid = true;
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
        const Tally t = tallySpan(text + start, length);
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
        const QByteArrayView span = text.sliced(qsizetype(from), qsizetype(to - from));
        for (qint64 f = from; f < to;) {
            qint64 t = std::min(to, f + kMaxPiece);
            if (t < to) t = f + cutBefore(span.sliced(qsizetype(f - from)), std::min(t, to - 4) - f);
            out(f, t);
            f = t;
        }
    }
    void add(const Counted& c) {
        totals.units += c.units;
        totals.crs += c.crs;
        totals.lfs += c.lfs;
        totals.pairs += c.pairs;
        totals.valid = totals.valid && c.valid;
    }
};

TextCensus::TextCensus(qint64 size, qint64 partBytes)
    : TextCensus(
          [&] {
              std::vector<qint64> starts{0};
              for (qint64 s = partBytes; s < size; s += partBytes) starts.push_back(s);
              return starts;
          }(),
          size) {}

TextCensus::TextCensus(std::vector<qint64> starts, qint64 size) : d(std::make_unique<Impl>()) {
    d->size = size;
    d->starts = std::move(starts);
    if (d->starts.empty()) d->starts.push_back(0);
    const size_t n = d->starts.size();
    d->parts.resize(n);
    d->crs.assign(n, 0);
    d->lfs.assign(n, 0);
    // Every piece but a part's last has at least kMaxPiece - 4 bytes.
    for (size_t k = 0; k < n; ++k) d->parts[k].reserve(size_t((d->end(k) - d->starts[k]) / (kMaxPiece - 4) + 2));
}

TextCensus::~TextCensus() = default;
TextCensus::TextCensus(TextCensus&&) noexcept = default;
TextCensus& TextCensus::operator=(TextCensus&&) noexcept = default;

qint64 TextCensus::size() const { return d->size; }
qsizetype TextCensus::parts() const { return qsizetype(d->starts.size()); }
qint64 TextCensus::partStart(qsizetype k) const { return d->starts[size_t(k)]; }
qint64 TextCensus::partEnd(qsizetype k) const { return d->end(size_t(k)); }
qint64 TextCensus::partCrs(qsizetype k) const { return d->crs[size_t(k)]; }
qint64 TextCensus::partLfs(qsizetype k) const { return d->lfs[size_t(k)]; }
bool TextCensus::finished() const { return d->finished; }
const TextCensus::Totals& TextCensus::totals() const { return d->totals; }

void TextCensus::countPart(QByteArrayView text, qsizetype k) {
    const size_t part = size_t(k);
    std::vector<Impl::Counted>& out = d->parts[part];
    out.clear();
    const auto* p = reinterpret_cast<const uchar*>(text.data());
    qint64 crs = 0, lfs = 0;
    Impl::cut(text, d->starts[part], d->end(part), [&](qint64 from, qint64 to) {
        out.push_back(Impl::tallied(p, from, to - from));
        crs += out.back().crs;
        lfs += out.back().lfs;
    });
    d->crs[part] = crs;
    d->lfs[part] = lfs;
}

TextCensus::Totals TextCensus::finish(QByteArrayView text) {
    const auto* p = reinterpret_cast<const uchar*>(text.data());
    std::vector<Impl::Counted>& all = d->pieces;
    size_t count = 0;
    for (const auto& part : d->parts) count += part.size();
    all.clear();
    all.reserve(count + d->parts.size());
    for (auto& part : d->parts) {
        for (size_t i = 0; i < part.size(); ++i) {
            const Impl::Counted& c = part[i];
            // Where two parts meet the cut was made blind: a character or a CR LF across
            // it has both neighbours cut again and counted afresh.
            const qint64 b = c.start;
            const bool clean = i > 0 || all.empty() ||
                               (!(p[b - 1] == '\r' && p[b] == '\n') && utf8::isCharacterBoundary(text, qsizetype(b)));
            if (clean) {
                all.push_back(c);
                continue;
            }
            const qint64 from = all.back().start, to = c.start + c.length;
            all.pop_back();
            Impl::cut(text, from, to, [&](qint64 f, qint64 t) { all.push_back(Impl::tallied(p, f, t - f)); });
        }
        part = {};
    }
    d->parts = {};
    d->totals = {};
    for (const Impl::Counted& c : all) d->add(c);
    d->finished = true;
    return d->totals;
}

void TextCensus::dropFront(QByteArrayView text, qint64 n) {
    if (n <= 0 || d->pieces.empty()) return;
    const auto* p = reinterpret_cast<const uchar*>(text.data());
    const Impl::Counted first = d->pieces.front();
    for (Impl::Counted& c : d->pieces) c.start -= n;
    for (qint64& s : d->starts) s = std::max<qint64>(0, s - n);
    d->size -= n;
    const Impl::Counted now = Impl::tallied(p, 0, qint64(first.length) - n);
    d->crs[0] += qint64(now.crs) - qint64(first.crs);
    d->lfs[0] += qint64(now.lfs) - qint64(first.lfs);
    if (now.length > 0)
        d->pieces.front() = now;
    else
        d->pieces.erase(d->pieces.begin());
    d->totals = {};
    for (const Impl::Counted& c : d->pieces) d->add(c);
}

// ---- Document ----

void Document::load(QByteArray utf8) {
    auto fresh = std::make_unique<Impl>();
    fresh->listeners = d->listeners;
    fresh->original = std::move(utf8);
    std::vector<Piece> pieces;
    fresh->cutPieces(false, 0, fresh->original.size(), [&](const Piece& p) { pieces.push_back(p); });
    fresh->countAll(pieces, fresh->original.size());
    fresh->root = fresh->build(pieces);
    d = std::move(fresh);
    for (EditListener* l : std::vector<EditListener*>(d->listeners)) l->reloaded();
}

void Document::load(QByteArray utf8, const TextCensus& census) {
    if (!census.finished() || census.size() != utf8.size()) {
        load(std::move(utf8));
        return;
    }
    auto fresh = std::make_unique<Impl>();
    fresh->listeners = d->listeners;
    fresh->original = std::move(utf8);
    Impl::Builder b{*fresh, {}};
    for (const TextCensus::Impl::Counted& c : census.d->pieces) {
        Piece piece;
        piece.start = c.start;
        piece.length = c.length;
        piece.units = c.units;
        piece.breaks = c.crs + c.lfs - c.pairs;
        b(piece);
    }
    fresh->root = b.finish();
    d = std::move(fresh);
    for (EditListener* l : std::vector<EditListener*>(d->listeners)) l->reloaded();
}

void Document::take(Document& other) {
    if (&other == this) return;
    auto fresh = std::make_unique<Impl>();
    fresh->listeners = std::move(other.d->listeners);
    std::swap(fresh, other.d);  // `other` now empty with its listeners; `fresh` its text
    fresh->listeners = d->listeners;
    fresh->hasStep = false;
    fresh->step = {};
    d = std::move(fresh);
    for (EditListener* l : std::vector<EditListener*>(d->listeners)) l->reloaded();
}

qint64 Document::byteLength() const { return d->length(); }
qint64 Document::utf16Length() const { return d->unitsOf(d->root); }
qint64 Document::lineCount() const { return d->breaksOf(d->root) + 1; }

qint64 Document::byteToUtf16(qint64 bytePos) const { return d->byteToUtf16(bytePos); }
qint64 Document::utf16ToByte(qint64 utf16Pos) const { return d->utf16ToByte(utf16Pos); }
qint64 Document::lineOfByte(qint64 bytePos) const { return d->lineOfByte(bytePos); }
qint64 Document::lineOfUtf16(qint64 utf16Pos) const { return d->lineOfByte(d->utf16ToByte(utf16Pos)); }
qint64 Document::lineStartByte(qint64 line) const { return d->lineStartByte(line); }
qint64 Document::lineStartUtf16(qint64 line) const { return d->byteToUtf16(d->lineStartByte(line)); }
qint64 Document::lineLengthBytes(qint64 line) const {
    line = std::clamp<qint64>(line, 0, lineCount() - 1);
    return d->lineEndByte(line) - d->lineStartByte(line);
}
qint64 Document::lineLengthUtf16(qint64 line) const {
    line = std::clamp<qint64>(line, 0, lineCount() - 1);
    return d->byteToUtf16(d->lineEndByte(line)) - d->byteToUtf16(d->lineStartByte(line));
}

QByteArray Document::bytes(qint64 bytePos, qint64 length) const { return d->bytes(bytePos, length); }
QString Document::text(qint64 utf16Pos, qint64 length) const {
    utf16Pos = std::clamp<qint64>(utf16Pos, 0, utf16Length());
    length = std::clamp<qint64>(length, 0, utf16Length() - utf16Pos);
    const qint64 a = d->utf16ToByte(utf16Pos), b = d->utf16ToByte(utf16Pos + length);
    return utf8::toTextPerByte(d->bytes(a, b - a));
}
QString Document::text() const { return utf8::toTextPerByte(d->bytes(0, d->length())); }
char Document::byteAt(qint64 bytePos) const {
    return bytePos < 0 || bytePos >= d->length() ? '\0' : char(d->byteAt(bytePos));
}

void Document::replaceBytes(qint64 bytePos, qint64 length, QByteArrayView utf8, bool merge) {
    bytePos = std::clamp<qint64>(bytePos, 0, d->length());
    length = std::clamp<qint64>(length, 0, d->length() - bytePos);
    if (length == 0 && utf8.isEmpty()) return;

    Edit e;
    e.bytePos = bytePos;
    e.removedBytes = length;
    e.insertedBytes = utf8.size();
    e.utf16Pos = d->byteToUtf16(bytePos);
    e.removedUtf16 = d->byteToUtf16(bytePos + length) - e.utf16Pos;
    e.line = d->lineOfByte(bytePos);
    e.removedBreaks = d->lineOfByte(bytePos + length) - e.line;
    const qint64 unitsBefore = utf16Length(), breaksBefore = d->breaksOf(d->root);

    // A copy first when the new text lies in our own buffers, which the edit may move.
    QByteArray own;
    const char* b0 = d->added.constData();
    const char* o0 = d->original.constData();
    if ((utf8.data() >= b0 && utf8.data() < b0 + d->added.capacity()) ||
        (utf8.data() >= o0 && utf8.data() < o0 + d->original.size())) {
        own = utf8.toByteArray();
        utf8 = own;
    }
    Impl::Span s;
    s.pos = bytePos;
    s.end = bytePos + length;
    s.utf8 = utf8;
    d->widen(s);

    Impl::Step& st = d->step;
    const qint64 stepEnd = st.pos + st.insertedBytes;
    const bool extend = merge && d->hasStep && st.typing && s.from <= stepEnd && s.to >= st.pos;
    qint64 inserted = 0;
    std::vector<Piece> removed = d->apply({s}, inserted);
    if (extend) {
        // The step now spans both: what this edit removed outside the step's own text was
        // the old text's and joins the step's removed pieces.
        std::vector<Piece> joined = d->slicePieces(removed, s.from, s.from, st.pos);
        joined.insert(joined.end(), st.removed.begin(), st.removed.end());
        const std::vector<Piece> after = d->slicePieces(removed, s.from, stepEnd, s.to);
        joined.insert(joined.end(), after.begin(), after.end());
        const qint64 newFrom = std::min(st.pos, s.from);
        const qint64 oldSpanEnd = std::max(stepEnd, s.to);
        st.insertedBytes = oldSpanEnd - newFrom - (s.to - s.from) + inserted;
        st.pos = newFrom;
        st.removed = std::move(joined);
        st.removedBytes = totalBytes(st.removed);
    } else {
        st.pos = s.from;
        st.insertedBytes = inserted;
        st.removedBytes = s.to - s.from;
        st.removed = std::move(removed);
        st.typing = true;
        d->hasStep = true;
    }

    e.insertedUtf16 = utf16Length() - unitsBefore + e.removedUtf16;
    e.insertedBreaks = d->breaksOf(d->root) - breaksBefore + e.removedBreaks;
    d->tell(e, utf8);
}

void Document::replace(qint64 utf16Pos, qint64 length, QStringView text, bool merge) {
    utf16Pos = std::clamp<qint64>(utf16Pos, 0, utf16Length());
    length = std::clamp<qint64>(length, 0, utf16Length() - utf16Pos);
    const qint64 a = d->utf16ToByte(utf16Pos), b = d->utf16ToByte(utf16Pos + length);
    replaceBytes(a, b - a, utf8::fromText(text), merge);
}

void Document::replaceAll(const std::vector<Replacement>& replacements) {
    ReplaceBatch batch(*this);
    for (const Replacement& r : replacements) batch.add(r.bytePos, r.byteLength, r.utf8);
    batch.commit();
}

void EditListener::editedMany(const Document& doc, const Edit& summary, const std::vector<ByteEdit>&) {
    edited(summary, doc.bytes(summary.bytePos, summary.insertedBytes));
}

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
    struct Eager {
        bool any = false, first = false;  // first: no replacement went before it
        qint64 pos = 0, end = 0, shiftBefore = 0;
        qsizetype mark = 0;  // its new bytes start here in the append buffer
    };
    Eager eager;

    Document::Impl::Builder out;
    qint64 lo = -1;  // the old text's [lo, cursor) is in pieces already
    qint64 cursor = -1;
    qsizetype runStart = 0;  // the append buffer's bytes from here are not in pieces yet
    // The old piece read last (gaps and widenings go through the old text in order).
    qint64 oldStart = -1, oldEnd = -1;
    Piece oldPiece;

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
    const Piece& oldAt(qint64 pos) {
        if (pos < oldStart || pos >= oldEnd) {
            const Document::Impl::Found f = d.findByte(pos);
            oldPiece = d.at(f.node).piece;
            oldStart = f.bytesBefore;
            oldEnd = oldStart + oldPiece.length;
        }
        return oldPiece;
    }
    // The old text's [a, b) appended to the append buffer.
    void copyOld(qint64 a, qint64 b) {
        while (a < b) {
            const Piece& p = oldAt(a);
            const qint64 m = std::min(b, oldEnd);
            reserveAdded(m - a);
            d.added.append(reinterpret_cast<const char*>(d.data(p)) + (a - oldStart), qsizetype(m - a));
            a = m;
        }
    }
    // The old text's [a, b) as pieces of its own (both ends are boundaries).
    void keepOld(qint64 a, qint64 b) {
        while (a < b) {
            const Piece p = oldAt(a);
            const qint64 m = std::min(b, oldEnd);
            out(a == oldStart && m == oldEnd ? p : d.slice(p, a - oldStart, m - oldStart));
            a = m;
        }
    }
    // The append buffer's bytes since runStart, in pieces.
    void closeRun() {
        const qsizetype n = d.added.size();
        if (n > runStart) d.appendPieces(true, runStart, n - runStart, out);
        runStart = n;
    }

    Document::Impl::Span span(const Pending& p) const {
        Document::Impl::Span sp;
        sp.pos = p.pos;
        sp.end = p.end;
        sp.utf8 = p.text;
        return sp;
    }
    void widen(Pending& p) {
        Document::Impl::Span sp = span(p);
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
            const Piece& p = oldAt(at);
            const uchar c = d.data(p)[at - oldStart];
            return c != '\n' && (c & 0xC0) != 0x80;
        };
        return (utf8.isEmpty() || (utf8[0] != '\n' && (uchar(utf8[0]) & 0xC0) != 0x80)) && cannotFollowCut(pos) &&
               cannotFollowCut(end);
    }
    void putEager(qint64 pos, qint64 end, QByteArrayView utf8) {
        const bool first = lo < 0;
        const qint64 shiftBefore = shift;
        // The gap before it, then its bytes (put() copies the gap first).
        if (!first) {
            if (pos - cursor >= kCopyGap) {
                closeRun();
                keepOld(cursor, pos);
            } else {
                copyOld(cursor, pos);
            }
            cursor = pos;
        }
        const qsizetype mark = d.added.size();
        put(pos, end, pos, end, utf8);
        eager = {true, first, pos, end, shiftBefore, mark};
    }
    // The eager one taken back out into `held`, as if it had waited there.
    void unEager() {
        Pending& p = held;
        p.any = true;
        p.pos = p.from = eager.pos;
        p.end = p.to = eager.end;
        p.text = QByteArray(d.added.constData() + eager.mark, d.added.size() - eager.mark);
        d.added.resize(eager.mark);
        if (runStart > eager.mark) runStart = eager.mark;
        shift = eager.shiftBefore;
        if (wantEach) each.pop_back();
        cursor = eager.pos;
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
    try {
        s->add(bytePos, byteLength, utf8);
    } catch (...) {
        s->rollBack();
        s->spent = true;
        throw;
    }
}

void ReplaceBatch::reserve(qint64 bytes) {
    if (s->spent || bytes <= 0) return;
    try {
        s->reserveAdded(bytes);
    } catch (...) {
        s->rollBack();
        s->spent = true;
        throw;
    }
}

void ReplaceBatch::addAll(Source& next) {
    if (s->spent) return;
    try {
        s->addAll(next);
    } catch (...) {
        s->rollBack();
        s->spent = true;
        throw;
    }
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
            const qsizetype mark = used + qsizetype(p0 - b.cursor);
            for (qint64 at = b.cursor; at < p0;) {
                const Piece& piece = b.oldAt(at);
                const qint64 m = std::min(p0, b.oldEnd);
                std::memcpy(w, b.d.data(piece) + (at - b.oldStart), size_t(m - at));
                w += m - at;
                at = m;
            }
            if (!utf8.isEmpty()) std::memcpy(w, utf8.data(), size_t(utf8.size()));
            w += utf8.size();
            used = qsizetype(w - a.constData());
            if (b.wantEach) b.each.push_back({p0 + b.shift, end - p0, utf8.size()});
            b.eager = {true, false, p0, end, b.shift, mark};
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
        b.putEager(pos, end, utf8);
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
    Edit e;
    e.bytePos = lo;
    e.removedBytes = hi - lo;
    e.insertedBytes = b.out.bytes;
    e.utf16Pos = d.byteToUtf16(lo);
    e.removedUtf16 = d.byteToUtf16(hi) - e.utf16Pos;
    e.line = d.lineOfByte(lo);
    e.removedBreaks = d.lineOfByte(hi) - e.line;
    const qint64 unitsBefore = d.unitsOf(d.root), breaksBefore = d.breaksOf(d.root);
    const std::vector<EditListener*> listeners = d.listeners;
    const int fresh = b.out.finish();
    const size_t oldPieces = d.piecesIn(d.root, 0, lo, hi);
    std::vector<Piece> removed;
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

    e.insertedUtf16 = d.unitsOf(d.root) - unitsBefore + e.removedUtf16;
    e.insertedBreaks = d.breaksOf(d.root) - breaksBefore + e.removedBreaks;
    for (EditListener* l : listeners) l->editedMany(*doc, e, b.each);
}

void Document::replaceWhole(QByteArray utf8) {
    const qint64 oldBytes = d->length();
    if (oldBytes == 0 && utf8.isEmpty()) return;
    Edit e;
    e.origin = Edit::Origin::Whole;
    e.removedBytes = oldBytes;
    e.removedUtf16 = utf16Length();
    e.removedBreaks = d->breaksOf(d->root);

    size_t slot = 0;
    while (slot < d->taken.size() && !d->taken[slot].isEmpty()) ++slot;
    if (slot == d->taken.size()) d->taken.emplace_back();
    d->taken[slot] = std::move(utf8);
    const QByteArray& buf = d->taken[slot];
    std::vector<Piece> pieces;
    pieces.reserve(size_t(buf.size() / kMaxPiece + 2));
    for (qint64 from = 0; from < buf.size();) {
        qint64 to = std::min<qint64>(buf.size(), from + kMaxPiece);
        if (to < buf.size()) to = from + cutBefore(QByteArrayView(buf).sliced(qsizetype(from)), to - from);
        Piece p;
        p.taken = quint16(slot + 1);
        p.start = from;
        p.length = quint32(to - from);
        pieces.push_back(p);
        from = to;
    }
    d->countAll(pieces, buf.size());
    const int tree = d->build(pieces);
    std::vector<Piece> old;
    d->collect(d->root, old);
    d->root = tree;
    d->cachedStart = d->cachedEnd = -1;

    Impl::Step st;
    st.pos = 0;
    st.insertedBytes = buf.size();
    st.removedBytes = oldBytes;
    st.removed = std::move(old);
    st.typing = false;
    d->step = std::move(st);
    d->hasStep = true;

    // The text and the undo record hold every piece there is: a buffer neither uses is freed.
    std::vector<char> used(d->taken.size(), 0);
    used[slot] = 1;
    bool original = false, added = false;
    for (const Piece& p : d->step.removed) {
        if (p.taken)
            used[p.taken - 1] = 1;
        else
            (p.added ? added : original) = true;
    }
    for (size_t k = 0; k < used.size(); ++k)
        if (!used[k]) d->taken[k] = QByteArray();
    if (!original) d->original = QByteArray();
    if (!added) d->added = QByteArray();

    e.insertedBytes = buf.size();
    e.insertedUtf16 = utf16Length();
    e.insertedBreaks = d->breaksOf(d->root);
    d->tell(e, buf);
}

bool Document::canUndo() const { return d->hasStep; }

Edit Document::undo() {
    if (!d->hasStep) return Edit{};
    Impl::Step& st = d->step;
    Edit e;
    e.origin = Edit::Origin::Undo;
    e.bytePos = st.pos;
    e.removedBytes = st.insertedBytes;
    e.utf16Pos = d->byteToUtf16(st.pos);
    e.removedUtf16 = d->byteToUtf16(st.pos + st.insertedBytes) - e.utf16Pos;
    e.line = d->lineOfByte(st.pos);
    e.removedBreaks = d->lineOfByte(st.pos + st.insertedBytes) - e.line;
    const qint64 unitsBefore = utf16Length(), breaksBefore = d->breaksOf(d->root);

    std::vector<Piece> back = d->swap(st.pos, st.insertedBytes, st.removed);
    const qint64 restored = st.removedBytes;
    st.removed = std::move(back);
    st.removedBytes = st.insertedBytes;
    st.insertedBytes = restored;
    st.typing = false;  // typing after an Undo starts a step of its own

    e.insertedBytes = restored;
    e.insertedUtf16 = utf16Length() - unitsBefore + e.removedUtf16;
    e.insertedBreaks = d->breaksOf(d->root) - breaksBefore + e.removedBreaks;
    if (!d->listeners.empty()) d->tell(e, d->bytes(e.bytePos, e.insertedBytes));
    return e;
}

void Document::clearUndo() {
    d->hasStep = false;
    d->step = Impl::Step{};
}

void Document::forEachChunk(qint64 bytePos, qint64 end, const std::function<bool(QByteArrayView)>& visit) const {
    bytePos = std::clamp<qint64>(bytePos, 0, d->length());
    end = std::clamp<qint64>(end, bytePos, d->length());
    d->walk(d->root, 0, bytePos, end, visit);
}

struct TextSnapshot::Impl {
    std::vector<QByteArray> buffers;  // held, so that the spans stay valid and unchanged
    std::vector<QByteArrayView> spans;
    std::vector<qint64> starts;  // of each span
    qint64 size = 0;
};

TextSnapshot::TextSnapshot() : d(std::make_shared<Impl>()) {}

qint64 TextSnapshot::size() const { return d->size; }

void TextSnapshot::forEachChunk(qint64 from, qint64 to, const std::function<bool(QByteArrayView)>& visit) const {
    from = std::clamp<qint64>(from, 0, d->size);
    to = std::clamp<qint64>(to, from, d->size);
    if (from >= to) return;
    size_t k = size_t(std::upper_bound(d->starts.begin(), d->starts.end(), from) - d->starts.begin()) - 1;
    for (; k < d->spans.size() && d->starts[k] < to; ++k) {
        const qint64 s0 = d->starts[k], s1 = s0 + d->spans[k].size();
        const qint64 a = std::max(from, s0), b = std::min(to, s1);
        if (!visit(d->spans[k].sliced(qsizetype(a - s0), qsizetype(b - a)))) return;
    }
}

TextSnapshot Document::snapshot() const {
    auto impl = std::make_shared<TextSnapshot::Impl>();
    impl->buffers.push_back(d->original);
    impl->buffers.push_back(d->added);
    for (const QByteArray& b : d->taken) impl->buffers.push_back(b);
    // Pieces side by side in one buffer (a batch's copied stretches) are one span.
    d->walk(d->root, 0, 0, d->length(), [&](QByteArrayView v) {
        if (!impl->spans.empty() && impl->spans.back().data() + impl->spans.back().size() == v.data()) {
            const QByteArrayView& last = impl->spans.back();
            impl->spans.back() = QByteArrayView(last.data(), last.size() + v.size());
        } else {
            impl->starts.push_back(impl->size);
            impl->spans.push_back(v);
        }
        impl->size += v.size();
        return true;
    });
    // The append buffer grows in place, and byteAt and the batch keep pointers into it: the
    // document takes a copy of its own now rather than have a later append move it.
    if (!d->added.isEmpty()) {
        QByteArray own;
        own.reserve(d->added.capacity());
        own.append(d->added);
        d->added = std::move(own);
        d->cachedStart = d->cachedEnd = -1;
    }
    TextSnapshot t;
    t.d = std::move(impl);
    return t;
}

void Document::addListener(EditListener* l) {
    if (std::find(d->listeners.begin(), d->listeners.end(), l) == d->listeners.end()) d->listeners.push_back(l);
}
void Document::removeListener(EditListener* l) {
    d->listeners.erase(std::remove(d->listeners.begin(), d->listeners.end(), l), d->listeners.end());
}

}  // namespace text
