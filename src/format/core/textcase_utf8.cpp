// The case conversions on UTF-8 bytes: ASCII (nearly all of most pages) is mapped in
// place, every other character through Qt's mapping of that character alone, which for
// these conversions knows no context.
#include "format/core/textcase.h"
#include "app/core/allocation.h"
#include "text/utf8.h"
#include <cstring>

namespace {

// Thrown by Reporter when progress asks to stop; caught where the conversion was called.
struct Stopped {};

// Tells progress about the bytes of the page gone through, once per progressStepBytes.
class Reporter {
public:
    Reporter(const Progress& progress, qint64 total) : progress_(progress), total_(total) {}
    void at(qint64 done) {
        if (done < next_) return;
        if (!keepGoing(progress_, done, total_)) throw Stopped{};
        next_ = done + progressStepBytes;
    }

private:
    const Progress& progress_;
    qint64 total_;
    qint64 next_ = 0;
};

QByteArray mappedRun(QByteArrayView run, bool upper) {
    const QString s = text::utf8::toText(run);
    return (upper ? s.toUpper() : s.toLower()).toUtf8();
}

void appendMapped(QByteArray& out, QByteArrayView run, bool upper) { out += mappedRun(run, upper); }

// Upper-cases the character at d[k] in place (d holds a line of `len` bytes). False when
// its upper-case form has another length (ß to SS): the line is then built piece by piece.
bool upperInPlace(char* d, qsizetype k, qsizetype len) {
    const unsigned char c = static_cast<unsigned char>(d[k]);
    if (c < 0x80) {
        if (unsigned(c - 'a') < 26u) d[k] = char(c - 32);
        return true;
    }
    const qsizetype l = std::min<qsizetype>(text::utf8::leadLength(c), len - k);
    const QByteArray m = mappedRun(QByteArrayView(d + k, l), true);
    if (m.size() != l) return false;
    std::memcpy(d + k, m.constData(), size_t(l));
    return true;
}

QByteArray mapCase(QByteArrayView in, bool upper, Reporter& rep) {
    const char* p = in.data();
    const qsizetype n = in.size();
    char table[128];
    for (int c = 0; c < 128; ++c)
        table[c] = char(upper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c));
    // Written in place; only a character whose other case is longer or shorter regrows it.
    beforeLargeAllocation(n);
    QByteArray out(n, Qt::Uninitialized);
    char* d = out.data();
    qsizetype o = 0;
    qsizetype i = 0;
    while (i < n) {
        // Progress hears once a block, not once a byte.
        rep.at(i);
        const qsizetype stop = std::min<qsizetype>(n, i + progressStepBytes);
        while (i < stop) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            if (c < 0x80) {
                d[o++] = table[c];
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && static_cast<unsigned char>(p[j]) >= 0x80) ++j;
            const QByteArray m = mappedRun(QByteArrayView(p + i, j - i), upper);
            if (m.size() != j - i) {
                out.resize(out.size() + m.size() - (j - i));
                d = out.data();
            }
            std::memcpy(d + o, m.constData(), size_t(m.size()));
            o += m.size();
            i = j;
        }
    }
    return out;
}

// Appends the upper-case form of the character at p[i]; returns its length in bytes.
qsizetype appendUpperChar(QByteArray& out, const char* p, qsizetype i, qsizetype end) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
        out += char(unsigned(c - 'a') < 26u ? c - 32 : c);
        return 1;
    }
    const qsizetype len = std::min<qsizetype>(text::utf8::leadLength(c), end - i);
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
            if (!cr) {
                end = n;
                break;
            }
            end = static_cast<const char*>(cr) - p;
            if (end + 1 < n && p[end + 1] == '\n') break;
            ++end;
        }
        f(from, end);
        if (end == n) return;
        from = end + 2;
    }
}

