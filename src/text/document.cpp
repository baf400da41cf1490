// The document's interface: loading, reading and converting through the piece tree,
// single edits and their one-level undo, the whole text replaced, snapshots, listeners.
#include "text/document.h"
#include "text/census_impl.h"
#include "text/document_impl.h"

namespace text {

using detail::kMaxPiece;
using detail::Piece;

// The text lives in an Impl as a tree of pieces, each a stretch of one buffer: original, added or
// a slot of taken. Loading and take() prepare a whole Impl aside and put it in place at the end,
// carrying the listeners over. An edit clamps its range, starts an EditMeter while the old text
// still stands, changes the tree, files the removed pieces in the single undo step and tells the
// listeners last. UTF-16 positions are turned into byte offsets first, as the tree is edited in
// bytes.
Document::Document() : d(std::make_unique<Impl>()) {}
Document::~Document() = default;

void Document::load(QByteArray utf8) {
    auto fresh = std::make_unique<Impl>();
    // The listeners are copied, not moved, so an exception while the pieces are built leaves the
    // current document as it was.
    fresh->listeners = d->listeners;
    fresh->original = std::move(utf8);
    std::vector<Piece> pieces;
    fresh->cutPieces(false, 0, 0, fresh->original.size(), [&](const Piece& p) { pieces.push_back(p); });
    fresh->countAll(pieces, fresh->original.size());
    fresh->root = fresh->build(pieces);
    d = std::move(fresh);
    // The loop runs over a copy of the list, so a listener may add or remove listeners from
    // reloaded(); one removed during the round is still called.
    for (EditListener* l : std::vector<EditListener*>(d->listeners)) l->reloaded();
}

void Document::load(QByteArray utf8, const TextCensus& census) {
    // Only the size is compared. The caller must pass the very bytes that were counted, because
    // the units and breaks of the census go into the tree without a recount; after dropFront()
    // that means the text without its first bytes.
    if (!census.finished() || census.size() != utf8.size()) {
        load(std::move(utf8));
        return;
    }
    auto fresh = std::make_unique<Impl>();
    fresh->listeners = d->listeners;
    fresh->original = std::move(utf8);
    Impl::Builder b{*fresh, {}};
    for (const TextCensus::Impl::Counted& c : census.d->pieces) b(c.piece());
    fresh->root = b.finish();
    d = std::move(fresh);
    for (EditListener* l : std::vector<EditListener*>(d->listeners)) l->reloaded();
}

void Document::take(Document& other) {
    // Without this test a document taking itself would swap its own text away.
    if (&other == this) return;
    auto fresh = std::make_unique<Impl>();
    fresh->listeners = std::move(other.d->listeners);
    std::swap(fresh, other.d);  // `other` now empty with its listeners; `fresh` its text
    fresh->listeners = d->listeners;
    // The undo step that came with the text is dropped, so canUndo() is false after a take.
    fresh->hasStep = false;
    fresh->step = {};
    d = std::move(fresh);
    for (EditListener* l : std::vector<EditListener*>(d->listeners)) l->reloaded();
}

qint64 Document::byteLength() const { return d->length(); }
qint64 Document::utf16Length() const { return d->unitsOf(d->root); }
// Breaks separate lines, so an empty text has one line and "a\nb\n" has three.
qint64 Document::lineCount() const { return d->breaksOf(d->root) + 1; }

qint64 Document::byteToUtf16(qint64 bytePos) const { return d->byteToUtf16(bytePos); }
qint64 Document::utf16ToByte(qint64 utf16Pos) const { return d->utf16ToByte(utf16Pos); }
qint64 Document::lineOfByte(qint64 bytePos) const { return d->lineOfByte(bytePos); }
qint64 Document::lineOfUtf16(qint64 utf16Pos) const { return d->lineOfByte(d->utf16ToByte(utf16Pos)); }
qint64 Document::lineStartByte(qint64 line) const { return d->lineStartByte(line); }
qint64 Document::lineStartUtf16(qint64 line) const { return d->byteToUtf16(d->lineStartByte(line)); }
qint64 Document::lineLengthBytes(qint64 line) const {
    // lineCount() is at least 1, so the upper bound cannot fall below 0, which std::clamp
    // requires.
    line = std::clamp<qint64>(line, 0, lineCount() - 1);
    return d->lineEndByte(line) - d->lineStartByte(line);
}
qint64 Document::lineLengthUtf16(qint64 line) const {
    line = std::clamp<qint64>(line, 0, lineCount() - 1);
    // Both ends are converted because a byte count is no unit count: "é" is two bytes but one
    // unit.
    return d->byteToUtf16(d->lineEndByte(line)) - d->byteToUtf16(d->lineStartByte(line));
}

QByteArray Document::bytes(qint64 bytePos, qint64 length) const { return d->bytes(bytePos, length); }
QString Document::text(qint64 utf16Pos, qint64 length) const {
    utf16Pos = std::clamp<qint64>(utf16Pos, 0, utf16Length());
    // The length is clamped against the position already clamped: 10 units from 8 in a text of 12
    // gives 4.
    length = std::clamp<qint64>(length, 0, utf16Length() - utf16Pos);
    const qint64 a = d->utf16ToByte(utf16Pos), b = d->utf16ToByte(utf16Pos + length);
    return utf8::toTextPerByte(d->bytes(a, b - a));
}
char Document::byteAt(qint64 bytePos) const {
    // A position outside the text gives '\0', the same as a NUL byte in the text, so callers who
    // care must check the range themselves.
    return bytePos < 0 || bytePos >= d->length() ? '\0' : char(d->byteAt(bytePos));
}

void Document::replaceBytes(qint64 bytePos, qint64 length, QByteArrayView utf8, bool merge) {
    bytePos = std::clamp<qint64>(bytePos, 0, d->length());
    length = std::clamp<qint64>(length, 0, d->length() - bytePos);
    if (length == 0 && utf8.isEmpty()) return;

    const detail::EditMeter meter(*d, bytePos, length);

    // A copy first when the new text lies in our own buffers, which the edit may move.
    QByteArray own;
    const char* b0 = d->added.constData();
    const char* o0 = d->original.constData();
    if ((utf8.data() >= b0 && utf8.data() < b0 + d->added.capacity()) ||
        (utf8.data() >= o0 && utf8.data() < o0 + d->original.size())) {
        // own lives to the end of the function because utf8 is a view into it and is read again
        // when the listeners are told.
        own = utf8.toByteArray();
        utf8 = own;
    }
    Impl::Span s;
    s.pos = bytePos;
    s.end = bytePos + length;
    s.utf8 = utf8;
    // From here on s.from and s.to bound the old text that is replaced, and the undo step is
    // recorded in them rather than in pos and end.
    d->widen(s);

    Impl::Step& st = d->step;
    const qint64 stepEnd = st.pos + st.insertedBytes;
    // Touching is enough to extend. A step at 10 with 3 bytes inserted covers 10 to 13: an edit
    // from 13 joins it, one that begins at 15 starts a new step and the old one is lost.
    const bool extend = merge && d->hasStep && st.typing && s.from <= stepEnd && s.to >= st.pos;
    qint64 inserted = 0;
    std::vector<Piece> removed = d->apply({s}, inserted);
    if (extend) {
        // The step now spans both: what this edit removed outside the step's own text was
        // the old text's and joins the step's removed pieces.
        std::vector<Piece> joined = d->slicePieces(removed, s.from, s.from, st.pos);
        // The order is that of the old text: what lay before the step, what the step had removed,
        // what lay after it. Undo puts the pieces back in this order.
        joined.insert(joined.end(), st.removed.begin(), st.removed.end());
        const std::vector<Piece> after = d->slicePieces(removed, s.from, stepEnd, s.to);
        joined.insert(joined.end(), after.begin(), after.end());
        const qint64 newFrom = std::min(st.pos, s.from);
        const qint64 oldSpanEnd = std::max(stepEnd, s.to);
        // For a step covering 10 to 13 and an edit putting 1 byte over 12 to 15, the span is 10 to
        // 15 and the result 5 - 3 + 1 = 3: two bytes kept and one new.
        st.insertedBytes = oldSpanEnd - newFrom - (s.to - s.from) + inserted;
        st.pos = newFrom;
        st.removed = std::move(joined);
        st.removedBytes = detail::totalBytes(st.removed);
    } else {
        st.pos = s.from;
        st.insertedBytes = inserted;
        st.removedBytes = s.to - s.from;
        st.removed = std::move(removed);
        st.typing = true;
        d->hasStep = true;
    }

    // Listeners are told of the clamped range the caller asked for, not of s.from to s.to, and
    // only once the undo step is complete.
    d->tell(meter.done(*d, utf8.size()), utf8);
}

void Document::replace(qint64 utf16Pos, qint64 length, QStringView text, bool merge) {
    utf16Pos = std::clamp<qint64>(utf16Pos, 0, utf16Length());
    length = std::clamp<qint64>(length, 0, utf16Length() - utf16Pos);
    const qint64 a = d->utf16ToByte(utf16Pos), b = d->utf16ToByte(utf16Pos + length);
    replaceBytes(a, b - a, utf8::fromText(text), merge);
}

void EditListener::editedMany(const Document& doc, const Edit& summary, const std::vector<ByteEdit>&) {
    // A batch is passed on as one edit, with the inserted bytes read back from doc, so the batch
    // must already be in the text.
    edited(summary, doc.bytes(summary.bytePos, summary.insertedBytes));
}

void Document::replaceWhole(QByteArray utf8) {
    const qint64 oldBytes = d->length();
    if (oldBytes == 0 && utf8.isEmpty()) return;
    const detail::EditMeter meter(*d, 0, oldBytes, Edit::Origin::Whole);

    // An emptied slot is used again before the list grows.
    size_t slot = 0;
    while (slot < d->taken.size() && !d->taken[slot].isEmpty()) ++slot;
    if (slot == d->taken.size()) d->taken.emplace_back();
    d->taken[slot] = std::move(utf8);
    // The reference is taken only now because emplace_back() above may move the elements of taken.
    const QByteArray& buf = d->taken[slot];
    std::vector<Piece> pieces;
    pieces.reserve(size_t(buf.size() / kMaxPiece + 2));
    // Pieces store the slot plus one, since 0 in their taken field means original or added.
    d->cutPieces(false, quint16(slot + 1), 0, buf.size(), [&](const Piece& p) { pieces.push_back(p); });
    d->countAll(pieces, buf.size());
    const int tree = d->build(pieces);
    std::vector<Piece> old;
    d->collect(d->root, old);
    d->root = tree;
    d->cached = {};

    Impl::Step st;
    st.pos = 0;
    st.insertedBytes = buf.size();
    st.removedBytes = oldBytes;
    st.removed = std::move(old);
    // With typing off, a merging edit that follows starts its own step instead of joining this
    // one.
    st.typing = false;
    d->step = std::move(st);
    d->hasStep = true;

    // The text and the undo record hold every piece there is: a buffer neither uses is freed.
    std::vector<char> used(d->taken.size(), 0);
    // The new text's own slot is marked by hand, as the loop below looks only at the undo record's
    // pieces.
    used[slot] = 1;
    bool original = false, added = false;
    for (const Piece& p : d->step.removed) {
        if (p.taken)
            used[p.taken - 1] = 1;
        else
            (p.added ? added : original) = true;
    }
    // Buffers are emptied, not erased: erasing would shift the slots that the remaining pieces
    // refer to by number.
    for (size_t k = 0; k < used.size(); ++k)
        if (!used[k]) d->taken[k] = QByteArray();
    if (!original) d->original = QByteArray();
    if (!added) d->added = QByteArray();

    d->tell(meter.done(*d, buf.size()), buf);
}

void Document::takeRoom(QByteArray spent, qint64 atLeast) {
    // With added empty no piece points into it, so it can be exchanged. A shared array is refused
    // because resizing it would allocate anew and lose the room it was offered for.
    if (!d->added.isEmpty() || !spent.isDetached() || spent.capacity() < atLeast) return;
    spent.resize(0);
    d->added = std::move(spent);
    d->cached = {};
}

bool Document::canUndo() const { return d->hasStep; }

Edit Document::undo() {
    if (!d->hasStep) return Edit{};
    Impl::Step& st = d->step;
    const detail::EditMeter meter(*d, st.pos, st.insertedBytes, Edit::Origin::Undo);

    // The pieces taken out become the step's removed ones, so a second undo() redoes. After typing
    // 5 bytes over 2 the step holds inserted 5, removed 2; undoing turns that into 2 and 5.
    std::vector<Piece> back = d->swap(st.pos, st.insertedBytes, st.removed);
    const qint64 restored = st.removedBytes;
    st.removed = std::move(back);
    st.removedBytes = st.insertedBytes;
    st.insertedBytes = restored;
    st.typing = false;  // typing after an Undo starts a step of its own

    const Edit e = meter.done(*d, restored);
    // The restored bytes are copied out only when somebody listens, as they may be the whole text.
    if (!d->listeners.empty()) d->tell(e, d->bytes(e.bytePos, e.insertedBytes));
    return e;
}

void Document::clearUndo() {
    d->hasStep = false;
    d->step = Impl::Step{};
}

void Document::forEachChunk(qint64 bytePos, qint64 end, const std::function<bool(QByteArrayView)>& visit) const {
    bytePos = std::clamp<qint64>(bytePos, 0, d->length());
    // The end is clamped to no less than bytePos, so a reversed range becomes an empty one.
    end = std::clamp<qint64>(end, bytePos, d->length());
    d->walk(d->root, 0, bytePos, end, visit);
}

// spans and starts run in parallel: span k begins at starts[k], and the next begins where it ends.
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
    // This also covers an empty snapshot, where starts has no entry and the - 1 below would wrap
    // around.
    if (from >= to) return;
    // The last span starting at or before from is the one holding it: with starts 0, 10, 25 and
    // from 12, upper_bound gives 2 and k is 1.
    size_t k = size_t(std::upper_bound(d->starts.begin(), d->starts.end(), from) - d->starts.begin()) - 1;
    for (; k < d->spans.size() && d->starts[k] < to; ++k) {
        const qint64 s0 = d->starts[k], s1 = s0 + d->spans[k].size();
        const qint64 a = std::max(from, s0), b = std::min(to, s1);
        if (!visit(d->spans[k].sliced(qsizetype(a - s0), qsizetype(b - a)))) return;
    }
}

TextSnapshot Document::snapshot() const {
    auto impl = std::make_shared<TextSnapshot::Impl>();
    // Copying a QByteArray shares its data, so holding the buffers costs no copy of the text.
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
        // Reserving the old capacity keeps the room for later appends, and the bytes keep their
        // offsets, so the pieces stay right.
        own.reserve(d->added.capacity());
        own.append(d->added);
        d->added = std::move(own);
        d->cached = {};
    }
    TextSnapshot t;
    t.d = std::move(impl);
    return t;
}

void Document::addListener(EditListener* l) {
    // Adding a listener twice has no effect. The list holds bare pointers, so a listener must be
    // removed before it is destroyed.
    if (std::find(d->listeners.begin(), d->listeners.end(), l) == d->listeners.end()) d->listeners.push_back(l);
}
void Document::removeListener(EditListener* l) {
    d->listeners.erase(std::remove(d->listeners.begin(), d->listeners.end(), l), d->listeners.end());
}

}  // namespace text
