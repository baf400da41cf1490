#include "search/core/findtext.h"
#include "text/document.h"
#include "text/utf8.h"
#include <QChar>
#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

inline char32_t fold(char32_t c) {
    if (c < 0x80) return c - U'A' < 26u ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

// Every code point whose folding is not itself, as (folded, code point), sorted: the
// reverse of fold(), to know which characters an occurrence may start with.
const std::vector<std::pair<char32_t, char32_t>>& unfoldTable() {
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> t;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c == 0xD800) c = 0xE000;
            const char32_t f = fold(c);
            if (f != c) t.emplace_back(f, c);
        }
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// Everything that folds to f.
std::vector<char32_t> foldClass(char32_t f) {
    std::vector<char32_t> out;
    if (fold(f) == f) out.push_back(f);
    const auto& t = unfoldTable();
    auto it = std::lower_bound(t.begin(), t.end(), std::make_pair(f, char32_t(0)));
    for (; it != t.end() && it->first == f; ++it) out.push_back(it->second);
    return out;
}

inline char32_t next16(const char16_t* p, qsizetype n, qsizetype& i) {
    const char16_t u = p[i++];
    if (QChar::isHighSurrogate(u) && i < n && QChar::isLowSurrogate(p[i])) return QChar::surrogateToUcs4(u, p[i++]);
    return u;
}

inline char32_t next8(const uchar* p, qsizetype n, qsizetype& i) {
    int len;
    const char32_t c = text::utf8::decodeAt(p, n, i, len);
    i += len;
    return c;
}

// A text unit as the skip search compares it: ASCII folded, anything else one key that no
// ASCII needle holds.
struct KeyTable {
    uchar key[256];
    KeyTable() {
        for (int c = 0; c < 256; ++c) key[c] = c < 0x80 ? uchar(fold(char32_t(c))) : uchar(0x80);
    }
};
const KeyTable kKeys;
inline uchar asciiKey(uchar u) { return kKeys.key[u]; }
inline uchar asciiKey(char16_t u) { return u < 0x80 ? kKeys.key[u] : uchar(0x80); }

// The sought text, folded, with what a fast scan needs.
struct Needle {
    std::vector<char32_t> cps;  // folded code points
    qsizetype units = 0;        // UTF-16 length: an occurrence has the same
    // Every code point of the needle and everything folding to it is ASCII: an occurrence is
    // then ASCII too and a skip search over folded bytes (or UTF-16 units) finds it.
    bool ascii = true;
    std::vector<uchar> pattern;        // folded ASCII bytes, when ascii
    std::array<qsizetype, 256> shift;  // Horspool shifts over folded keys, when ascii
    // Which text characters may start an occurrence.
    std::array<bool, 256> firstByte{};   // UTF-8 lead bytes
    std::array<bool, 128> firstAscii{};  // UTF-16 units below 128
    std::vector<char16_t> firstUnits;    // other UTF-16 first units
    // The first few bytes firstByte allows, and how many it allows.
    std::array<uchar, 4> leads{};
    int leadCount = 0;

    explicit Needle(QStringView s) : units(s.size()) {
        const char16_t* p = s.utf16();
        for (qsizetype i = 0; i < s.size();) cps.push_back(fold(next16(p, s.size(), i)));
        for (char32_t f : cps) {
            if (!ascii) break;
            for (char32_t c : foldClass(f)) ascii = ascii && c < 0x80;
            ascii = ascii && f < 0x80;
        }
        if (ascii) {
            for (char32_t f : cps) pattern.push_back(uchar(f));
            const qsizetype m = qsizetype(pattern.size());
            shift.fill(m);
            for (qsizetype j = 0; j + 1 < m; ++j) shift[pattern[size_t(j)]] = m - 1 - j;
        }
        for (char32_t c : foldClass(cps.front())) {
            if (c < 0x80) {
                firstByte[c] = true;
                firstAscii[c] = true;
                continue;
            }
            firstUnits.push_back(c >= 0x10000 ? QChar::highSurrogate(c) : char16_t(c));
            if (c < 0x800)
                firstByte[0xC0 | (c >> 6)] = true;
            else if (c < 0x10000)
                firstByte[0xE0 | (c >> 12)] = true;
            else
                firstByte[0xF0 | (c >> 18)] = true;
        }
        for (size_t b = 0; b < firstByte.size(); ++b)
            if (firstByte[b]) {
                if (leadCount < 4) leads[size_t(leadCount)] = uchar(b);
                ++leadCount;
            }
    }
};

