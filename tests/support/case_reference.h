#pragma once
// The four case conversions defined the plain way, for the tests and the fuzzers to hold
// the fast ones against. QtCore only.
//
// Upper and Lower Case come from the Unicode Character Database as Debian's unicode-data
// installs it (/usr/share/unicode, or $SCRIVLET_UNICODE_DATA): a character's full mapping
// from SpecialCasing.txt where it has one with no condition, else its simple mapping from
// UnicodeData.txt, else the character itself. No context and no language: final sigma
// lower-cases to σ, İ to "i̇" everywhere. A lone surrogate (half a pair; no page holds one,
// but a QString may) is no character and has no case: it stays as it is, where it is.
//
// Sentence and Title Case: split at CR LF, split at blanks, upper-case the first character
// of the line or word (a surrogate pair is one character), join with CR LF after every line
// and a blank after every word; an empty text stays empty, an empty line has no words.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace reference {

struct CaseTables {
    std::unordered_map<char32_t, std::u32string> upper, lower;
};

inline QString unicodeDataFolder() {
    const QByteArray env = qgetenv("SCRIVLET_UNICODE_DATA");
    return env.isEmpty() ? QStringLiteral("/usr/share/unicode") : QString::fromLocal8Bit(env);
}

// Read once. A missing database stops the process with its name: a test that cannot read
// its definition must not pass.
inline const CaseTables& caseTables() {
    static const CaseTables tables = [] {
        CaseTables t;
        const auto open = [](const QString& name, QFile& f) {
            f.setFileName(unicodeDataFolder() + QLatin1Char('/') + name);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s (Debian package unicode-data): %s\n",
                             qPrintable(f.fileName()), qPrintable(f.errorString()));
                std::abort();
            }
        };
        const auto code = [](const QByteArray& hex) { return char32_t(hex.trimmed().toUInt(nullptr, 16)); };
        QFile data;
        open(QStringLiteral("UnicodeData.txt"), data);
        // code;name;category;...;simple upper (12);simple lower (13);simple title (14)
        while (!data.atEnd()) {
            const QList<QByteArray> f = data.readLine().split(';');
            if (f.size() < 14) continue;
            const char32_t c = code(f[0]);
            if (!f[12].trimmed().isEmpty()) t.upper[c] = std::u32string(1, code(f[12]));
            if (!f[13].trimmed().isEmpty()) t.lower[c] = std::u32string(1, code(f[13]));
        }
        QFile special;
        open(QStringLiteral("SpecialCasing.txt"), special);
        // code; lower; title; upper; [condition;] # comment
        while (!special.atEnd()) {
            QByteArray line = special.readLine();
            if (const qsizetype hash = line.indexOf('#'); hash >= 0) line.truncate(hash);
            const QList<QByteArray> f = line.split(';');
            if (f.size() < 5 || !f[4].trimmed().isEmpty()) continue;  // conditional: not used
            const auto sequence = [&](const QByteArray& field) {
                std::u32string s;
                for (const QByteArray& h : field.trimmed().split(' '))
                    if (!h.isEmpty()) s += code(h);
                return s;
            };
            const char32_t c = code(f[0]);
            t.lower[c] = sequence(f[1]);
            t.upper[c] = sequence(f[3]);
        }
        if (t.upper.size() < 1000 || t.lower.size() < 1000) {
            std::fprintf(stderr, "the case tables under %s look truncated\n", qPrintable(unicodeDataFolder()));
            std::abort();
        }
        return t;
    }();
    return tables;
}

// Calls f(code point, lone) for each character of s; a lone surrogate comes as itself
// with `lone` set.
template <class F>
void forEachCharacter(const QString& s, F f) {
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            f(QChar::surrogateToUcs4(c, s.at(i + 1)), false);
            i += 2;
        } else {
            f(char32_t(c.unicode()), c.isSurrogate());
            i += 1;
        }
    }
}

// One code point appended as UTF-16 (QString::fromUcs4 would drop a U+FEFF as a byte-order mark).
inline void appendCodePoint(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

inline QString mapped(const QString& s, const std::unordered_map<char32_t, std::u32string>& table) {
    QString out;
    out.reserve(s.size());
    forEachCharacter(s, [&](char32_t c, bool lone) {
        const auto it = lone ? table.end() : table.find(c);
        if (it == table.end())
            appendCodePoint(out, c);
        else
            for (char32_t m : it->second) appendCodePoint(out, m);
    });
    return out;
}

inline QString upperCase(const QString& s) { return mapped(s, caseTables().upper); }
inline QString lowerCase(const QString& s) { return mapped(s, caseTables().lower); }

// The first character upper-cased, the rest as it is.
inline QString firstUpper(const QString& s) {
    if (s.isEmpty()) return s;
    const qsizetype n = (s.size() >= 2 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate()) ? 2 : 1;
    return reference::upperCase(s.left(n)) + s.mid(n);
}

inline QString sentenceCase(const QString& t) {
    if (t.isEmpty()) return t;
    QString out;
    for (const QString& line : t.split(QStringLiteral("\r\n"))) out += firstUpper(line) + QStringLiteral("\r\n");
    return out;
}

inline QString titleCase(const QString& t) {
    if (t.isEmpty()) return t;
    QString out;
    for (const QString& line : t.split(QStringLiteral("\r\n"))) {
        if (!line.isEmpty())
            for (const QString& word : line.split(QLatin1Char(' '))) out += firstUpper(word) + QLatin1Char(' ');
        out += QStringLiteral("\r\n");
    }
    return out;
}

}  // namespace reference
