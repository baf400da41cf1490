// File bytes to page text and back: the byte-order marks, UTF-8, UTF-16 and Windows-1252.
#include "files/core/filebytes.h"
#include "base/allocation.h"
#include "files/core/parts.h"
#include "text/utf8.h"
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// 0x80..0x9F of Windows-1252. The five bytes it leaves undefined keep their own value
// (as C1 controls), which makes the code page lossless for every byte.
constexpr std::array<char16_t, 32> cp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t cp1252ToUnicode(unsigned char b) {
    return (b >= 0x80 && b <= 0x9F) ? char32_t(cp1252High[b - 0x80]) : char32_t(b);
}

int unicodeToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (cp1252High[size_t(i)] == cp) return 0x80 + i;
    return -1;
}

bool startsWith(const QByteArray& b, const char* mark, int n) {
    return b.size() >= n && std::memcmp(b.constData(), mark, size_t(n)) == 0;
}

// UTF-16 behind a mark: only an even length with every surrogate paired gives the same
// bytes back.
bool utf16ToUtf8(const QByteArray& bytes, qsizetype from, bool bigEndian, QByteArray& out) {
    const qsizetype n = bytes.size() - from;
    if (n % 2 != 0) return false;
    QString s(n / 2, Qt::Uninitialized);
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData() + from);
    char16_t* d = reinterpret_cast<char16_t*>(s.data());
    for (qsizetype i = 0; i < n / 2; ++i)
        d[i] = bigEndian ? qFromBigEndian<quint16>(p + 2 * i) : qFromLittleEndian<quint16>(p + 2 * i);
    for (qsizetype i = 0; i < n / 2; ++i) {
        if (QChar::isHighSurrogate(d[i])) {
            if (i + 1 >= n / 2 || !QChar::isLowSurrogate(d[i + 1])) return false;
            ++i;
        } else if (QChar::isLowSurrogate(d[i])) {
            return false;
        }
    }
    out = s.toUtf8();
    return true;
}

QByteArray utf8ToUtf16(const QByteArray& text, bool bigEndian, bool bom) {
    const QString s = text::utf8::toText(text);
    QByteArray out((bom ? 2 : 0) + s.size() * 2, Qt::Uninitialized);
    uchar* d = reinterpret_cast<uchar*>(out.data());
    auto put = [&](char16_t u) {
        if (bigEndian)
            qToBigEndian<quint16>(u, d);
        else
            qToLittleEndian<quint16>(u, d);
        d += 2;
    };
    if (bom) put(0xFEFF);
    for (QChar c : s) put(c.unicode());
    return out;
}

}  // namespace

namespace {

// Windows-1252 to UTF-8, the five undefined bytes (81 8D 8F 90 9D) as the C1 controls of
// the same value. Runs of ASCII are copied whole; `progress` hears the bytes done every
// progressStepBytes.
bool windows1252ToUtf8(const QByteArray& bytes, QByteArray& out, const Progress& progress) {
    QByteArray r;
    r.reserve(bytes.size() + bytes.size() / 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype step = 0; step < n; step += qsizetype(progressStepBytes)) {
        if (step > 0 && !keepGoing(progress, step, n)) return false;
        const qsizetype end = std::min(n, step + qsizetype(progressStepBytes));
        for (qsizetype i = step; i < end;) {
            qsizetype j = i;
            while (j < end && p[j] < 0x80) ++j;
            if (j > i) r.append(reinterpret_cast<const char*>(p + i), j - i);
            if (j < end) text::utf8::append(r, cp1252ToUnicode(p[j++]));
            i = j;
        }
    }
    out = std::move(r);
    return true;
}

// The encoding rules, line breaks left as they are: a byte-order mark first, then valid
// UTF-8, then Windows-1252. `valid`: whether all of `bytes` is valid UTF-8 when that is
// known already (1 or 0), else -1. False when `progress` stopped it.
bool decodeEncoding(QByteArray bytes, int valid, FileFormat& format, QByteArray& text, const Progress& progress) {
    auto isValid = [&](qsizetype from) {
        // The mark is a whole character: the rest is valid when the whole is.
        return valid >= 0 ? valid == 1 : text::utf8::isValid(QByteArrayView(bytes).sliced(from));
    };
    format.bom = true;
    if (text::utf8::startsWithBom(bytes) && isValid(3)) {
        format.encoding = TextEncoding::Utf8;
        bytes.remove(0, 3);  // moves the start: no copy
        text = std::move(bytes);
        return true;
    }
    if (startsWith(bytes, text::utf8::bomUtf16LE, 2) && utf16ToUtf8(bytes, 2, false, text)) {
        format.encoding = TextEncoding::Utf16LE;
        return true;
    }
    if (startsWith(bytes, text::utf8::bomUtf16BE, 2) && utf16ToUtf8(bytes, 2, true, text)) {
        format.encoding = TextEncoding::Utf16BE;
        return true;
    }
    format.bom = false;
    if (isValid(0)) {
        format.encoding = TextEncoding::Utf8;
        text = std::move(bytes);
        return true;
    }
    format.encoding = TextEncoding::Windows1252;
    return windows1252ToUtf8(bytes, text, progress);
}

}  // namespace

