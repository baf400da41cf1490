// The census: the SIMD count of a span (units, CRs, LFs, CR LF pairs, validity), which
// every count of the document model goes through, and a text counted part by part.
#include "text/census_impl.h"

namespace text {

namespace detail {

namespace {

// The sum cannot carry between bytes, since 0x7F + 0x7F is 0xFE, so the marks are exact and can be
// counted with a popcount. A matching byte gives t = 0 and ends as 0x80; t = 0x01 sums to 0x80 and
// t = 0x80 keeps its own top bit, so both end as 0.
inline quint64 bytesEqual(quint64 w, quint64 pattern) {
    const quint64 t = w ^ pattern, low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((t & low7) + low7) | t | low7);  // 0x80 in each byte of w equal to the pattern's
}

#ifdef __SSE2__
// The sum of absolute differences against zero adds up each half's eight lanes as unsigned bytes;
// the two 64-bit halves are then added.
inline qint64 laneSum(__m128i counts) {
    const __m128i s = _mm_sad_epu8(counts, _mm_setzero_si128());
    return _mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s));
}
#endif

// A span read on its own (a CR at its end is a break, a sequence cut short by its end is
// invalid).
}  // namespace

// Tries the widest step first and falls back to eight bytes, then to one character; lastCr carries
// a CR across every step, so a CR LF is found wherever the steps divide it. Such a pair adds one
// to each of crs, lfs and pairs. A LF at the very start is never paired, because the byte before
// the span is not looked at.
Tally tallySpan(const uchar* p, qint64 n) {
    constexpr quint64 ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    Tally t;
    bool lastCr = false;
    qint64 i = 0;
    while (i < n) {
#ifdef __SSE2__
        // A run of ASCII, sixteen bytes at a time, counted in byte lanes and added up every
        // 255 vectors: the build targets plain x86-64, where a popcount is a library call.
        if (i + 16 <= n) {
            const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
            // Puts a pending CR in byte 15, where a CR ending the previous vector would stand.
            __m128i prevCr = lastCr ? _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15) : _mm_setzero_si128();
            __m128i crs = _mm_setzero_si128(), lfs = crs, pairs = crs;
            qint64 j = i;
            int lanes = 0;
            while (j + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
                if (_mm_movemask_epi8(v) != 0) break;
                const __m128i isCr = _mm_cmpeq_epi8(v, cr), isLf = _mm_cmpeq_epi8(v, lf);
                // Moves each CR mark one byte on, to where its LF would be, and fills byte 0 from
                // the last byte of the vector before.
                const __m128i crBefore = _mm_or_si128(_mm_slli_si128(isCr, 1), _mm_srli_si128(prevCr, 15));
                // A matching lane holds 0xFF, which is -1, so subtracting the mask adds one.
                crs = _mm_sub_epi8(crs, isCr);
                lfs = _mm_sub_epi8(lfs, isLf);
                pairs = _mm_sub_epi8(pairs, _mm_and_si128(crBefore, isLf));
                prevCr = isCr;
                j += 16;
                // A byte lane holds at most 255, so one more vector could wrap it to 0.
                if (++lanes == 255) {
                    t.crs += laneSum(crs);
                    t.lfs += laneSum(lfs);
                    t.pairs += laneSum(pairs);
                    crs = lfs = pairs = _mm_setzero_si128();
                    lanes = 0;
                }
            }
            // When the very first vector holds a non-ASCII byte, j has not moved and the narrower
            // steps below take over.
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
                    // In a little-endian word the next character is the next higher byte, so a CR
                    // at byte 1 (0x8000) shifted by 8 meets a LF at byte 2 (0x800000). A CR in
                    // byte 7 is shifted out and goes on through lastCr, which pairs with a LF in
                    // byte 0.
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
        // Four bytes become a surrogate pair in UTF-16. An invalid byte counts as one unit and is
        // stepped over alone, so the scan always advances.
        t.units += len == 4 ? 2 : 1;
        if (len == 0) t.valid = false;
        i += len == 0 ? 1 : len;
        lastCr = false;
    }
    return t;
}

}  // namespace detail

using detail::kMaxPiece;

// Size 10 with parts of 4 gives starts 0, 4 and 8, the last part being shorter; size 0 still gives
// one part. partBytes must be above zero, or the loop would not end.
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
// Counts CR bytes, not line breaks: a CR LF divided between two parts has its CR here and its LF
// in the next part. Zero until countPart has run for k.
qint64 TextCensus::partCrs(qsizetype k) const { return d->crs[size_t(k)]; }
qint64 TextCensus::partLfs(qsizetype k) const { return d->lfs[size_t(k)]; }
bool TextCensus::finished() const { return d->finished; }
const TextCensus::Totals& TextCensus::totals() const { return d->totals; }

// Takes the whole text, not just the part. It writes only the entries of part k, and counting a
// part again replaces its earlier result. It must come before finish, which discards the lists it
// fills.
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

// Joins the parts' pieces in text order, so every part must have been counted first. Call it once:
// a second call would find no parts and leave no pieces and zero totals.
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
            // Cuts inside a part are kept as they are. The test for an empty list comes before p[b
            // - 1] is read, as the first piece has no byte before it.
            const bool clean = i > 0 || all.empty() ||
                               (!linebreak::isPair(p[b - 1], p[b]) && utf8::isCharacterBoundary(text, qsizetype(b)));
            if (clean) {
                all.push_back(c);
                continue;
            }
            // With pieces 60 to 100 and 100 to 150, a CR at 99 and a LF at 100, the range 60 to
            // 150 is cut anew, so the two are tallied together as a pair.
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

// Expects the text as it is after its first n bytes were removed, and n no greater than the length
// of the first piece, since only that piece is counted again. With a first piece of 50 bytes and n
// = 3, bytes 0 to 47 are tallied and the second piece moves from 50 to 47.
void TextCensus::dropFront(QByteArrayView text, qint64 n) {
    if (n <= 0 || d->pieces.empty()) return;
    const auto* p = reinterpret_cast<const uchar*>(text.data());
    const Impl::Counted first = d->pieces.front();
    for (Impl::Counted& c : d->pieces) c.start -= n;
    for (qint64& s : d->starts) s = std::max<qint64>(0, s - n);
    d->size -= n;
    const Impl::Counted now = Impl::tallied(p, 0, qint64(first.length) - n);
    // Adjusts by the difference, because the first part may hold further pieces whose counts
    // stand.
    d->crs[0] += qint64(now.crs) - qint64(first.crs);
    d->lfs[0] += qint64(now.lfs) - qint64(first.lfs);
    if (now.length > 0)
        d->pieces.front() = now;
    else
        d->pieces.erase(d->pieces.begin());
    d->totals = {};
    for (const Impl::Counted& c : d->pieces) d->add(c);
}

}  // namespace text
