// Text file storage: file bytes to page text and back, and the two file routines.
#include "files/core/textfile.h"
#include "app/core/allocation.h"
#include "files/core/utf8text.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

const char utf8Bom[] = "\xEF\xBB\xBF";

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

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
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
    const QString s = utf8ToText(text);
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

bool isValidUtf8(const char* s, qsizetype n) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    qsizetype i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time.
        if (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c == 0xE0) {
            more = 2;
            lo = 0xA0;
        } else if (c == 0xED) {
            more = 2;
            hi = 0x9F;
        }  // no surrogates
        else if (c >= 0xE1 && c <= 0xEF)
            more = 2;
        else if (c == 0xF0) {
            more = 3;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3)
            more = 3;
        else if (c == 0xF4) {
            more = 3;
            hi = 0x8F;
        } else
            return false;
        if (i + more >= n) return false;  // cut short at the end
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

LineBreaks detectLineBreaks(const QByteArray& text) {
    const char* p = text.constData();
    const char* end = p + text.size();
    const char* firstCr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
    const bool anyLf = std::memchr(p, '\n', size_t(end - p)) != nullptr;
    if (!firstCr) return anyLf ? LineBreaks::LF : platformLineBreaks;
    // CR seen: every CR must be followed by LF and every LF preceded by CR for CR LF,
    // and there must be no LF at all for CR.
    if (!anyLf) return LineBreaks::CR;
    qsizetype crs = 0, lfs = 0, pairs = 0;
    for (const char* q = firstCr; q; q = static_cast<const char*>(std::memchr(q + 1, '\r', size_t(end - q - 1)))) {
        ++crs;
        if (q + 1 < end && q[1] == '\n') ++pairs;
        if (q + 1 >= end) break;
    }
    for (const char* q = p; q < end; ++q) {
        q = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
        if (!q) break;
        ++lfs;
    }
    return (crs == pairs && lfs == pairs) ? LineBreaks::CRLF : LineBreaks::AsIs;
}

QByteArray breaksToCrlf(QByteArray text, LineBreaks from) {
    if (from != LineBreaks::LF && from != LineBreaks::CR) return text;
    const char brk = from == LineBreaks::LF ? '\n' : '\r';
    const char* p = text.constData();
    const char* end = p + text.size();
    qsizetype count = 0;
    for (const char* q = p; q < end; ++q) {
        q = static_cast<const char*>(std::memchr(q, brk, size_t(end - q)));
        if (!q) break;
        ++count;
    }
    if (count == 0) return text;
    QByteArray out(text.size() + count, Qt::Uninitialized);
    char* d = out.data();
    const char* from_ = p;
    while (from_ < end) {
        const char* q = static_cast<const char*>(std::memchr(from_, brk, size_t(end - from_)));
        const char* stop = q ? q : end;
        std::memcpy(d, from_, size_t(stop - from_));
        d += stop - from_;
        if (!q) break;
        *d++ = '\r';
        *d++ = '\n';
        from_ = q + 1;
    }
    return out;
}

QByteArray crlfToBreaks(QByteArray text, LineBreaks to) {
    if (to != LineBreaks::LF && to != LineBreaks::CR) return text;
    const char* p = text.constData();
    const qsizetype n = text.size();
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(n)));
    while (cr && !(cr + 1 < p + n && cr[1] == '\n'))
        cr = cr + 1 < p + n ? static_cast<const char*>(std::memchr(cr + 1, '\r', size_t(p + n - cr - 1))) : nullptr;
    if (!cr) return text;
    const char brk = to == LineBreaks::LF ? '\n' : '\r';
    char* d = text.data();  // detaches once; the text only shrinks
    qsizetype w = cr - p;
    for (qsizetype i = w; i < n; ++i) {
        if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n') {
            d[w++] = brk;
            ++i;
        } else {
            d[w++] = d[i];
        }
    }
    text.truncate(w);
    return text;
}

QByteArray windows1252ToUtf8(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i) appendUtf8(out, cp1252ToUnicode(p[i]));
    return out;
}

