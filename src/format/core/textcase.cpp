#include "format/core/textcase.h"
#include "text/linebreak.h"

namespace {

const char16_t kCR = u'\r';
const char16_t kLF = u'\n';
const char16_t kBlank = u' ';

// Qt's own case mapping of a whole string, run on one stretch without ASCII letters.
QString mapped(QStringView s, bool upper) { return upper ? s.toString().toUpper() : s.toString().toLower(); }

// Half a surrogate pair: no character, so no case. Qt's mapping of a stretch turns one into
// U+FFFD after a character it changed; kept out of it, one stays as it is.
bool loneSurrogate(const char16_t* p, qsizetype i, qsizetype n) {
    if (QChar::isHighSurrogate(p[i])) return !(i + 1 < n && QChar::isLowSurrogate(p[i + 1]));
    return QChar::isLowSurrogate(p[i]) && !(i > 0 && QChar::isHighSurrogate(p[i - 1]));
}

// Whole-text mapping. ASCII (nearly all of most pages) is mapped here directly, and lone
// surrogates copied; every other stretch goes through Qt's Unicode mapping, which knows no
// context for these two mappings, so the result is Qt's mapping character by character.
QString mapCase(const QString& text, bool upper) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const char16_t from = upper ? u'a' : u'A';
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && (p[j] < 0x80 || loneSurrogate(p, j, n))) ++j;
        if (j > i) {
            const qsizetype o = out.size();
            out.resize(o + (j - i));
            char16_t* d = reinterpret_cast<char16_t*>(out.data()) + o;
            for (qsizetype k = i; k < j; ++k) {
                const char16_t c = p[k];
                d[k - i] = char16_t(c - from) < 26 ? char16_t(c ^ 0x20) : c;
            }
            i = j;
        }
        while (j < n && p[j] >= 0x80 && !loneSurrogate(p, j, n)) ++j;
        if (j > i) {
            out.append(mapped(QStringView(p + i, j - i), upper));
            i = j;
        }
    }
    return out;
}

// The number of units of the character at i (a surrogate pair counts as one character).
qsizetype charLength(const char16_t* p, qsizetype i, qsizetype end) {
    return (QChar::isHighSurrogate(p[i]) && i + 1 < end && QChar::isLowSurrogate(p[i + 1])) ? 2 : 1;
}

// Upper-cases the character at i in place in d (the copy of p). False when its upper-case
// form has another length (ß to SS): then the line is rebuilt piece by piece.
bool upperInPlace(const char16_t* p, char16_t* d, qsizetype i, qsizetype end) {
    const char16_t c = p[i];
    if (c < 0x80) {
        if (char16_t(c - u'a') < 26) d[i] = char16_t(c - 32);
        return true;
    }
    const qsizetype len = charLength(p, i, end);
    const QString up = mapped(QStringView(p + i, len), true);
    if (up.size() != len) return false;
    for (qsizetype k = 0; k < len; ++k) d[i + k] = up[k].unicode();
    return true;
}

// Appends p[start, end) to out piece by piece, the character at each start (visited in
// rising order) replaced by its upper-case form: for a line where one changes length.
template <class Starts>
void appendPieces(QString& out, const char16_t* p, qsizetype start, qsizetype end, Starts starts) {
    qsizetype copied = start;
    starts([&](qsizetype i) {
        const qsizetype len = charLength(p, i, end);
        out.append(QStringView(p + copied, i - copied));
        out.append(mapped(QStringView(p + i, len), true));
        copied = i + len;
        return true;
    });
    out.append(QStringView(p + copied, end - copied));
}

// Calls f(start, end) for every CR LF line (only a pair breaks a line here: text/linebreak.h
// says why): a text ending in CR LF has an empty last line, an empty text has none.
template <class F>
void forEachLine(const QString& text, F f) {
    const qsizetype n = text.size();
    if (n == 0) return;
    const QStringView v(text);
    qsizetype from = 0;
    for (;;) {
        qsizetype end = from;
        for (;;) {
            end = v.indexOf(QChar(kCR), end);
            if (end < 0 || end + 1 >= n) {
                end = n;
                break;
            }
            if (text::linebreak::isPair(v[end].unicode(), v[end + 1].unicode())) break;
            ++end;
        }
        f(from, end);
        if (end == n) return;
        from = end + 2;
    }
}

// Appends line [start, end) with its word starts upper-cased; the line is copied in one piece
// and patched in place unless a case mapping changes its length.
template <class Starts>
void appendLine(QString& out, const char16_t* p, qsizetype start, qsizetype end, Starts starts) {
    const qsizetype o = out.size();
    out.append(QStringView(p + start, end - start));
    char16_t* d = reinterpret_cast<char16_t*>(out.data()) + o - start;  // d[i] is the copy of p[i]
    bool sameLength = true;
    starts([&](qsizetype i) { return sameLength = upperInPlace(p, d, i, end); });
    if (sameLength) return;
    out.truncate(o);
    appendPieces(out, p, start, end, starts);
}

}  // namespace

QString upperCase(const QString& text) { return mapCase(text, true); }
QString lowerCase(const QString& text) { return mapCase(text, false); }

QString sentenceCase(const QString& text) {
    QString out;
    if (text.isEmpty()) return out;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    out.reserve(text.size() + 2 + 16);
    forEachLine(text, [&](qsizetype start, qsizetype end) {
        if (start < end) {
            // The first character of the line is its only start.
            appendLine(out, p, start, end, [&](auto visit) { visit(start); });
        }
        out.append(QChar(kCR)).append(QChar(kLF));
    });
    return out;
}

QString titleCase(const QString& text) {
    QString out;
    if (text.isEmpty()) return out;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    // Every non-empty line gains one blank, the last line its CR LF.
    out.reserve(text.size() + text.size() / 32 + 16);
    forEachLine(text, [&](qsizetype start, qsizetype end) {
        if (start < end) {
            // Words joined by single blanks, each followed by one blank: the line itself with
            // one blank after it, every character after a blank being a word's first.
            appendLine(out, p, start, end, [&](auto visit) {
                if (!visit(start)) return;
                for (qsizetype i = start; i + 1 < end; ++i)
                    if (p[i] == kBlank && !visit(i + 1)) return;
            });
            out.append(QChar(kBlank));
        }
        out.append(QChar(kCR)).append(QChar(kLF));
    });
    return out;
}
