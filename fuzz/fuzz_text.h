#pragma once
// Turning fuzz bytes into texts that reach the corners of the algorithms: case-folding
// oddities, surrogate pairs, line breaks of every kind, blanks.
#include <QString>
#include <cstdio>
#include <string>
#include <vector>
#include <fuzzer/FuzzedDataProvider.h>

namespace fuzztext {

// Characters whose case mapping or folding is unusual, and the separators the
// algorithms treat specially.
inline const char32_t kAlphabet[] = {
    U'a',    U'A',    U'b',   U'B', U'k', U'K', U's', U'S', U'i', U'I', U' ', U' ', U'\r', U'\n', U'\t', U'-',
    0x212A,                    // Kelvin sign, folds to k
    0x017F,                    // long s, folds to s
    0x00DF,                    // sharp s, upper-cases to SS
    0x1E9E,                    // capital sharp s
    0x03A3,  0x03C3,  0x03C2,  // sigma: capital, small, final
    0x0130,  0x0131,           // dotted capital I, dotless small i
    0x00C5,  0x00E5,  0x212B,  // A with ring, and the Angstrom sign
    0x0149,                    // n preceded by apostrophe: upper-cases to two characters
    0xFB00,                    // ff ligature: upper-cases to FF
    0x0390,                    // upper-cases to three characters
    0x01C5,                    // title-case digraph Dz
    0x10400, 0x10428,          // Deseret capital and small long I (surrogate pairs)
    0x1F600,                   // an emoji (a pair without case)
    0xFEFF,                    // byte-order mark as a character
    0x00E9,  0x20AC,  0x0081,  // e acute, euro sign, a C1 control
};

// A text of at most maxUnits UTF-16 units. Mode chosen by the first byte: characters
// from the alphabet above, any code point from UTF-8, or raw UTF-16 units (lone
// surrogates included) when allowLoneSurrogates is set.
inline QString text(FuzzedDataProvider& in, size_t maxUnits, bool allowLoneSurrogates = false) {
    const int mode = in.ConsumeIntegralInRange<int>(0, allowLoneSurrogates ? 2 : 1);
    const size_t len = in.ConsumeIntegralInRange<size_t>(0, maxUnits);
    QString s;
    switch (mode) {
    case 0:
        while (size_t(s.size()) < len && in.remaining_bytes() > 0) {
            const char32_t c = kAlphabet[in.ConsumeIntegralInRange<size_t>(0, std::size(kAlphabet) - 1)];
            s.append(QString::fromUcs4(&c, 1));
        }
        break;
    case 1: {
        const std::string bytes = in.ConsumeBytesAsString(len);
        s = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        break;
    }
    default:
        while (size_t(s.size()) < len && in.remaining_bytes() >= 2) s.append(QChar(in.ConsumeIntegral<char16_t>()));
        break;
    }
    // Never half a surrogate pair, unless asked for.
    if (!allowLoneSurrogates) {
        while (size_t(s.size()) > maxUnits) s.chop(1);
        if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
    }
    return s.left(qsizetype(maxUnits));
}

// Where to cut a text of `size` bytes into spans (support/cut_spans.h), inside a character
// or between CR and LF alike: the first cut 0 to maxGap bytes in, each next 1 to maxGap + 1
// bytes after the one before, until the text or the input ends.
inline std::vector<qsizetype> cuts(FuzzedDataProvider& in, qsizetype size, qsizetype maxGap) {
    std::vector<qsizetype> out;
    for (qsizetype at = in.ConsumeIntegralInRange<qsizetype>(0, maxGap); at < size && in.remaining_bytes() > 0;
         at += 1 + in.ConsumeIntegralInRange<qsizetype>(0, maxGap))
        out.push_back(at);
    return out;
}

// No lone surrogate: the texts a page (held as UTF-8) can have.
inline bool wellFormed(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (s.at(i).isSurrogate())
            return false;
    }
    return true;
}

// UTF-16 units in hex, for reports: a lone surrogate shows as itself.
inline std::string units(const QString& s) {
    std::string out;
    char buf[8];
    for (QChar c : s) {
        std::snprintf(buf, sizeof buf, "%04x ", unsigned(c.unicode()));
        out += buf;
    }
    return out.empty() ? "(empty)" : out;
}

}  // namespace fuzztext
