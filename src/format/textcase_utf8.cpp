// The case conversions on UTF-8 bytes: ASCII (nearly all of most pages) is mapped in
// place, every other character through Qt's mapping of that character alone, which for
// these conversions knows no context.
#include "format/textcase.h"
#include "files/utf8text.h"
#include <cstring>

namespace {

// Strict check, needed because mapCase and appendUpperChar trust lead bytes for character bounds.
// It decodes each sequence to its code point: E2 82 AC gives 2, then 130, then 0x20AC.
bool validUtf8(QByteArrayView v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    const qsizetype n = v.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        int len;
        char32_t cp;
        // C0 and C1 are left out as leads: they could only encode values below 0x80, which must be
        // single bytes.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses values written longer than needed, surrogates and anything above 0x10FFFF: E0 80
        // 80 decodes to 0, ED A0 80 to 0xD800.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// Holds only for the lead byte of valid UTF-8; a continuation byte such as 0x82 would be taken for
// a two-byte lead.
int sequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The run must hold whole characters. The result may differ in length from the run, so callers
// append it and never write it over the input.
void appendMapped(QByteArray& out, QByteArrayView run, bool upper) {
    const QString s = utf8ToText(run);
    out += (upper ? s.toUpper() : s.toLower()).toUtf8();
}

// Takes turns between a run of ASCII and a run of other bytes. Every byte of a multi-byte
// character is 0x80 or above, so a run never ends inside one.
QByteArray mapCase(QByteArrayView in, bool upper) {
    const char* p = in.data();
    const qsizetype n = in.size();
    const unsigned char from = upper ? 'a' : 'A';
    QByteArray out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && static_cast<unsigned char>(p[j]) < 0x80) ++j;
        if (j > i) {
            const qsizetype o = out.size();
            out.resize(o + (j - i));
            // Taken after the resize, which may move the buffer.
            char* d = out.data() + o;
            for (qsizetype k = i; k < j; ++k) {
                const unsigned char c = static_cast<unsigned char>(p[k]);
                // One unsigned comparison tests both ends of the range: for upper-casing, 'a'
                // gives 0 and becomes 97 ^ 32 = 65, while 'Z' gives 90 - 97, which wraps to 249
                // and stays as it is.
                d[k - i] = char(static_cast<unsigned char>(c - from) < 26 ? c ^ 0x20 : c);
            }
            i = j;
        }
        while (j < n && static_cast<unsigned char>(p[j]) >= 0x80) ++j;
        if (j > i) {
            appendMapped(out, QByteArrayView(p + i, j - i), upper);
            i = j;
        }
    }
    return out;
}

// Appends the upper-case form of the character at p[i]; returns its length in bytes.
qsizetype appendUpperChar(QByteArray& out, const char* p, qsizetype i, qsizetype end) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
        out += char(c - 'a' < 26u ? c - 32 : c);
        return 1;
    }
    const qsizetype len = std::min<qsizetype>(sequenceLength(c), end - i);
    appendMapped(out, QByteArrayView(p + i, len), true);
    return len;
}

// Calls f(start, end) for every CR LF line: a text ending in CR LF has an empty last line.
template <class F>
void forEachLine(QByteArrayView text, F f) {
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (;;) {
        qsizetype end = from;
        for (;;) {
            const void* cr = end < n ? std::memchr(p + end, '\r', size_t(n - end)) : nullptr;
            if (!cr) { end = n; break; }
            end = static_cast<const char*>(cr) - p;
            if (end + 1 < n && p[end + 1] == '\n') break;
            // A CR without LF is part of the line, so the search resumes after it: "a\rb\r\nc"
            // gives the lines (0, 3) and (5, 6).
            ++end;
        }
        f(from, end);
        if (end == n) return;
        from = end + 2;
    }
}

// Gives every line a CR LF, the last included, so "a\r\n" comes out with two. `line` is called
// only for non-empty lines and may read p[start]; `extra` only sizes the reservation.
template <class Line>
QByteArray rebuild(QByteArrayView in, qsizetype extra, Line line) {
    QByteArray out;
    // Without this, forEachLine would report one empty line and the result would be a lone CR LF.
    if (in.isEmpty()) return out;
    out.reserve(in.size() + extra + 16);
    forEachLine(in, [&](qsizetype start, qsizetype end) {
        if (start < end) line(out, in.data(), start, end);
        out += "\r\n";
    });
    return out;
}

}  // namespace

QByteArray upperCaseUtf8(QByteArrayView in) {
    // Invalid bytes take the QString route, whose conversion needs no sequence lengths.
    if (!validUtf8(in)) return upperCase(utf8ToText(in)).toUtf8();
    return mapCase(in, true);
}

QByteArray lowerCaseUtf8(QByteArrayView in) {
    if (!validUtf8(in)) return lowerCase(utf8ToText(in)).toUtf8();
    return mapCase(in, false);
}

QByteArray sentenceCaseUtf8(QByteArrayView in) {
    if (!validUtf8(in)) return sentenceCase(utf8ToText(in)).toUtf8();
    return rebuild(in, 0, [](QByteArray& out, const char* p, qsizetype start, qsizetype end) {
        // This is the length read from the input, not the length written, so the copy resumes at
        // the right byte even when the capital is longer or shorter.
        const qsizetype first = appendUpperChar(out, p, start, end);
        out.append(p + start + first, end - start - first);
    });
}

QByteArray titleCaseUtf8(QByteArrayView in) {
    if (!validUtf8(in)) return titleCase(utf8ToText(in)).toUtf8();
    return rebuild(in, in.size() / 32, [](QByteArray& out, const char* p, qsizetype start, qsizetype end) {
        // Every character after a blank starts a word; two blanks make an empty word.
        qsizetype i = start;
        // Each round handles one word and the blank after it; at a blank the word is empty and
        // only the blank is copied. "ab  c" becomes "Ab  C " and "ab " becomes "Ab  ".
        for (;;) {
            if (p[i] != ' ') {
                i += appendUpperChar(out, p, i, end);
                const void* blank = i < end ? std::memchr(p + i, ' ', size_t(end - i)) : nullptr;
                if (!blank) {
                    out.append(p + i, end - i);
                    break;
                }
                const qsizetype b = static_cast<const char*>(blank) - p;
                out.append(p + i, b - i);
                i = b;
            }
            out += ' ';
            if (++i >= end) break;
        }
        out += ' ';  // after the last word of the line
    });
}