template <class Unit>
qsizetype skipSearch(const Unit* p, qsizetype n, qsizetype from, const Needle& nd) {
    const qsizetype m = qsizetype(nd.pattern.size());
    const uchar* pat = nd.pattern.data();
    const uchar last = pat[m - 1];
    for (qsizetype i = from; i <= n - m;) {
        const uchar k = asciiKey(p[i + m - 1]);
        if (k == last) {
            qsizetype j = 0;
            while (j < m - 1 && asciiKey(p[i + j]) == pat[j]) ++j;
            if (j == m - 1) return i;
        }
        i += nd.shift[k];
    }
    return -1;
}

bool matches16(const char16_t* p, qsizetype n, qsizetype i, const Needle& nd) {
    const qsizetype start = i;
    for (char32_t f : nd.cps) {
        if (i >= n || fold(next16(p, n, i)) != f) return false;
    }
    return i - start == nd.units;
}

bool matches8(const uchar* p, qsizetype n, qsizetype i, const Needle& nd) {
    qsizetype units = 0;
    for (char32_t f : nd.cps) {
        if (i >= n) return false;
        const char32_t c = next8(p, n, i);
        if (fold(c) != f) return false;
        units += c >= 0x10000 ? 2 : 1;
    }
    return units == nd.units;
}

qsizetype search16(const char16_t* p, qsizetype n, qsizetype from, const Needle& nd) {
    if (from < 0 || from > n - nd.units) return -1;
    if (nd.ascii) return skipSearch(p, n, from, nd);
    const auto& others = nd.firstUnits;
    for (qsizetype i = from, last = n - nd.units; i <= last; ++i) {
        const char16_t u = p[i];
        const bool candidate = u < 0x80 ? nd.firstAscii[u] : std::find(others.begin(), others.end(), u) != others.end();
        if (candidate && matches16(p, n, i, nd)) return i;
    }
    return -1;
}

qsizetype search8(const uchar* p, qsizetype n, qsizetype from, const Needle& nd) {
    if (from < 0 || from >= n) return -1;
    if (nd.ascii) return skipSearch(p, n, from, nd);
    qsizetype i = from;
#ifdef __SSE2__
    // Sixteen bytes at a time against the few bytes an occurrence may start with ("his"
    // folds with U+017F, so no skip search).
    const int k = nd.leadCount;
    if (k >= 1 && k <= 4) {
        __m128i c[4];
        for (int j = 0; j < 4; ++j) c[j] = _mm_set1_epi8(char(nd.leads[size_t(j < k ? j : 0)]));
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c[0]), _mm_cmpeq_epi8(v, c[1])),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, c[2]), _mm_cmpeq_epi8(v, c[3])));
            for (unsigned mask = unsigned(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
                const qsizetype at = i + __builtin_ctz(mask);
                if (matches8(p, n, at, nd)) return at;
            }
        }
    }
#endif
    for (; i < n; ++i)
        if (nd.firstByte[p[i]] && matches8(p, n, i, nd)) return i;
    return -1;
}

}  // namespace

qint64 findText(QStringView text, QStringView needle, qint64 from) {
    from = std::max<qint64>(from, 1);
    if (from > text.size()) return 0;
    if (needle.isEmpty()) return from;
    const qsizetype at = search16(text.utf16(), text.size(), qsizetype(from - 1), Needle(needle));
    return at < 0 ? 0 : at + 1;
}

qint64 findTextUtf8(QByteArrayView text, QStringView needle, qint64 from) {
    from = std::max<qint64>(from, 0);
    if (from >= text.size()) return -1;
    if (needle.isEmpty()) return from;
    return search8(reinterpret_cast<const uchar*>(text.data()), text.size(), qsizetype(from), Needle(needle));
}

qint64 findTextInDocument(const text::Document& doc, QStringView needle, qint64 from, qint64 window) {
    return findTextInDocument(doc, needle, from, Progress(), window);
}