bool utf8ToWindows1252(const QByteArray& utf8, QByteArray& out) {
    const QString s = utf8ToText(utf8);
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

DecodedFile decodeFileBytes(QByteArray bytes) {
    DecodedFile f;
    QByteArray text;
    bool done = false;
    if (startsWith(bytes, utf8Bom, 3) && isValidUtf8(bytes.constData() + 3, bytes.size() - 3)) {
        f.format.encoding = TextEncoding::Utf8;
        f.format.bom = true;
        bytes.remove(0, 3);
        text = std::move(bytes);
        done = true;
    } else if (startsWith(bytes, "\xFF\xFE", 2) && utf16ToUtf8(bytes, 2, false, text)) {
        f.format.encoding = TextEncoding::Utf16LE;
        f.format.bom = true;
        done = true;
    } else if (startsWith(bytes, "\xFE\xFF", 2) && utf16ToUtf8(bytes, 2, true, text)) {
        f.format.encoding = TextEncoding::Utf16BE;
        f.format.bom = true;
        done = true;
    }
    if (!done) {
        f.format.bom = false;
        if (isValidUtf8(bytes)) {
            f.format.encoding = TextEncoding::Utf8;
            text = std::move(bytes);
        } else {
            f.format.encoding = TextEncoding::Windows1252;
            text = windows1252ToUtf8(bytes);
        }
    }
    f.format.lineBreaks = detectLineBreaks(text);
    f.text = breaksToCrlf(std::move(text), f.format.lineBreaks);
    return f;
}

// Legacy bytes that a rule before the code page's claims (valid UTF-8, or a UTF-16 mark)
// would read back as other characters.
static bool readBackOtherwise(const QByteArray& cp1252, const QByteArray& utf8) {
    QByteArray ignored;
    if ((startsWith(cp1252, "\xFF\xFE", 2) || startsWith(cp1252, "\xFE\xFF", 2)) &&
        utf16ToUtf8(cp1252, 2, cp1252[0] == '\xFE', ignored))
        return true;
    return cp1252 != utf8 && isValidUtf8(cp1252);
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
    if (!format.bom && startsWith(text, utf8Bom, 3)) format.bom = true;
    return format.bom ? QByteArray(utf8Bom, 3) + text : text;
}

namespace commonFunctions {

bool ReadTextFile(const QString& path, DecodedFile& file, QString& error, const Progress& progress) {
    if (path.isEmpty()) {
        error = QStringLiteral("No file name was given.");
        return false;
    }
    const QFileInfo info(path);  // follows symbolic links
    if (!info.exists()) {
        error = QStringLiteral("The file does not exist.");
        return false;
    }
    if (info.isDir()) {
        error = QStringLiteral("This is a folder, not a file.");
        return false;
    }
    if (!info.isFile()) {
        // Pipes and devices could block the window or never end.
        error = QStringLiteral("This is not a regular file.");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    // Read into one buffer of the file's size, in steps, so that a long read can be
    // followed and stopped; readAll would grow its buffer as it goes.
    const qint64 size = f.size();
    beforeLargeAllocation(size);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        if (!keepGoing(progress, done, size)) {
            error = QStringLiteral("Cancelled.");
            return false;
        }
        const qint64 n = f.read(bytes.data() + done, std::min(progressStepBytes, size - done));
        if (n < 0) {
            error = f.errorString();
            return false;
        }
        if (n == 0) break;  // the file shrank while it was read
        done += n;
    }
    bytes.truncate(qsizetype(done));
    // A file that grew while it was read is taken to its end.
    const QByteArray rest = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = f.errorString();
        return false;
    }
    bytes += rest;
    f.close();
    file = decodeFileBytes(std::move(bytes));
    return true;
}

bool WriteTextFile(const QString& path, const QByteArray& text, FileFormat& format, QString& error,
                   QString* writtenPath, const Progress& progress) {
    if (path.isEmpty()) {
        error = QStringLiteral("No file name was given.");
        return false;
    }
    const QString target = withTxtExtension(path);
    const QFileInfo info(target);  // follows symbolic links
    if (info.isDir()) {
        error = QStringLiteral("A folder of that name is in the way.");
        return false;
    }
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("This is not a regular file.");
        return false;
    }
    // A rename would replace a read-only file; the file's own protection wins.
    if (info.exists() && !info.isWritable()) {
        error = QStringLiteral("The file is read-only.");
        return false;
    }
    FileFormat written = format;
    const QByteArray bytes = encodeFileBytes(text, written);
    // A temporary file in the same folder, flushed and renamed over the old one. QSaveFile
    // follows symbolic links to their target and gives the new file the old one's
    // permissions.
    QSaveFile out(target);
    // Unbuffered: a short write shows at once, where a buffered flush could let it pass.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = out.errorString();
        return false;
    }
    // A short write (a full disk, a size limit) sets no error; the next write says why.
    for (qsizetype done = 0; done < bytes.size();) {
        if (!keepGoing(progress, done, bytes.size())) {
            error = QStringLiteral("Cancelled.");
            out.cancelWriting();
            return false;
        }
        const qint64 n = out.write(bytes.constData() + done, std::min<qint64>(progressStepBytes, bytes.size() - done));
        if (n <= 0) {
            error = n < 0 ? out.errorString() : QStringLiteral("The disk is full.");
            out.cancelWriting();
            return false;
        }
        done += qsizetype(n);
    }
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    format = written;
    if (writtenPath) *writtenPath = target;
    return true;
}

bool WriteTextFile(const QString& path, const QString& text, QString& error) {
    FileFormat format;
    return WriteTextFile(path, text.toUtf8(), format, error);
}

}  // namespace commonFunctions
