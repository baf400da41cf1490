// The treap of pieces: split, merge, building, walking, and an edit's widening and its
// application to the tree (piece_tree.h says what each leaves).
#include "text/piece_tree.h"
#include "base/parallel.h"

namespace text::detail {

namespace {

// A valid sequence or a CR LF that a boundary between `before` (its last bytes, oldest
// first) and `after` (its first bytes) would cut: how many bytes of it lie on each side.
struct Straddle {
    int back = 0, forward = 0;
};
Straddle straddleAt(const uchar* before, int nb, const uchar* after, int na) {
    if (nb == 0 || na == 0) return {};
    if (linebreak::isPair(before[nb - 1], after[0])) return {1, 1};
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

qint64 cutBefore(QByteArrayView b, qint64 pos) {
    qint64 c = utf8::characterStart(b, qsizetype(pos));
    if (c > 0 && c < b.size() && linebreak::isPair(b[c - 1], b[c])) --c;
    return c > 0 ? c : pos;  // only a pathological run of 64 K can leave no choice
}

qint64 totalBytes(const std::vector<Piece>& ps) {
    qint64 n = 0;
    for (const Piece& p : ps) n += p.length;
    return n;
}

size_t PieceTree::piecesIn(int t, qint64 base, qint64 from, qint64 to) const {
    if (t < 0 || from >= to) return 0;
    const Node& n = at(t);
    const qint64 ps = base + bytesOf(n.left), pe = ps + n.piece.length;
    size_t k = from < pe && to > ps ? 1 : 0;
    if (from < ps) k += piecesIn(n.left, base, from, to);
    if (to > pe) k += piecesIn(n.right, pe, from, to);
    return k;
}

int PieceTree::merge(int a, int b) {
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

Piece PieceTree::slice(const Piece& p, qint64 from, qint64 to) const {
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

void PieceTree::split(int t, qint64 pos, int& l, int& r) {
    cached = {};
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

void PieceTree::collect(int t, std::vector<Piece>& out) {
    if (t < 0) return;
    collect(at(t).left, out);
    out.push_back(at(t).piece);
    collect(at(t).right, out);
    freeNodes.push_back(t);
}

int PieceTree::build(const std::vector<Piece>& pieces) {
    Builder b{*this, {}};
    for (const Piece& p : pieces) b(p);
    return b.finish();
}

void PieceTree::fix(int t) {
    if (t < 0) return;
    fix(at(t).left);
    fix(at(t).right);
    update(t);
}

void PieceTree::countAll(std::vector<Piece>& pieces, qint64 bytes) const {
    const int threads = base::threadsFor(bytes / base::bytesPerThread);
    base::parallelFor(threads, threads, [&](qsizetype first) {
        for (size_t k = size_t(first); k < pieces.size(); k += size_t(threads)) count(pieces[k]);
        return true;
    });
}

bool PieceTree::walk(int t, qint64 base, qint64 from, qint64 to,
                     const std::function<bool(QByteArrayView)>& visit) const {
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

QByteArray PieceTree::bytes(qint64 pos, qint64 len) const {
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

void PieceTree::widen(Span& s, ByteCache& cache) const {
    s.from = s.pos;
    s.to = s.end;
    // A cut needs an LF or a continuation byte just after it; most edits see neither.
    const qint64 n = length();
    auto cannotFollowCut = [&](qint64 at) {
        if (at >= n) return true;
        const uchar c = byteAt(at, cache);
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
            const int nb = read(b0, int(*at - b0), before, cache), na = read(*at, 3, after, cache);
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

std::vector<Piece> PieceTree::apply(const std::vector<Span>& spans, qint64& insertedBytes) {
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
            appendPieces(startInAdded, added.size() - startInAdded, [&](const Piece& p) { lastPieces.push_back(p); });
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

bool PieceTree::extendLast(int tree, const Piece& p) {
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

}  // namespace text::detail
