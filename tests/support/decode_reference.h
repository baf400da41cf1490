#pragma once
// A file's bytes decoded the plain way, whole and on one thread, for the tests and the
// fuzzers to hold Open's counted decoding (files/core/filebytes.h, decodeCountedBytes)
// against: a byte-order mark first (UTF-8 whose rest is valid; UTF-16 of even length with
// every surrogate paired), then valid UTF-8, then Windows-1252 as support/cp1252_reference.h
// defines it; then the kind of line break found, every one of them made CR LF, by a rule of
// its own here (not the program's). Linux (glibc) only, as that definition is.
#include "files/core/filebytes.h"
#include "files/core/linebreaks.h"  // the LineBreaks kinds only
#include "support/cp1252_reference.h"
#include "text/utf8.h"
#include <QString>

namespace reference {

// UTF-16 behind a mark; false when it would not give the same bytes back.
inline bool utf16ToUtf8(QByteArrayView b, bool bigEndian, QByteArray& out) {
    if (b.size() % 2 != 0) return false;
    QString s;
    for (qsizetype i = 0; i < b.size(); i += 2) {
        const uchar hi = uchar(b[bigEndian ? i : i + 1]), lo = uchar(b[bigEndian ? i + 1 : i]);
        s += QChar(char16_t(hi << 8 | lo));
    }
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (s.at(i).isSurrogate())
            return false;
    }
    out = s.toUtf8();
    return true;
}

// The kind of a text's line breaks, each CR LF pair, lone CR and lone LF one break: all of
// one kind give that kind, more than one kind AsIs, none the platform's.
inline LineBreaks lineBreaksIn(QByteArrayView t) {
    bool pair = false, cr = false, lf = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
            pair = true, ++i;
        else if (t[i] == '\r')
            cr = true;
        else if (t[i] == '\n')
            lf = true;
    }
    if (int(pair) + int(cr) + int(lf) > 1) return LineBreaks::AsIs;
    return pair ? LineBreaks::CRLF : cr ? LineBreaks::CR : lf ? LineBreaks::LF : platformLineBreaks;
}

// Every break of a text of one kind, LF or CR, made CR LF (there is no other break in it).
inline QByteArray withCrLf(QByteArrayView t, LineBreaks kind) {
    if (kind != LineBreaks::LF && kind != LineBreaks::CR) return t.toByteArray();
    const char brk = kind == LineBreaks::LF ? '\n' : '\r';
    QByteArray out;
    for (char c : t) {
        if (c == brk)
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

}  // namespace reference

inline DecodedFile decodeFileBytes(QByteArray bytes) {
    DecodedFile f;
    QByteArray text;
    const QByteArrayView all(bytes);
    f.format.bom = true;
    if (text::utf8::startsWithBom(all) && text::utf8::isValid(all.sliced(3))) {
        f.format.encoding = TextEncoding::Utf8;
        text = bytes.mid(3);
    } else if (all.startsWith(QByteArrayView(text::utf8::bomUtf16LE, 2)) &&
               reference::utf16ToUtf8(all.sliced(2), false, text)) {
        f.format.encoding = TextEncoding::Utf16LE;
    } else if (all.startsWith(QByteArrayView(text::utf8::bomUtf16BE, 2)) &&
               reference::utf16ToUtf8(all.sliced(2), true, text)) {
        f.format.encoding = TextEncoding::Utf16BE;
    } else {
        f.format.bom = false;
        f.format.encoding = text::utf8::isValid(all) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
        text = f.format.encoding == TextEncoding::Utf8 ? bytes : reference::windows1252ToUtf8(all);
    }
    f.format.lineBreaks = reference::lineBreaksIn(text);
    f.text = reference::withCrLf(text, f.format.lineBreaks);
    return f;
}