bool utf8ToWindows1252(const QByteArray& utf8, QByteArray& out) {
    const QString s = text::utf8::toText(utf8);
    QByteArray r(s.size(), Qt::Uninitialized);
    char* d = r.data();
    for (QChar c : s) {
        const int b = unicodeToCp1252(c.unicode());  // a surrogate half never maps
        if (b < 0) return false;
        *d++ = char(b);
    }
    out = std::move(r);
    return true;
}

namespace {

// A census of `text` in parts counted on several threads; `report(k)` before part k.
std::shared_ptr<text::TextCensus> countInParts(const QByteArray& text, const std::function<bool(qsizetype)>& report) {
    auto census = std::make_shared<text::TextCensus>(text.size(), progressStepBytes);
    if (!runParts(
            census->parts(),
            [&](qsizetype k) {
                census->countPart(text, k);
                return true;
            },
            report))
        return {};
    census->finish(text);
    return census;
}

// Every `brk` of the counted text made CR LF, part by part: each part's place in the copy
// follows from the breaks of the parts before it, and each part is counted as it is made,
// while it is still in the cache.
bool breaksToCrlfInParts(const QByteArray& in, const text::TextCensus& census, char brk, QByteArray& out,
                         std::shared_ptr<text::TextCensus>& outCensus, const Progress& progress) {
    const qsizetype parts = census.parts();
    std::vector<qint64> starts(static_cast<size_t>(parts));
    qint64 added = 0;
    for (qsizetype k = 0; k < parts; ++k) {
        starts[size_t(k)] = census.partStart(k) + added;
        added += brk == '\n' ? census.partLfs(k) : census.partCrs(k);
    }
    const qint64 size = in.size() + added;
    beforeLargeAllocation(size);
    QByteArray copy(qsizetype(size), Qt::Uninitialized);
    preferLargePages(copy.data(), size);
    auto counted = std::make_shared<text::TextCensus>(std::move(starts), size);
    const bool done = runParts(
        parts,
        [&](qsizetype k) {
            const char* from = in.constData() + census.partStart(k);
            const char* end = in.constData() + census.partEnd(k);
            char* d = copy.data() + counted->partStart(k);
            while (from < end) {
                const char* q = static_cast<const char*>(std::memchr(from, brk, size_t(end - from)));
                const char* stop = q ? q : end;
                std::memcpy(d, from, size_t(stop - from));
                d += stop - from;
                if (!q) break;
                *d++ = '\r';
                *d++ = '\n';
                from = q + 1;
            }
            counted->countPart(copy, k);
            return true;
        },
        [&](qsizetype k) { return keepGoing(progress, census.partStart(k), in.size()); });
    if (!done) return false;
    counted->finish(copy);
    out = std::move(copy);
    outCensus = std::move(counted);
    return true;
}

// A share of a progress: `done` of `total` heard as the stretch [from, to] of `whole`.
Progress share(const Progress& progress, qint64 whole, double from, double to) {
    if (!progress) return {};
    return [=](qint64 done, qint64 total) {
        const double at = from + (to - from) * (total > 0 ? double(done) / double(total) : 0.0);
        return progress(qint64(at * double(whole)), whole);
    };
}

}  // namespace

