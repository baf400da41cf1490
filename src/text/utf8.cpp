/*
 * Classifies, counts, decodes and encodes UTF-8. sequenceLength decides what a valid sequence is,
 * and decodeAt, isValid, utf16Length and characterStart ask it, so they agree on where characters
 * begin. isValid and utf16Length jump over ASCII with skipAscii, then take one sequence at a time.
 * toTextPerByte counts units first and decodes into a buffer of that size, while toText leaves
 * decoding to Qt. No state is kept between calls.
 */
#include "text/utf8.h"
#include <cstring>

namespace text::utf8 {

bool startsWithBom(QByteArrayView bytes) { return bytes.size() >= 3 && std::memcmp(bytes.data(), bom, 3) == 0; }

// Looks at the lead alone: 0xC0 gives 2 here but 0 from sequenceLength, so stepping by this
// through unvalidated bytes can pass the end.
int leadLength(uchar lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

int sequenceLength(const uchar* p, qsizetype avail) {
    const uchar c = p[0];
    if (c < 0x80) return 1;
    int more;
    uchar lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 could only spell code points below 0x80, so they fall through to 0 with stray
    // continuation bytes and 0xF5 and up.
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
    } else if (c == 0xE0) {
        more = 2;
        lo = 0xA0;  // no overlong form
    } else if (c == 0xED) {
        more = 2;
        hi = 0x9F;  // no surrogates
    } else if (c >= 0xE1 && c <= 0xEF) {
        more = 2;
    } else if (c == 0xF0) {
        more = 3;
        // F0 8F BF BF would be U+FFFF, which fits in three bytes.
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        more = 3;
    } else if (c == 0xF4) {
        more = 3;
        hi = 0x8F;  // at most U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut short returns here, before p[1] to p[more]
    // are touched.
    if (avail <= more) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (int k = 2; k <= more; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return more + 1;
}

char32_t decodeAt(const uchar* p, qsizetype n, qsizetype i, int& length) {
    const int len = sequenceLength(p + i, n - i);
    if (len == 0) {
        length = 1;
        return replacement;
    }
    length = len;
    // Indexed by length; entry 0 is never used. E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    static constexpr uchar leadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = p[i] & leadMask[len];
    for (int k = 1; k < len; ++k) c = (c << 6) | (p[i + k] & 0x3F);
    return c;
}

namespace {
// Past plain ASCII from i, eight bytes at a time (most of a page); stops within 8 bytes of
// the first byte that is not.
qsizetype skipAscii(const uchar* p, qsizetype i, qsizetype n) {
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        // One high bit per byte, so byte order does not matter. The index stays at the block's
        // start, and the caller steps over any ASCII before the odd byte.
        if ((w & 0x8080808080808080ULL) != 0) break;
    }
    return i;
}
}  // namespace

bool isValid(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        i = skipAscii(p, i, n);
        if (i >= n) break;
        const int len = sequenceLength(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

qint64 utf16Length(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qint64 units = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype ascii = skipAscii(p, i, n);
        units += ascii - i;
        i = ascii;
        if (i >= n) break;
        const int len = sequenceLength(p + i, n - i);
        // Four bytes become a surrogate pair; an invalid byte (length 0) counts one unit and
        // advances one byte below.
        units += len == 4 ? 2 : 1;
        i += len == 0 ? 1 : len;
    }
    return units;
}

qsizetype characterStart(QByteArrayView bytes, qsizetype pos) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    // A valid sequence is a lead byte and up to three continuation bytes; only a lead
    // within three bytes before `pos` can cover it.
    for (qsizetype k = 1; k <= 3 && pos - k >= 0 && pos < n; ++k) {
        const uchar c = p[pos - k];
        if ((c & 0xC0) != 0x80) {
            const int len = c < 0x80 ? 1 : sequenceLength(p + pos - k, n - (pos - k));
            // In E2 82 AC, position 2 finds the lead at k = 2 with length 3, so the answer is 0. A
            // lead whose sequence is invalid or ends before pos leaves pos a boundary.
            return len > k ? pos - k : pos;
        }
    }
    return pos;
}

bool isCharacterBoundary(QByteArrayView bytes, qsizetype pos) { return characterStart(bytes, pos) == pos; }

QString toText(QByteArrayView utf8) {
    // fromUtf8 drops one leading U+FEFF as a mark; the marks are characters here.
    qsizetype marks = 0;
    while (startsWithBom(utf8.sliced(3 * marks))) ++marks;
    if (marks == 0) return QString::fromUtf8(utf8);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(utf8.sliced(3 * marks));
}

QString toTextPerByte(QByteArrayView utf8) {
    if (isValid(utf8)) return toText(utf8);
    const auto* p = reinterpret_cast<const uchar*>(utf8.data());
    const qsizetype n = utf8.size();
    // Uninitialized, so the loop must write exactly the units counted: both passes have to keep
    // the same rule for invalid bytes and pairs.
    QString out(qsizetype(utf16Length(utf8)), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n;) {
        int len;
        const char32_t c = decodeAt(p, n, i, len);
        i += len;
        if (c >= 0x10000) {
            *d++ = QChar::highSurrogate(c);
            *d++ = QChar::lowSurrogate(c);
        } else {
            *d++ = char16_t(c);
        }
    }
    return out;
}

QByteArray fromText(QStringView text) { return text.toUtf8(); }

void append(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace text::utf8
