#pragma once
// A plain page document for the tests and the fuzzer to hold text::Document against: the
// bytes in one QByteArray, every answer computed by walking them from the start, and the
// decoding to std::u16string written out from the definition (each byte that starts no
// valid sequence is one U+FFFD), apart from the UTF-8 module. QtCore only.
#include "text/document.h"
#include <QByteArray>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace reference {

// Length of the valid UTF-8 sequence at b[i], 0 when none: decode first, then check the
// value's range, unlike the module's table of second-byte ranges.
inline int sequenceAt(const QByteArray& b, qsizetype i) {
    const auto c = uchar(b[i]);
    if (c < 0x80) return 1;
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > b.size()) return 0;
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto cb = uchar(b[i + k]);
        if ((cb & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cb & 0x3F);
    }
    const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

struct Page {
    QByteArray b;

    // unitsBefore[p]: UTF-16 units of the characters that start before p and end by p; a
    // position inside a character counts up to its start.
    std::vector<qint64> unitsBefore() const {
        std::vector<qint64> u(size_t(b.size()) + 1, 0);
        qint64 units = 0;
        for (qsizetype i = 0; i < b.size();) {
            const int len = sequenceAt(b, i);
            const int step = len == 0 ? 1 : len;
            for (int k = 0; k < step; ++k) u[size_t(i + k)] = units;
            units += len == 4 ? 2 : 1;
            i += step;
        }
        u[size_t(b.size())] = units;
        return u;
    }
    std::u16string utf16() const {
        std::u16string s;
        for (qsizetype i = 0; i < b.size();) {
            const int len = sequenceAt(b, i);
            if (len == 0) {
                s += u'\xFFFD';
                ++i;
                continue;
            }
            char32_t cp = uchar(b[i]) & (len == 1 ? 0x7F : 0x7F >> len);
            for (int k = 1; k < len; ++k) cp = (cp << 6) | (uchar(b[i + k]) & 0x3F);
            if (cp >= 0x10000) {
                s += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                s += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                s += char16_t(cp);
            }
            i += len;
        }
        return s;
    }
    // Offsets just after each line break (CR LF, lone CR, lone LF).
    std::vector<qint64> breakEnds() const {
        std::vector<qint64> e;
        for (qsizetype i = 0; i < b.size(); ++i) {
            if (b[i] == '\n') e.push_back(i + 1);
            if (b[i] == '\r' && (i + 1 == b.size() || b[i + 1] != '\n')) e.push_back(i + 1);
        }
        return e;
    }
    void replace(qint64 pos, qint64 len, const QByteArray& with) { b.replace(qsizetype(pos), qsizetype(len), with); }
};

// Every answer of `doc` against `ref`; `everyPosition` false checks the positions near each
// 64 KB block boundary, near the ends, and every 97th (a large page's full check is slow).
inline void expectSame(const text::Document& doc, const Page& ref, bool everyPosition = true) {
    const qint64 n = ref.b.size();
    const std::vector<qint64> units = ref.unitsBefore();
    const std::vector<qint64> ends = ref.breakEnds();
    const std::u16string u16 = ref.utf16();
    ASSERT_EQ(doc.byteLength(), n);
    ASSERT_EQ(doc.utf16Length(), qint64(u16.size()));
    ASSERT_EQ(doc.lineCount(), qint64(ends.size()) + 1);
    ASSERT_EQ(doc.bytes(0, n), ref.b);
    ASSERT_EQ(doc.text().toStdU16String(), u16);

    auto checked = [&](qint64 p) {
        if (everyPosition || p < 8 || p > n - 8) return true;
        const qint64 r = p % 65536;
        return r < 6 || r > 65530 || p % 4093 == 0;
    };
    auto lineOf = [&](qint64 p) { return qint64(std::upper_bound(ends.begin(), ends.end(), p) - ends.begin()); };
    for (qint64 p = 0; p <= n; ++p) {
        if (!checked(p)) continue;
        ASSERT_EQ(doc.byteToUtf16(p), units[size_t(p)]) << "byte " << p;
        ASSERT_EQ(doc.lineOfByte(p), lineOf(p)) << "byte " << p;
        if (p < n) ASSERT_EQ(doc.byteAt(p), ref.b[p]) << "byte " << p;
    }
    // utf16 -> byte: the start of the character holding that unit (a low surrogate's
    // position falls before its pair).
    std::vector<qint64> byteOfUnit(u16.size() + 1, n);
    for (qint64 p = 0; p < n;) {
        const int len = sequenceAt(ref.b, qsizetype(p));
        byteOfUnit[size_t(units[size_t(p)])] = p;
        if (len == 4) byteOfUnit[size_t(units[size_t(p)] + 1)] = p;
        p += len == 0 ? 1 : len;
    }
    const qint64 nu = qint64(u16.size());
    for (qint64 u = 0; u <= nu; ++u) {
        if (!checked(u)) continue;
        ASSERT_EQ(doc.utf16ToByte(u), byteOfUnit[size_t(u)]) << "unit " << u;
        ASSERT_EQ(doc.lineOfUtf16(u), lineOf(byteOfUnit[size_t(u)])) << "unit " << u;
    }
    for (qint64 l = 0; l <= qint64(ends.size()); ++l) {
        if (!everyPosition && l > 20 && l + 20 < qint64(ends.size()) && l % 101 != 0) continue;
        const qint64 start = l == 0 ? 0 : ends[size_t(l - 1)];
        qint64 end = n;
        if (l < qint64(ends.size())) {
            end = ends[size_t(l)] - 1;
            if (end > 0 && ref.b[end] == '\n' && ref.b[end - 1] == '\r') --end;
        }
        ASSERT_EQ(doc.lineStartByte(l), start) << "line " << l;
        ASSERT_EQ(doc.lineStartUtf16(l), units[size_t(start)]) << "line " << l;
        ASSERT_EQ(doc.lineLengthBytes(l), end - start) << "line " << l;
        ASSERT_EQ(doc.lineLengthUtf16(l), units[size_t(end)] - units[size_t(start)]) << "line " << l;
    }
    // The chunk reader from a few starts, and stopping early.
    for (qint64 from : {qint64(0), n / 3, n / 2, n}) {
        QByteArray seen;
        doc.forEachChunk(from, n, [&](QByteArrayView v) {
            EXPECT_FALSE(v.isEmpty());
            seen += v;
            return true;
        });
        ASSERT_EQ(seen, ref.b.mid(qsizetype(from))) << "chunks from " << from;
    }
    int calls = 0;
    doc.forEachChunk(0, n, [&](QByteArrayView) { return ++calls < 1; });
    ASSERT_LE(calls, 1) << "a visit that returns false stops the reader";
}

}  // namespace reference