bool decodeCountedBytes(QByteArray bytes, std::shared_ptr<text::TextCensus> census, DecodedFile& out,
                        const Progress& progress, QByteArray* spent) {
    const qint64 total = bytes.size();
    const bool counted = census && census->finished() && census->size() == total;
    // Bytes taken as they are report nothing before their breaks are converted; bytes of
    // another encoding report their conversion, their count and their breaks' conversion.
    const bool asRead = counted && census->totals().valid;
    DecodedFile f;
    QByteArray text;
    if (!decodeEncoding(std::move(bytes), counted ? int(census->totals().valid) : -1, f.format, text,
                        share(progress, total, 0, 0.5)))
        return false;
    if (asRead) {
        if (f.format.bom) census->dropFront(text, 3);
    } else {
        const Progress counting = share(progress, total, 0.5, 0.75);
        census = countInParts(text, [&](qsizetype k) {
            return keepGoing(counting, std::min<qint64>(qint64(k) * progressStepBytes, text.size()), text.size());
        });
        if (!census) return false;
    }
    const text::TextCensus::Totals& t = census->totals();
    f.format.lineBreaks = lineBreaksOf(t.crs, t.lfs, t.pairs);
    // No break at all is the platform's kind, with nothing to convert.
    const char brk = f.format.lineBreaks == LineBreaks::LF ? '\n' : f.format.lineBreaks == LineBreaks::CR ? '\r' : 0;
    if (brk && (brk == '\n' ? t.lfs : t.crs) > 0) {
        std::shared_ptr<text::TextCensus> converted;
        if (!breaksToCrlfInParts(text, *census, brk, f.text, converted,
                                 asRead ? progress : share(progress, total, 0.75, 1)))
            return false;
        f.census = std::move(converted);
        if (spent) *spent = std::move(text);
    } else {
        f.text = std::move(text);
        f.census = std::move(census);
    }
    out = std::move(f);
    return true;
}

qint64 decodingBytes(const QByteArray& bytes, const text::TextCensus* census) {
    if (census && census->finished() && census->size() == bytes.size() && census->totals().valid) {
        const text::TextCensus::Totals& t = census->totals();
        switch (lineBreaksOf(t.crs, t.lfs, t.pairs)) {
        case LineBreaks::LF: return t.lfs > 0 ? bytes.size() + t.lfs : 0;
        case LineBreaks::CR: return t.crs > 0 ? bytes.size() + t.crs : 0;
        default: return 0;
        }
    }
    // UTF-16 holds its bytes, their QString and the UTF-8 at once: up to 2.5 bytes a byte.
    return 2 * bytes.size();
}

namespace {

// The part of a sample that can be judged as UTF-8 on its own: no character cut at either
// end where the sample cuts the file.
QByteArrayView wholeCharacters(const SampledBytes& s, qint64 fileSize) {
    QByteArrayView v(s.bytes);
    if (s.offset > 0)
        for (int i = 0; i < 3 && !v.isEmpty() && (uchar(v.front()) & 0xC0) == 0x80; ++i) v = v.sliced(1);
    if (s.offset + s.bytes.size() >= fileSize) return v;
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, v.size()); ++back) {
        const uchar b = uchar(v[v.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        if (text::utf8::leadLength(b) > back) v.chop(back);
        break;
    }
    return v;
}

}  // namespace

qint64 decodingBytesForetold(const std::vector<SampledBytes>& samples, qint64 fileSize) {
    if (fileSize <= 0 || samples.empty()) return 0;
    // Another encoding: what decodingBytes charges any bytes it cannot count as UTF-8.
    const qint64 otherEncoding = 2 * fileSize;
    const QByteArray& head = samples.front().bytes;
    if (startsWith(head, text::utf8::bomUtf16LE, 2) || startsWith(head, text::utf8::bomUtf16BE, 2))
        return otherEncoding;
    qint64 crs = 0, lfs = 0, seen = 0;
    for (const SampledBytes& s : samples) {
        const QByteArrayView v = wholeCharacters(s, fileSize);
        if (!text::utf8::isValid(v)) return otherEncoding;
        seen += v.size();
        crs += std::count(v.begin(), v.end(), '\r');
        lfs += std::count(v.begin(), v.end(), '\n');
    }
    // Only LF or CR breaks are converted (lineBreaksOf): one CR anywhere in the samples
    // means the file is not all LF, one LF that it is not all CR, however they pair.
    // Possibly converted: the copy of every byte, and its breaks at the samples' density
    // (all of them when the samples are the whole file).
    const qint64 breaks = crs == 0 ? lfs : lfs == 0 ? crs : 0;
    if (breaks == 0 || seen == 0) return 0;
    if (seen >= fileSize) return fileSize + breaks;
    const long double scaled = std::ceil((long double)breaks * (long double)fileSize / (long double)seen);
    return fileSize + std::min<qint64>(qint64(scaled), fileSize);
}