qint64 findTextInDocument(const text::Document& doc, QStringView needle, qint64 from, const Progress& progress,
                          qint64 window) {
    const qint64 n = doc.byteLength();
    // A sought UTF-16 unit matches a character of at most 4 bytes.
    const qint64 overlap = 4 * qint64(needle.size());
    window = std::max<qint64>(window, 4);
    qint64 nextReport = 0;  // the byte from which progress hears again
    for (qint64 pos = std::max<qint64>(from, 0); pos < n;) {
        if (progress && pos >= nextReport) {
            if (!progress(pos, n)) return searchStopped;
            nextReport = pos + progressStepBytes;
        }
        const QByteArray chunk = doc.bytes(pos, window + overlap);
        const qint64 at = findTextUtf8(chunk, needle, 0);
        const bool last = pos + chunk.size() >= n;
        // A match starting past `window` may have an earlier one beside it that runs out of
        // this chunk; the next chunk, which begins at or before `window`, finds both.
        if (at >= 0 && (at < window || last)) return pos + at;
        if (last) return -1;
        const qint64 next = pos + window;
        const QByteArray head = doc.bytes(next - 3, 4);
        pos = next - 3 + text::utf8::characterStart(head, 3);
    }
    return -1;
}

qint64 searchStartByte(const text::Document& doc, qint64 utf16) {
    if (utf16 <= 0) return 0;
    const qint64 b = doc.utf16ToByte(utf16);
    if (doc.byteToUtf16(b) == utf16) return b;
    return doc.utf16ToByte(utf16 - 1) + 4;
}

namespace {

// The document's bytes through a window copied out of it and moved along as the search
// goes: the page is copied once in all, a window at a time, and a match is found with the
// same scan as a contiguous text (reading the spans of forEachChunk would need the same
// stitching at every span's edge, and spans are 16 KB).
class WindowReader {
public:
    WindowReader(const text::Document& doc, qint64 window, qint64 overlap)
        : doc_(doc), size_(doc.byteLength()), window_(window), overlap_(overlap) {}

    // Bytes [pos, pos + len) clamped to the document; pos must start a character. Valid
    // until the next call.
    QByteArrayView view(qint64 pos, qint64 len) {
        len = std::clamp<qint64>(len, 0, size_ - pos);
        // A long chain of replacements can be longer than a window: its copy is then whole.
        if (pos < at_ || pos + len > at_ + buf_.size()) load(pos, len);
        return QByteArrayView(buf_.constData() + (pos - at_), len);
    }

    // The first occurrence starting in [from, limit), from at a character start; -1 if none.
    qint64 find(qint64 from, qint64 limit, const Needle& nd) {
        if (from < at_ || from >= at_ + window_) load(from);
        while (from < limit && from < size_) {
            const bool last = at_ + buf_.size() >= size_;
            const qint64 scan = std::min<qint64>(buf_.size(), limit - at_ + overlap_);
            const qint64 hit =
                search8(reinterpret_cast<const uchar*>(buf_.constData()), qsizetype(scan), qsizetype(from - at_), nd);
            if (hit >= 0 && at_ + hit >= limit) return -1;
            // A hit past the window may have an earlier one beside it that runs out of this
            // copy; the next window, which starts at or before the window's end, finds both.
            if (hit >= 0 && (hit < window_ || last)) return at_ + hit;
            if (last || at_ + window_ >= limit) return -1;
            from = at_ + text::utf8::characterStart(buf_, qsizetype(window_));
            load(from);
        }
        return -1;
    }

private:
    void load(qint64 pos, qint64 atLeast = 0) {
        at_ = pos;
        buf_ = doc_.bytes(pos, std::max(window_ + overlap_, atLeast));
    }
    const text::Document& doc_;
    const qint64 size_, window_, overlap_;
    qint64 at_ = -(qint64(1) << 62);  // nothing held yet
    QByteArray buf_;
};

// Bytes taken by the first `units` UTF-16 units of `bytes` (each invalid byte one unit).
qint64 bytesOfUnits(QByteArrayView bytes, qint64 units) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype i = 0;
    for (qint64 u = 0; u < units && i < bytes.size();) u += next8(p, bytes.size(), i) >= 0x10000 ? 2 : 1;
    return i;
}

}  // namespace

