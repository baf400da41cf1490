#pragma once
// A plain page document for the tests and the fuzzer to hold text::Document against: the
// bytes in one QByteArray, every answer computed by walking them from the start, and the
// decoding to std::u16string written out from the definition (each byte that starts no
// valid sequence is one U+FFFD), apart from the UTF-8 module. QtCore only; the checks
// return a description of the first difference, empty when there is none.
#include "text/document.h"
#include "support/whole_document.h"
#include <QByteArray>
#include <algorithm>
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

// Every answer of `doc` against `ref`: empty when they agree, else the first difference.
// `everyPosition` false checks the positions near each 64 KB block boundary, near the ends,
// and every 4093rd (a large page's full check is slow).
inline std::string difference(const text::Document& doc, const Page& ref, bool everyPosition = true) {
    const qint64 n = ref.b.size();
    const std::vector<qint64> units = ref.unitsBefore();
    const std::vector<qint64> ends = ref.breakEnds();
    const std::u16string u16 = ref.utf16();
    auto differs = [](const char* what, qint64 at, qint64 got, qint64 want) {
        return std::string(what) + " at " + std::to_string(at) + ": " + std::to_string(got) + ", expected " +
               std::to_string(want);
    };
    if (doc.byteLength() != n) return differs("byteLength", 0, doc.byteLength(), n);
    if (doc.utf16Length() != qint64(u16.size()))
        return differs("utf16Length", 0, doc.utf16Length(), qint64(u16.size()));
    if (doc.lineCount() != qint64(ends.size()) + 1)
        return differs("lineCount", 0, doc.lineCount(), qint64(ends.size()) + 1);
    if (doc.bytes(0, n) != ref.b)
        return "bytes: " + doc.bytes(0, n).toHex(' ').toStdString() + ", expected " + ref.b.toHex(' ').toStdString();
    if (reference::wholeText(doc).toStdU16String() != u16) return "text() differs";

    auto checked = [&](qint64 p) {
        if (everyPosition || p < 8 || p > n - 8) return true;
        const qint64 r = p % 65536;
        return r < 6 || r > 65530 || p % 4093 == 0;
    };
    auto lineOf = [&](qint64 p) { return qint64(std::upper_bound(ends.begin(), ends.end(), p) - ends.begin()); };
    for (qint64 p = 0; p <= n; ++p) {
        if (!checked(p)) continue;
        if (doc.byteToUtf16(p) != units[size_t(p)])
            return differs("byteToUtf16", p, doc.byteToUtf16(p), units[size_t(p)]);
        if (doc.lineOfByte(p) != lineOf(p)) return differs("lineOfByte", p, doc.lineOfByte(p), lineOf(p));
        if (p < n && doc.byteAt(p) != ref.b[p]) return differs("byteAt", p, doc.byteAt(p), ref.b[p]);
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
    for (qint64 u = 0; u <= qint64(u16.size()); ++u) {
        if (!checked(u)) continue;
        const qint64 b = byteOfUnit[size_t(u)];
        if (doc.utf16ToByte(u) != b) return differs("utf16ToByte", u, doc.utf16ToByte(u), b);
        if (doc.lineOfUtf16(u) != lineOf(b)) return differs("lineOfUtf16", u, doc.lineOfUtf16(u), lineOf(b));
    }
    for (qint64 l = 0; l <= qint64(ends.size()); ++l) {
        if (!everyPosition && l > 20 && l + 20 < qint64(ends.size()) && l % 101 != 0) continue;
        const qint64 start = l == 0 ? 0 : ends[size_t(l - 1)];
        qint64 end = n;
        if (l < qint64(ends.size())) {
            end = ends[size_t(l)] - 1;
            if (end > 0 && ref.b[end] == '\n' && ref.b[end - 1] == '\r') --end;
        }
        if (doc.lineStartByte(l) != start) return differs("lineStartByte", l, doc.lineStartByte(l), start);
        if (doc.lineStartUtf16(l) != units[size_t(start)])
            return differs("lineStartUtf16", l, doc.lineStartUtf16(l), units[size_t(start)]);
        if (doc.lineLengthBytes(l) != end - start)
            return differs("lineLengthBytes", l, doc.lineLengthBytes(l), end - start);
        const qint64 lu = units[size_t(end)] - units[size_t(start)];
        if (doc.lineLengthUtf16(l) != lu) return differs("lineLengthUtf16", l, doc.lineLengthUtf16(l), lu);
    }
    // The chunk reader from a few starts, and stopping early.
    for (qint64 from : {qint64(0), n / 3, n / 2, n}) {
        QByteArray seen;
        bool empty = false;
        doc.forEachChunk(from, n, [&](QByteArrayView v) {
            empty = empty || v.isEmpty();
            seen += v;
            return true;
        });
        if (empty) return "an empty chunk";
        if (seen != ref.b.mid(qsizetype(from))) return "chunks from " + std::to_string(from) + " differ";
    }
    int calls = 0;
    doc.forEachChunk(0, n, [&](QByteArrayView) { return ++calls < 1; });
    if (calls > 1) return "a visit that returns false did not stop the reader";
    return {};
}

// The one-level undo of the page: the text before the last step, and the range that
// step's typing may still extend (an edit touching it with `merge` joins the step).
struct UndoModel {
    Page page;
    QByteArray before;
    bool hasStep = false, typing = false;
    qint64 a = 0, c = 0;

    void replace(qint64 pos, qint64 len, const QByteArray& with, bool merge) {
        if (len == 0 && with.isEmpty()) return;  // nothing changes, nor does the step
        if (merge && hasStep && typing && pos <= c && pos + len >= a) {
            c = std::max(c, pos + len) - len + with.size();
            a = std::min(a, pos);
        } else {
            before = page.b;
            a = pos;
            c = pos + with.size();
            typing = hasStep = true;
        }
        page.replace(pos, len, with);
    }
    void replaceAll(const std::vector<text::Replacement>& rs) {
        if (std::all_of(rs.begin(), rs.end(), [](const auto& r) { return r.byteLength == 0 && r.utf8.isEmpty(); }))
            return;  // nothing changes, nor does the step
        before = page.b;
        hasStep = true;
        typing = false;
        for (auto it = rs.rbegin(); it != rs.rend(); ++it) page.replace(it->bytePos, it->byteLength, it->utf8);
    }
    void undo() {
        if (!hasStep) return;
        std::swap(page.b, before);
        typing = false;
    }
};

// Keeps its own copy of the page from the notifications alone, and checks each one's
// fields against that copy as it stood before the edit; `problem` holds the first fault.
struct Mirror : text::EditListener {
    Page page;
    int reloads = 0;
    std::string problem;
    void edited(const text::Edit& e, QByteArrayView inserted) override {
        if (!problem.empty()) return;
        const std::vector<qint64> u = page.unitsBefore();
        const std::vector<qint64> ends = page.breakEnds();
        auto lineOf = [&](qint64 p) { return qint64(std::upper_bound(ends.begin(), ends.end(), p) - ends.begin()); };
        auto fault = [&](const char* what) {
            problem = std::string(what) + " of the edit at byte " + std::to_string(e.bytePos);
        };
        if (e.bytePos < 0 || e.removedBytes < 0 || e.bytePos + e.removedBytes > page.b.size()) return fault("range");
        const qint64 end = e.bytePos + e.removedBytes;
        if (e.insertedBytes != inserted.size()) return fault("insertedBytes");
        if (e.utf16Pos != u[size_t(e.bytePos)]) return fault("utf16Pos");
        if (e.removedUtf16 != u[size_t(end)] - u[size_t(e.bytePos)]) return fault("removedUtf16");
        if (e.line != lineOf(e.bytePos)) return fault("line");
        if (e.removedBreaks != lineOf(end) - e.line) return fault("removedBreaks");
        const qint64 units = u.back(), breaks = qint64(ends.size());
        page.replace(e.bytePos, e.removedBytes, inserted.toByteArray());
        if (page.unitsBefore().back() != units - e.removedUtf16 + e.insertedUtf16) return fault("insertedUtf16");
        if (qint64(page.breakEnds().size()) != breaks - e.removedBreaks + e.insertedBreaks)
            return fault("insertedBreaks");
    }
    void reloaded() override { ++reloads; }
};

}  // namespace reference
