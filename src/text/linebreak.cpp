// The line-break rule's one conversion: a text from elsewhere made of CR LF breaks.
#include "text/linebreak.h"

namespace text::linebreak {

QString toCrLf(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qint64 n = text.size();
    qsizetype lone = 0;
    for (qint64 i = lineEnd(p, n, 0); i < n; i = lineEnd(p, n, i + breakLength(p, n, i)))
        lone += breakLength(p, n, i) == 1;
    if (lone == 0) return text;
    QString out;
    out.reserve(text.size() + lone);
    for (qint64 i = 0; i < n;) {
        const qint64 end = lineEnd(p, n, i);
        out.append(QStringView(p + i, end - i));
        if (end == n) break;
        out += QStringLiteral("\r\n");
        i = end + breakLength(p, n, end);
    }
    return out;
}

}  // namespace text::linebreak
