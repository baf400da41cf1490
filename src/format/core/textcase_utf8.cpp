// The case conversions on UTF-8 bytes, read span by span: ASCII (nearly all of most pages)
// is mapped sixteen bytes at a time, every other character through Qt's mapping of that
// character or run alone, which for these conversions knows no context. The state carried
// from one span to the next is small: a character or a CR cut at a span's end, whether a
// line has begun, whether the last character was a blank. A large text is converted in
// several ranges at once, each written into its own stretch of one output buffer, the
// stretches then closed up in place.
#include "format/core/textcase.h"
#include "base/allocation.h"
#include "base/parallel.h"
#include "text/linebreak.h"
#include "text/utf8.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct Stopped {};  // progress asked to stop
struct NotUtf8 {};  // the text is converted as its QString reads instead

// Fed to a conversion at most this much at a time, so that progress hears within a span.
constexpr qsizetype kFeedBytes = qsizetype(1) << 20;

QByteArray mappedRun(QByteArrayView run, bool upper) {
    const QString s = text::utf8::toText(run);
    return (upper ? s.toUpper() : s.toLower()).toUtf8();
}

// Where one range's result goes: its stretch of the shared output, or a buffer of its own
// once it outgrows the stretch (a character whose other case is longer, very short lines).
class Sink {
public:
    Sink(char* begin, qsizetype room) : base_(begin), room_(room) {}
    // Room for `need` more bytes at the returned pointer.
    char* at(qsizetype need) {
        if (size_ + need > room_) grow(need);
        return base_ + size_;
    }
    void advance(qsizetype n) { size_ += n; }
    void put(const char* p, qsizetype n) {
        std::memcpy(at(n), p, size_t(n));
        size_ += n;
    }
    const char* data() const { return base_; }
    qsizetype size() const { return size_; }
    bool outgrown() const { return !own_.isNull(); }

private:
    void grow(qsizetype need) {
        const qsizetype want = std::max(room_ + room_ / 2, size_ + need + 4096);
        QByteArray next(want, Qt::Uninitialized);
        std::memcpy(next.data(), base_, size_t(size_));
        own_ = std::move(next);
        base_ = own_.data();
        room_ = want;
    }
    char* base_;
    qsizetype room_;
    qsizetype size_ = 0;
    QByteArray own_;
};

// One range of the text converted span by span into a Sink.
class Converter {
public:
    // `lineStart`: the range begins a line; `afterBlank`: the character before it is a blank.
    Converter(CaseKind kind, Sink& out, bool lineStart, bool afterBlank)
        : kind_(kind), out_(out), lineStart_(lineStart), afterBlank_(afterBlank) {}

    // Throws NotUtf8 once the text is found not to be UTF-8.
    void feed(QByteArrayView span) {
        const char* p = span.data();
        qsizetype n = span.size();
        // A character (or a CR) cut at the last span's end is made whole with this span's
        // first bytes.
        while (carryLen_ > 0 && n > 0) {
            char joined[8];
            const int take = int(std::min<qsizetype>(4, n));
            std::memcpy(joined, carry_, size_t(carryLen_));
            std::memcpy(joined + carryLen_, p, size_t(take));
            const int len = carryLen_ + take;
            carryLen_ = 0;
            p += take;
            n -= take;
            wholeThenCarry(joined, len);
        }
        if (n > 0) wholeThenCarry(p, n);
    }

    // The range ends here; at the end of the text the last line gains its CR LF.
    void finish(bool endOfText) {
        if (carryLen_ > 0) {
            char last[8];
            const int len = carryLen_;
            std::memcpy(last, carry_, size_t(len));
            carryLen_ = 0;
            convert(last, len);
        }
        if (endOfText && (kind_ == CaseKind::Sentence || kind_ == CaseKind::Title)) {
            const bool blank = kind_ == CaseKind::Title && !lineStart_;
            char* d = out_.at(3);
            if (blank) *d++ = ' ';
            d[0] = '\r';
            d[1] = '\n';
            out_.advance(blank ? 3 : 2);
        }
    }

    // Whether a character changed (Upper and Lower Case; the others always change a text).
    bool changed() const { return changed_; }

private:
    // Converts the whole characters of p[0, n) and keeps the rest (a character cut at the
    // end, or a CR whose LF may follow) for the next span.
    void wholeThenCarry(const char* p, qsizetype n) {
        qsizetype whole = n;
        for (qsizetype j = n - 1; j >= 0 && j >= n - 3; --j) {
            const uchar c = uchar(p[j]);
            if ((c & 0xC0) == 0x80) continue;
            if (c >= 0xC0 && text::utf8::leadLength(c) > n - j) whole = j;
            break;
        }
        if (whole == n && n > 0 && p[n - 1] == '\r') whole = n - 1;
        convert(p, whole);
        carryLen_ = int(n - whole);
        std::memcpy(carry_, p + whole, size_t(carryLen_));
    }