template <class Line>
QByteArray rebuild(QByteArrayView in, qsizetype extra, Reporter& rep, Line line) {
    QByteArray out;
    if (in.isEmpty()) return out;
    beforeLargeAllocation(in.size() + extra + 16);
    out.reserve(in.size() + extra + 16);
    forEachLine(in, [&](qsizetype start, qsizetype end) {
        rep.at(start);
        if (start < end) line(out, in.data(), start, end);
        out += "\r\n";
    });
    return out;
}

QByteArray upperCaseUtf8(QByteArrayView in, Reporter& rep) {
    if (!text::utf8::isValid(in)) return upperCase(text::utf8::toText(in)).toUtf8();
    return mapCase(in, true, rep);
}

QByteArray lowerCaseUtf8(QByteArrayView in, Reporter& rep) {
    if (!text::utf8::isValid(in)) return lowerCase(text::utf8::toText(in)).toUtf8();
    return mapCase(in, false, rep);
}

QByteArray sentenceCaseUtf8(QByteArrayView in, Reporter& rep) {
    if (!text::utf8::isValid(in)) return sentenceCase(text::utf8::toText(in)).toUtf8();
    return rebuild(in, 0, rep, [](QByteArray& out, const char* p, qsizetype start, qsizetype end) {
        const qsizetype o = out.size();
        out.append(p + start, end - start);
        if (upperInPlace(out.data() + o, 0, end - start)) return;
        out.truncate(o);
        const qsizetype first = appendUpperChar(out, p, start, end);
        out.append(p + start + first, end - start - first);
    });
}

QByteArray titleCaseUtf8(QByteArrayView in, Reporter& rep) {
    if (!text::utf8::isValid(in)) return titleCase(text::utf8::toText(in)).toUtf8();
    // Progress hears once a word as well, so that a page of one long line can stop too.
    return rebuild(in, in.size() / 32, rep, [&rep](QByteArray& out, const char* p, qsizetype start, qsizetype end) {
        // The line copied whole and patched where words start, unless a mapping changes
        // the length of a character.
        const qsizetype o = out.size(), len = end - start;
        out.append(p + start, len);
        char* d = out.data() + o;
        bool same = upperInPlace(d, 0, len);
        for (qsizetype k = 0; same && k + 1 < len;) {
            const void* blank = std::memchr(d + k, ' ', size_t(len - 1 - k));
            if (!blank) break;
            k = static_cast<const char*>(blank) - d + 1;
            rep.at(start + k);
            same = upperInPlace(d, k, len);
        }
        if (same) {
            out += ' ';  // after the last word of the line
            return;
        }
        out.truncate(o);
        // Every character after a blank starts a word; two blanks make an empty word.
        qsizetype i = start;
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
                rep.at(i);
            }
            out += ' ';
            if (++i >= end) break;
        }
        out += ' ';  // after the last word of the line
    });
}

}  // namespace

bool convertCaseUtf8(CaseKind kind, QByteArrayView text, QByteArray& out, const Progress& progress) {
    Reporter rep(progress, text.size());
    try {
        switch (kind) {
        case CaseKind::Upper: out = upperCaseUtf8(text, rep); break;
        case CaseKind::Lower: out = lowerCaseUtf8(text, rep); break;
        case CaseKind::Sentence: out = sentenceCaseUtf8(text, rep); break;
        case CaseKind::Title: out = titleCaseUtf8(text, rep); break;
        }
    } catch (const Stopped&) { return false; }
    return true;
}

namespace {
QByteArray converted(CaseKind kind, QByteArrayView text) {
    QByteArray out;
    convertCaseUtf8(kind, text, out, {});
    return out;
}
}  // namespace

QByteArray upperCaseUtf8(QByteArrayView text) { return converted(CaseKind::Upper, text); }
QByteArray lowerCaseUtf8(QByteArrayView text) { return converted(CaseKind::Lower, text); }
QByteArray sentenceCaseUtf8(QByteArrayView text) { return converted(CaseKind::Sentence, text); }
QByteArray titleCaseUtf8(QByteArrayView text) { return converted(CaseKind::Title, text); }