// Legacy bytes that a rule before the code page's claims (valid UTF-8, or a UTF-16 mark)
// would read back as other characters.
static bool readBackOtherwise(const QByteArray& cp1252, const QByteArray& utf8) {
    QByteArray ignored;
    if ((startsWith(cp1252, text::utf8::bomUtf16LE, 2) || startsWith(cp1252, text::utf8::bomUtf16BE, 2)) &&
        utf16ToUtf8(cp1252, 2, cp1252[0] == '\xFE', ignored))
        return true;
    return cp1252 != utf8 && text::utf8::isValid(cp1252);
}

QByteArray encodeFileBytes(const QByteArray& pageText, FileFormat& format) {
    const QByteArray text = crlfToBreaks(pageText, format.lineBreaks);
    switch (format.encoding) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: return utf8ToUtf16(text, format.encoding == TextEncoding::Utf16BE, format.bom);
    case TextEncoding::Windows1252: {
        QByteArray out;
        if (utf8ToWindows1252(text, out) && !readBackOtherwise(out, text)) return out;
        // Rather than lose a character, the file becomes UTF-8.
        format.encoding = TextEncoding::Utf8;
        format.bom = false;
        break;
    }
    case TextEncoding::Utf8: break;
    }
    // A text that begins with U+FEFF needs the mark, or reading takes the character for one.
    if (!format.bom && text::utf8::startsWithBom(text)) format.bom = true;
    return format.bom ? QByteArray(text::utf8::bom, 3) + text : text;
}

// ---- Span by span ----

namespace {
// Fed to the encoder at most this much at a time: its stage stays small.
constexpr qsizetype kStageBytes = qsizetype(1) << 20;

// Bytes [0, n) of p that hold whole characters: a sequence cut at the end waits.
qsizetype wholeCharacters(const char* p, qsizetype n) {
    for (qsizetype j = n - 1; j >= 0 && j >= n - 3; --j) {
        const uchar c = uchar(p[j]);
        if ((c & 0xC0) == 0x80) continue;
        if (c >= 0xC0 && text::utf8::leadLength(c) > n - j) return j;
        break;
    }
    return n;
}

// What a Windows-1252 encoding gives, watched for the two reasons to write UTF-8 instead.
struct Cp1252Probe {
    bool nonAscii = false, valid = true;
    QByteArray head;  // the first two bytes
    QByteArray tail;  // a UTF-8 sequence cut at the end of the bytes seen so far
    void add(QByteArrayView out) {
        if (head.size() < 2) head += out.first(std::min<qsizetype>(2 - head.size(), out.size()));
        for (char c : out)
            if (uchar(c) >= 0x80) {
                nonAscii = true;
                break;
            }
        if (!valid) return;
        const QByteArray b = tail + out.toByteArray();
        const qsizetype whole = wholeCharacters(b.constData(), b.size());
        valid = text::utf8::isValid(QByteArrayView(b).first(whole));
        tail = b.mid(whole);
    }
    bool markFirst() const {
        return startsWith(head, text::utf8::bomUtf16LE, 2) || startsWith(head, text::utf8::bomUtf16BE, 2);
    }
    bool readsBackOtherwise() const { return nonAscii && valid && tail.isEmpty(); }
};
}  // namespace

FileFormat FileEncoder::settle(const text::SpanReader& read, FileFormat format) {
    auto startsWithMark = [&] {
        QByteArray first;
        read([&](QByteArrayView v) {
            first += v.first(std::min<qsizetype>(3 - first.size(), v.size()));
            return first.size() < 3;
        });
        return text::utf8::startsWithBom(first);
    };
    if (format.encoding == TextEncoding::Windows1252) {
        Cp1252Probe probe;
        FileEncoder e(format, [&](QByteArrayView out) {
            probe.add(out);
            return true;
        });
        bool whole = true;
        read([&](QByteArrayView v) { return whole = e.add(v); });
        if (whole) e.finish();
        if (probe.markFirst()) {
            // Bytes that begin like a UTF-16 mark: the whole text decides, as encodeFileBytes does.
            QByteArray all;
            read([&](QByteArrayView v) {
                all += v;
                return true;
            });
            encodeFileBytes(all, format);
            return format;
        }
        if (!e.lostCharacter() && !probe.readsBackOtherwise()) return format;
        format.encoding = TextEncoding::Utf8;
        format.bom = false;
    }
    if (format.encoding == TextEncoding::Utf8 && !format.bom && startsWithMark()) format.bom = true;
    return format;
}