    // p[0, n): whole characters, not ending between the CR and the LF of a CR LF.
    void convert(const char* p, qsizetype n) {
        if (n == 0) return;
        if (!text::utf8::isValid(QByteArrayView(p, n))) throw NotUtf8{};
        if (kind_ == CaseKind::Upper || kind_ == CaseKind::Lower)
            mapCase(p, n);
        else
            lineStarts(p, n);
    }

    void mapCase(const char* p, qsizetype n) {
        const bool upper = kind_ == CaseKind::Upper;
        const uchar from = upper ? 'a' : 'A';
        const char* const end = p + n;
#ifdef __SSE2__
        // The letters to convert moved to -128..-103, the only values below -102.
        const __m128i shift = _mm_set1_epi8(char(-128 - from)), limit = _mm_set1_epi8(char(-128 + 26));
        const __m128i bit = _mm_set1_epi8(0x20);
        __m128i flips = _mm_setzero_si128();
#endif
        while (p < end) {
#ifdef __SSE2__
            if (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                if (_mm_movemask_epi8(v) == 0) {
                    const __m128i flip = _mm_and_si128(_mm_cmpgt_epi8(limit, _mm_add_epi8(v, shift)), bit);
                    flips = _mm_or_si128(flips, flip);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_.at(16)), _mm_xor_si128(v, flip));
                    out_.advance(16);
                    p += 16;
                    continue;
                }
            }
#endif
            const uchar c = uchar(*p);
            if (c < 0x80) {
                const bool letter = uchar(c - from) < 26;
                changed_ |= letter;
                *out_.at(1) = char(letter ? c ^ 0x20 : c);
                out_.advance(1);
                ++p;
                continue;
            }
            const char* q = p;
            while (q < end && uchar(*q) >= 0x80) ++q;
            const QByteArrayView run(p, q - p);
            const QByteArray m = mappedRun(run, upper);
            changed_ |= m != run;
            out_.put(m.constData(), m.size());
            p = q;
        }
#ifdef __SSE2__
        changed_ |= _mm_movemask_epi8(_mm_cmpeq_epi8(flips, _mm_setzero_si128())) != 0xFFFF;
#endif
    }

    // Sentence and Title Case: the first character of a line (and for Title Case of a word)
    // upper-cased, a blank before the CR LF of every line that has words (Title Case).
    void lineStarts(const char* p, qsizetype n) {
        const bool title = kind_ == CaseKind::Title;
        const char* const begin = p;
        const char* const end = p + n;
#ifdef __SSE2__
        const __m128i cr = _mm_set1_epi8('\r'), blank = _mm_set1_epi8(' ');
        const __m128i shift = _mm_set1_epi8(char(-128 - 'a')), limit = _mm_set1_epi8(char(-128 + 26));
        const __m128i bit = _mm_set1_epi8(0x20);
#endif
        while (p < end) {
#ifdef __SSE2__
            // Sixteen characters with no line break and no word starting with a non-ASCII
            // character; the byte before them is read to find the words that start there.
            if (!lineStart_ && p > begin && end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i starts =
                    title ? _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)), blank)
                          : _mm_setzero_si128();
                if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_and_si128(starts, v))) == 0) {
                    const __m128i letter = _mm_cmpgt_epi8(limit, _mm_add_epi8(v, shift));
                    const __m128i flip = _mm_and_si128(_mm_and_si128(starts, letter), bit);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_.at(16)), _mm_xor_si128(v, flip));
                    out_.advance(16);
                    p += 16;
                    afterBlank_ = p[-1] == ' ';
                    continue;
                }
            }
