// Line breaks: finding a text's convention and converting between it and CR LF.
#include "files/core/linebreaks.h"
#include <cstring>

// Searches once for each byte first, and counts in full only when both CR and LF occur, since
// without both there can be no pair.
LineBreaks detectLineBreaks(const QByteArray& text) {
    const char* p = text.constData();
    const char* end = p + text.size();
    const char* firstCr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
    const bool anyLf = std::memchr(p, '\n', size_t(end - p)) != nullptr;
    // The 1 stands for "some": when one count is zero, lineBreaksOf asks only whether the other is
    // zero.
    if (!firstCr || !anyLf) return lineBreaksOf(firstCr ? 1 : 0, anyLf ? 1 : 0, 0);
    qsizetype crs = 0, lfs = 0, pairs = 0;
    for (const char* q = firstCr; q; q = static_cast<const char*>(std::memchr(q + 1, '\r', size_t(end - q - 1)))) {
        ++crs;
        if (q + 1 < end && text::linebreak::isPair(q[0], q[1])) ++pairs;
        if (q + 1 >= end) break;
    }
    for (const char* q = p; q < end; ++q) {
        q = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
        if (!q) break;
        ++lfs;
    }
    return lineBreaksOf(crs, lfs, pairs);
}

// For "a\r\nb\n" the counts are 1 CR, 2 LF and 1 pair; the LF left over makes it AsIs.
LineBreaks lineBreaksOf(qint64 crs, qint64 lfs, qint64 pairs) {
    if (crs == 0) return lfs > 0 ? LineBreaks::LF : platformLineBreaks;
    if (lfs == 0) return LineBreaks::CR;
    // Every CR followed by LF and every LF preceded by CR for CR LF; else a mix.
    return (crs == pairs && lfs == pairs) ? LineBreaks::CRLF : LineBreaks::AsIs;
}

// Counts the breaks first, so the result is allocated once at its exact size: "a\nb" has 3 bytes
// and one break, hence 4. `from` must be the text's only kind, as a CR LF read as LF would become
// CR CR LF.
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
    // Steps over lone CRs to the first CR LF, so that a text without one is returned before data()
    // can copy it.
    while (cr && !(cr + 1 < p + n && text::linebreak::isPair(cr[0], cr[1])))
        cr = cr + 1 < p + n ? static_cast<const char*>(std::memchr(cr + 1, '\r', size_t(p + n - cr - 1))) : nullptr;
    if (!cr) return text;
    const char brk = to == LineBreaks::LF ? '\n' : '\r';
    char* d = text.data();  // detaches once; the text only shrinks
    // What precedes the first pair is already in place. From there w never passes i, so no unread
    // byte is overwritten: "a\r\nb" to LF starts at 1, writes the break and "b", and is cut to 3
    // bytes.
    qsizetype w = cr - p;
    for (qsizetype i = w; i < n; ++i) {
        if (i + 1 < n && text::linebreak::isPair(d[i], d[i + 1])) {
            d[w++] = brk;
            ++i;
        } else {
            d[w++] = d[i];
        }
    }
    text.truncate(w);
    return text;
}