DocumentReplaceAll replacementsInDocument(const text::Document& doc, QStringView needle, QStringView with,
                                          qint64 searchFrom, const ReplacementSink& put, const Progress& progress,
                                          qint64 window) {
    DocumentReplaceAll r;
    const qint64 len16 = doc.utf16Length(), size = doc.byteLength();
    const qint64 from = std::max<qint64>(searchFrom, 1);
    if (from > len16) return r;
    if (needle.isEmpty()) {
        // Zero-length matches step to the last character; nothing is written over them.
        r.found = true;
        r.caret = len16 - 1;
        return r;
    }
    const Needle nd(needle);
    const qsizetype n = needle.size(), w = with.size();
    const qint64 most = 4 * qint64(n);  // bytes an occurrence (or n units of text) can take
    const QByteArray withUtf8 = text::utf8::fromText(with);
    WindowReader rd(doc, std::max<qint64>(window, 4), most + 4);
    qint64 i = searchStartByte(doc, from - 1);  // the text before byte i is done with
    qint64 growth = 0;                          // UTF-16 units the edits so far add to the text before i
    bool inserted = false;                      // some occurrence was replaced: the text before i ends with `with`
    // The replacement being built covers [pending, i); its text is `with`, or `chain` when
    // occurrences reaching out of the inserted text were replaced as well.
    qint64 pending = -1;
    QString chain;
    bool chained = false;
    auto finish = [&] {
        if (pending < 0) return;
        // One copy of the usual replacement text shared by all of its uses.
        const QByteArray utf8 = chained ? text::utf8::fromText(chain) : withUtf8;
        const QByteArrayView old = rd.view(pending, i - pending);
        const bool same = old.size() == utf8.size() && std::equal(old.begin(), old.end(), utf8.cbegin());
        if (!same) put(pending, i - pending, utf8);
        pending = -1;
    };
    // An occurrence reaching out of the inserted text starts with a character of `with` that
    // folds to the needle's first; with none such the check below is skipped (it costs a
    // few allocations a replacement).
    bool reachOut = false;
    for (qsizetype a = std::max<qsizetype>(1, w - n + 1); a < w && n >= 2 && !reachOut;) {
        qsizetype j = a;
        reachOut = fold(next16(with.utf16(), w, j)) == nd.cps.front();
        ++a;
    }
    qint64 nextReport = 0;  // the next byte at which progress hears
    qint64 resume = 0;      // no occurrence begins before this (searched already)
    for (;;) {
        if (inserted && reachOut) {
            // The next search starts inside the inserted text: an occurrence there counts
            // only when it reaches past it into the rest of the page.
            const qsizetype first = std::max<qsizetype>(1, w - n + 1);  // in `with`
            const qsizetype k = w - first;
            if (k > 0) {
                QString window = with.mid(first).toString();
                const QByteArrayView after = rd.view(i, most);
                window += text::utf8::toTextPerByte(after).left(n - 1);
                const qsizetype q = search16(QStringView(window).utf16(), window.size(), 0, nd);
                if (q >= 0 && q < k) {
                    const qsizetype at = first + q;      // where it starts in `with`
                    const qsizetype own = n - (w - at);  // units it takes from the page
                    i += bytesOfUnits(after, own);
                    if (!chained) chain = with.toString();
                    chained = true;
                    chain.truncate(chain.size() - (w - at));
                    chain += with;
                    growth += at - own;
                    ++r.replacements;
                    continue;
                }
            }
        }
        qint64 start = std::max(resume, i);
        // With an empty replacement the search resumes one character past the deletion.
        if (inserted && w == 0) {
            int len = 1;
            if (i < size) {
                const QByteArrayView c = rd.view(i, 4);
                text::utf8::decodeAt(reinterpret_cast<const uchar*>(c.data()), c.size(), 0, len);
            }
            start = std::max(resume, i + len);
        }
        if (start >= nextReport) {
            if (!keepGoing(progress, std::min(start, size), size)) {
                r.cancelled = true;
                return r;
            }
            nextReport = start + (progress ? progressStepBytes : size + 1);
        }
        const qint64 limit = std::min(nextReport, size);
        const qint64 p = rd.find(start, limit, nd);
        if (p < 0) {
            if (limit >= size) break;
            resume = limit;
            continue;
        }
        finish();
        qint64 end = p + n;
        if (!nd.ascii) {
            const QByteArrayView m = rd.view(p, most);
            const auto* b = reinterpret_cast<const uchar*>(m.data());
            qsizetype j = 0;
            for (size_t c = 0; c < nd.cps.size(); ++c) next8(b, m.size(), j);
            end = p + j;
        }
        pending = p;
        chained = false;
        i = end;
        inserted = true;
        growth += w - n;
        ++r.replacements;
    }
    if (r.replacements == 0) return r;
    finish();
    r.found = true;
    r.caret = doc.byteToUtf16(i) + growth;
    return r;
}

DocumentReplaceAll replaceAllInDocument(text::ReplaceBatch& batch, const text::Document& doc, QStringView needle,
                                        QStringView with, qint64 searchFrom, const Progress& progress, qint64 window) {
    return replacementsInDocument(
        doc, needle, with, searchFrom, [&](qint64 pos, qint64 len, const QByteArray& utf8) { batch.add(pos, len, utf8); },
        progress, window);
}