#endif
            const uchar c = uchar(*p);
            // Only a CR LF pair ends a line here (text/linebreak.h says why). The CR is
            // tested first, alone: most characters are none, and testing every character as
            // a pair slowed Title Case.
            if (c == '\r' && end - p >= 2 && text::linebreak::isPair(p[0], p[1])) {
                const bool blank = title && !lineStart_;  // after the last word of the line
                char* d = out_.at(3);
                if (blank) *d++ = ' ';
                d[0] = '\r';
                d[1] = '\n';
                out_.advance(blank ? 3 : 2);
                p += 2;
                lineStart_ = true;
                afterBlank_ = false;
                continue;
            }
            const bool start = lineStart_ || (title && afterBlank_);
            if (c < 0x80) {
                *out_.at(1) = char(start && uchar(c - 'a') < 26 ? c - 32 : c);
                out_.advance(1);
                ++p;
            } else {
                // A continuation byte here follows sixteen bytes copied whole: it is copied too.
                const qsizetype len = std::min<qsizetype>(text::utf8::leadLength(c), end - p);
                if (start) {
                    const QByteArray m = mappedRun(QByteArrayView(p, len), true);
                    out_.put(m.constData(), m.size());
                } else {
                    out_.put(p, len);
                }
                p += len;
            }
            lineStart_ = false;
            afterBlank_ = c == ' ';
        }
    }

    CaseKind kind_;
    Sink& out_;
    bool lineStart_, afterBlank_;
    bool changed_ = false;
    char carry_[8];
    int carryLen_ = 0;
};

// The text's spans with their offsets, read once.
struct Spans {
    std::vector<QByteArrayView> views;
    std::vector<qint64> starts;
    qint64 size = 0;

    explicit Spans(const text::SpanReader& read) {
        read([this](QByteArrayView v) {
            if (!v.isEmpty()) {
                views.push_back(v);
                starts.push_back(size);
                size += v.size();
            }
            return true;
        });
    }
    size_t spanOf(qint64 pos) const {
        return size_t(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
    }
    uchar at(qint64 pos) const {
        const size_t k = spanOf(pos);
        return uchar(views[k][qsizetype(pos - starts[k])]);
    }
    template <class F>
    void range(qint64 from, qint64 to, F f) const {
        if (from >= to) return;
        for (size_t k = spanOf(from); k < views.size() && starts[k] < to; ++k) {
            const qint64 a = std::max(from, starts[k]), b = std::min(to, starts[k] + views[k].size());
            if (b > a) f(views[k].sliced(qsizetype(a - starts[k]), qsizetype(b - a)));
        }
    }
    // The first position at or after `b` that starts a character and is not inside a CR LF.
    qint64 unitStart(qint64 b) const {
        if (b <= 0 || b >= size) return std::clamp<qint64>(b, 0, size);
        if (text::linebreak::isPair(at(b - 1), at(b))) return b + 1;
        for (int k = 0; k < 3 && b < size && (at(b) & 0xC0) == 0x80; ++k) ++b;
        return b;
    }
};

// Converts [from, to) of the text into `sink`; `tick` hears the bytes gone through.
template <class Tick>
bool convertRange(CaseKind kind, const Spans& s, qint64 from, qint64 to, Sink& sink, Tick tick) {
    const bool lineStart = from == 0 || (from >= 2 && text::linebreak::isPair(s.at(from - 2), s.at(from - 1)));
    const bool afterBlank = from > 0 && s.at(from - 1) == ' ';
    Converter c(kind, sink, lineStart, afterBlank);
    s.range(from, to, [&](QByteArrayView v) {
        for (qsizetype a = 0; a < v.size(); a += kFeedBytes) {
            const qsizetype len = std::min(kFeedBytes, v.size() - a);
            c.feed(v.sliced(a, len));
            tick(len);
        }
    });
    c.finish(to == s.size);
    return c.changed();
}

// Room for a range's result: Title Case adds a blank a line, Sentence and Title Case a CR
// LF at the end; a longer result moves to a buffer of its own.
qsizetype roomFor(CaseKind kind, qint64 bytes) {
    switch (kind) {
    case CaseKind::Upper:
    case CaseKind::Lower: return qsizetype(bytes);
    case CaseKind::Sentence: return qsizetype(bytes + 16);
    case CaseKind::Title: return qsizetype(bytes + bytes / 32 + 16);
    }
    return qsizetype(bytes);
}

QByteArray convertedAsText(CaseKind kind, QByteArrayView utf8) {
    const QString t = text::utf8::toText(utf8);
    switch (kind) {
    case CaseKind::Upper: return upperCase(t).toUtf8();
    case CaseKind::Lower: return lowerCase(t).toUtf8();
    case CaseKind::Sentence: return sentenceCase(t).toUtf8();
    case CaseKind::Title: return titleCase(t).toUtf8();
    }
    return {};
}

}  // namespace

