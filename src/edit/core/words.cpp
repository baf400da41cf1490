#include "edit/core/words.h"
#include <QTextBoundaryFinder>
#include <algorithm>

namespace edit {
namespace {
enum class CharClass { Blank, Word, Other };
// Letters, digits, marks and '_' are one word; a character beyond 16 bits counts as a letter
// (each of its halves does, so the pair is never split).
CharClass classOf(QChar c) {
    if (c.isSpace()) return CharClass::Blank;
    if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c.isSurrogate()) return CharClass::Word;
    return CharClass::Other;
}
}  // namespace

qint64 lineEnd(const text::Document& doc, qint64 line) {
    return doc.lineStartUtf16(line) + doc.lineLengthUtf16(line);
}

qint64 clampPosition(const text::Document& doc, qint64 pos) {
    pos = std::clamp<qint64>(pos, 0, doc.utf16Length());
    // Between the halves of a pair the byte position is the one before the pair. (Reading
    // the two units around pos cannot tell: a read from inside a pair starts at the pair.)
    return doc.byteToUtf16(doc.utf16ToByte(pos));
}

qint64 previousCodePoint(const text::Document& doc, qint64 pos) {
    if (pos <= 0) return 0;
    const qint64 line = doc.lineOfUtf16(pos);
    if (pos <= doc.lineStartUtf16(line)) return line > 0 ? lineEnd(doc, line - 1) : 0;  // the whole break
    if (pos > lineEnd(doc, line)) return lineEnd(doc, line);
    return clampPosition(doc, pos - 1);
}

qint64 previousPosition(const text::Document& doc, qint64 pos) {
    if (pos <= 0) return 0;
    const qint64 line = doc.lineOfUtf16(pos);
    const qint64 start = doc.lineStartUtf16(line);
    if (pos <= start) return line > 0 ? lineEnd(doc, line - 1) : 0;
    const qint64 end = lineEnd(doc, line);
    if (pos > end) return end;  // inside a CR LF
    const qint64 a = std::max(start, pos - 64);
    const QString s = doc.text(a, pos - a);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    f.setPosition(int(s.size()));
    const qint64 prev = f.toPreviousBoundary();
    return prev > 0 || a == start ? a + std::max<qint64>(prev, 0) : pos - 1;
}

qint64 nextPosition(const text::Document& doc, qint64 pos) {
    const qint64 line = doc.lineOfUtf16(pos);
    const qint64 end = lineEnd(doc, line);
    if (pos >= end) return line + 1 < doc.lineCount() ? doc.lineStartUtf16(line + 1) : end;
    const QString s = doc.text(pos, std::min<qint64>(64, end - pos));
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    const qint64 next = f.toNextBoundary();
    return pos + (next > 0 ? next : 1);
}

qint64 wordRight(const text::Document& doc, qint64 pos) {
    const qint64 line = doc.lineOfUtf16(pos);
    const qint64 end = lineEnd(doc, line);
    if (pos >= end) return nextPosition(doc, pos);
    const QString s = doc.text(pos, std::min(kWordReach, end - pos));
    qsizetype i = 0;
    if (!s.isEmpty() && classOf(s[0]) != CharClass::Blank) {
        const CharClass c = classOf(s[0]);
        while (i < s.size() && classOf(s[i]) == c) ++i;
    }
    while (i < s.size() && classOf(s[i]) == CharClass::Blank) ++i;
    // At the reach a character beyond 16 bits may be cut in two: stop before it.
    return clampPosition(doc, pos + i);
}

qint64 wordLeft(const text::Document& doc, qint64 pos) {
    const qint64 line = doc.lineOfUtf16(pos);
    const qint64 start = doc.lineStartUtf16(line);
    if (pos <= start || pos > lineEnd(doc, line)) return previousPosition(doc, pos);
    const qint64 a = std::max(start, pos - kWordReach);
    const QString s = doc.text(a, pos - a);
    qsizetype i = s.size();
    while (i > 0 && classOf(s[i - 1]) == CharClass::Blank) --i;
    if (i > 0) {
        const CharClass c = classOf(s[i - 1]);
        while (i > 0 && classOf(s[i - 1]) == c) --i;
    }
    return clampPosition(doc, a + i);  // the reach may have cut a character beyond 16 bits
}

std::pair<qint64, qint64> wordAt(const text::Document& doc, qint64 pos) {
    const qint64 line = doc.lineOfUtf16(pos);
    const qint64 start = doc.lineStartUtf16(line), end = lineEnd(doc, line);
    pos = std::min(pos, end);
    const qint64 a = std::max(start, pos - kWordReach), b = std::min(end, pos + kWordReach);
    const QString s = doc.text(a, b - a);
    const qsizetype at = pos - a < s.size() ? pos - a : pos - a - 1;
    if (at < 0) return {pos, pos};
    const CharClass c = classOf(s[at]);
    qsizetype i = at, j = at;
    while (i > 0 && classOf(s[i - 1]) == c) --i;
    while (j < s.size() && classOf(s[j]) == c) ++j;
    return {a + i, a + j};
}

}  // namespace edit