FileEncoder::FileEncoder(const FileFormat& format, Sink sink) : format_(format), sink_(std::move(sink)) {}

bool FileEncoder::add(QByteArrayView span) {
    if (!started_) {
        started_ = true;
        if (format_.bom && format_.encoding == TextEncoding::Utf8 && !sink_(QByteArrayView(text::utf8::bom, 3)))
            return false;
        if (format_.bom && format_.encoding != TextEncoding::Utf8 && format_.encoding != TextEncoding::Windows1252) {
            const char* mark = format_.encoding == TextEncoding::Utf16BE ? text::utf8::bomUtf16BE : text::utf8::bomUtf16LE;
            if (!sink_(QByteArrayView(mark, 2))) return false;
        }
    }
    const bool convert = format_.lineBreaks == LineBreaks::LF || format_.lineBreaks == LineBreaks::CR;
    const bool utf8 = format_.encoding == TextEncoding::Utf8;
    for (qsizetype at = 0; at < span.size(); at += kStageBytes) {
        const QByteArrayView part = span.sliced(at, std::min(kStageBytes, span.size() - at));
        if (!convert) {
            if (utf8) {
                if (!sink_(part)) return false;
                continue;
            }
            stage_ += part;
        } else {
            // CR LF becomes the file's break; a CR at the end waits to see what follows.
            const char brk = format_.lineBreaks == LineBreaks::LF ? '\n' : '\r';
            const char* p = part.data();
            const char* const end = p + part.size();
            if (pendingCr_) {
                pendingCr_ = false;
                if (*p == '\n') {
                    stage_ += brk;
                    ++p;
                } else {
                    stage_ += '\r';
                }
            }
            while (p < end) {
                const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
                if (!cr) {
                    stage_.append(p, end - p);
                    break;
                }
                stage_.append(p, cr - p);
                if (cr + 1 == end) {
                    pendingCr_ = true;
                    break;
                }
                if (cr[1] == '\n') {
                    stage_ += brk;
                    p = cr + 2;
                } else {
                    stage_ += '\r';
                    p = cr + 1;
                }
            }
        }
        if (!encodeStage(false)) return false;
    }
    return true;
}

bool FileEncoder::finish() {
    if (!started_ && !add(QByteArrayView())) return false;
    if (pendingCr_) {
        pendingCr_ = false;
        stage_ += '\r';
    }
    return encodeStage(true);
}

bool FileEncoder::encodeStage(bool last) {
    if (stage_.isEmpty()) return true;
    if (format_.encoding == TextEncoding::Utf8) {
        const bool ok = sink_(stage_);
        stage_.resize(0);
        return ok;
    }
    const qsizetype whole = last ? stage_.size() : wholeCharacters(stage_.constData(), stage_.size());
    const QString s = text::utf8::toText(QByteArrayView(stage_).first(whole));
    out_.resize(0);
    if (format_.encoding == TextEncoding::Windows1252) {
        out_.reserve(s.size());
        for (QChar c : s) {
            const int b = unicodeToCp1252(c.unicode());  // a surrogate half never maps
            if (b < 0) {
                lost_ = true;
                return false;
            }
            out_ += char(b);
        }
    } else {
        const bool bigEndian = format_.encoding == TextEncoding::Utf16BE;
        out_.resize(s.size() * 2);
        uchar* d = reinterpret_cast<uchar*>(out_.data());
        for (QChar c : s) {
            if (bigEndian)
                qToBigEndian<quint16>(c.unicode(), d);
            else
                qToLittleEndian<quint16>(c.unicode(), d);
            d += 2;
        }
    }
    stage_.remove(0, whole);
    return out_.isEmpty() || sink_(out_);
}