bool convertCaseUtf8(CaseKind kind, const text::SpanReader& read, QByteArray& out, bool& changed, const Progress& progress,
                     int threads) {
    const Spans spans(read);
    const qint64 size = spans.size;
    if (!keepGoing(progress, 0, size)) return false;
    if (size == 0) {
        out = QByteArray();
        changed = false;
        return true;
    }
    if (threads <= 0) threads = base::threadsFor(size / base::bytesPerThread);
    std::vector<qint64> bounds{0};
    for (int k = 1; k < threads; ++k) {
        const qint64 b = spans.unitStart(size * k / threads);
        if (b > bounds.back() && b < size) bounds.push_back(b);
    }
    bounds.push_back(size);
    const size_t ranges = bounds.size() - 1;

    qint64 room = 0;
    for (size_t k = 0; k < ranges; ++k) room += roomFor(kind, bounds[k + 1] - bounds[k]);
    beforeLargeAllocation(room);
    QByteArray result(qsizetype(room), Qt::Uninitialized);
    std::vector<Sink> sinks;
    sinks.reserve(ranges);
    for (size_t k = 0, at = 0; k < ranges; at += size_t(roomFor(kind, bounds[k + 1] - bounds[k])), ++k)
        sinks.emplace_back(result.data() + at, roomFor(kind, bounds[k + 1] - bounds[k]));

    std::vector<char> rangeChanged(ranges, 0);
    bool notUtf8 = false;
    if (ranges == 1) {
        qint64 done = 0, next = progressStepBytes;
        try {
            rangeChanged[0] = convertRange(kind, spans, 0, size, sinks[0], [&](qint64 n) {
                done += n;
                if (done < next || done >= size) return;
                if (!keepGoing(progress, done, size)) throw Stopped{};
                next = done + progressStepBytes;
            });
        } catch (const Stopped&) {
            return false;
        } catch (const NotUtf8&) {
            notUtf8 = true;
        }
    } else {
        // The ranges run on threads of their own (base/parallel.h); progress is asked here,
        // on this thread, which converts ranges itself only when no thread could start.
        std::atomic<qint64> done{0};
        std::atomic<bool> stop{false};
        bool stopped = false;
        qint64 next = progressStepBytes;
        auto report = [&] {
            const qint64 d = std::min(done.load(std::memory_order_relaxed), size);
            if (stopped || d < next || d >= size) return !stopped;
            next = d + progressStepBytes;
            if (!keepGoing(progress, d, size)) stopped = stop = true;
            return !stopped;
        };
        const std::thread::id caller = std::this_thread::get_id();
        try {
            base::parallelFor(
                qsizetype(ranges), int(ranges),
                [&](qsizetype k) {
                    try {
                        rangeChanged[size_t(k)] = convertRange(
                            kind, spans, bounds[size_t(k)], bounds[size_t(k) + 1], sinks[size_t(k)], [&](qint64 n) {
                                done.fetch_add(n, std::memory_order_relaxed);
                                if (stop.load(std::memory_order_relaxed)) throw Stopped{};
                                if (std::this_thread::get_id() == caller && !report()) throw Stopped{};
                            });
                    } catch (const Stopped&) {
                        return false;
                    } catch (...) {
                        stop = true;
                        throw;
                    }
                    return true;
                },
                [&](qsizetype) { return report(); }, 20);
        } catch (const NotUtf8&) {
            notUtf8 = true;
        }
        if (stopped) return false;
    }

    if (notUtf8) {
        // Not UTF-8: converted as the page's text reads (invalid bytes as U+FFFD).
        QByteArray all;
        all.reserve(qsizetype(size));
        spans.range(0, size, [&](QByteArrayView v) { all.append(v); });
        out = convertedAsText(kind, all);
        changed = out != all;
        return true;
    }

    // The ranges' results closed up: in place, or into a fresh buffer when one outgrew its
    // stretch.
    bool outgrown = false;
    qint64 total = 0;
    for (const Sink& s : sinks) {
        outgrown |= s.outgrown();
        total += s.size();
    }
    if (outgrown) {
        QByteArray joined(qsizetype(total), Qt::Uninitialized);
        char* d = joined.data();
        for (const Sink& s : sinks) {
            std::memcpy(d, s.data(), size_t(s.size()));
            d += s.size();
        }
        result = std::move(joined);
    } else {
        char* d = result.data();
        for (const Sink& s : sinks) {
            if (s.data() != d) std::memmove(d, s.data(), size_t(s.size()));
            d += s.size();
        }
        result.resize(qsizetype(total));
    }
    out = std::move(result);
    changed = kind == CaseKind::Sentence || kind == CaseKind::Title ||
              std::any_of(rangeChanged.begin(), rangeChanged.end(), [](char c) { return c != 0; });
    return true;
}
