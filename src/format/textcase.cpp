#include "format/textcase.h"

QString upperCase(const QString& text) { return text.toUpper(); }
QString lowerCase(const QString& text) { return text.toLower(); }

namespace {

const QChar kCR = QLatin1Char('\r');
const QChar kLF = QLatin1Char('\n');
const QChar kBlank = QLatin1Char(' ');

// Copies text[from, to) into out, upper-casing the character at every position where
// `starts` says a line or word begins. Unchanged stretches are copied in one piece, so the
// cost is one pass whatever the number of words.
class Builder {
public:
    Builder(const QString& text, QString& out) : t_(text), out_(out) {}

    // Upper-cases the character at i (a whole surrogate pair when it is one) and returns
    // the position after it.
    qsizetype upperAt(qsizetype i, qsizetype end) {
        const QChar c = t_[i];
        if (c.unicode() < 0x80) {
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
                flush(i);
                out_.append(QChar(c.unicode() - 32));
                pending_ = i + 1;
            }
            return i + 1;
        }
        const qsizetype n = (c.isHighSurrogate() && i + 1 < end && t_[i + 1].isLowSurrogate()) ? 2 : 1;
        const QStringView ch(t_.constData() + i, n);
        const QString up = ch.toString().toUpper();
        if (up != ch) {
            flush(i);
            out_.append(up);
            pending_ = i + n;
        }
        return i + n;
    }
    void flush(qsizetype upTo) {
        if (upTo > pending_) out_.append(QStringView(t_.constData() + pending_, upTo - pending_));
        pending_ = upTo;
    }
    void skipTo(qsizetype i) { pending_ = i; }

private:
    const QString& t_;
    QString& out_;
    qsizetype pending_ = 0;
};

// Where the line starting at `from` ends (the position of its CR LF, or the text's end).
qsizetype lineEnd(const QString& t, qsizetype from) {
    const qsizetype n = t.size();
    for (qsizetype i = from; i + 1 < n; ++i)
        if (t[i] == kCR && t[i + 1] == kLF) return i;
    return n;
}

// Calls f(start, end) for every line; a text ending in CR LF has an empty last line,
// an empty text has none.
template <class F>
void forEachLine(const QString& t, F f) {
    if (t.isEmpty()) return;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = lineEnd(t, from);
        f(from, end);
        if (end == t.size()) return;
        from = end + 2;
    }
}

qsizetype countLineBreaks(const QString& t) {
    qsizetype n = 0;
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (t[i] == kCR && t[i + 1] == kLF) ++n, ++i;
    return n;
}

}  // namespace

QString sentenceCase(const QString& text) {
    QString out;
    if (text.isEmpty()) return out;
    // Each line gains at most the CR LF the last line lacks; case mapping may widen a few.
    out.reserve(text.size() + 2 + 16);
    Builder b(text, out);
    forEachLine(text, [&](qsizetype start, qsizetype end) {
        if (start < end) b.upperAt(start, end);
        b.flush(end);
        out.append(kCR).append(kLF);
        b.skipTo(end + 2);
    });
    return out;
}

QString titleCase(const QString& text) {
    QString out;
    if (text.isEmpty()) return out;
    // Every non-empty line gains one blank, the last line its CR LF.
    out.reserve(text.size() + countLineBreaks(text) + 1 + 2 + 16);
    Builder b(text, out);
    forEachLine(text, [&](qsizetype start, qsizetype end) {
        if (start < end) {
            // Words joined by single blanks, each followed by one blank: the line itself
            // with one blank after it, the character after every blank being a word's first.
            b.upperAt(start, end);
            for (qsizetype i = start; i + 1 < end; ++i)
                if (text[i] == kBlank) b.upperAt(i + 1, end);
            b.flush(end);
            out.append(kBlank);
        }
        b.flush(end);
        out.append(kCR).append(kLF);
        b.skipTo(end + 2);
    });
    return out;
}
