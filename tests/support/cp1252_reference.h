#pragma once
// Windows-1252 defined by glibc's iconv ("WINDOWS-1252" to "UTF-8"), for the tests and the
// fuzzers to hold the file decoder against. iconv leaves five bytes undefined (81, 8D, 8F,
// 90, 9D) and refuses them; a file keeps every byte, so each of those stands for the C1
// control of its own value (U+0081 ...). Linux (glibc) only.
#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>

namespace reference {

// The bytes iconv refuses, in order.
inline constexpr std::array<unsigned char, 5> cp1252Undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

struct Cp1252Table {
    std::array<QByteArray, 256> utf8;    // each byte's character in UTF-8
    std::array<bool, 256> refused{};     // iconv had no character for it
};

// Asked of iconv once, byte by byte. No converter stops the process: a test that cannot
// read its definition must not pass.
inline const Cp1252Table& cp1252Table() {
    static const Cp1252Table table = [] {
        Cp1252Table t;
        iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
        if (cd == iconv_t(-1)) {
            std::perror("iconv_open WINDOWS-1252");
            std::abort();
        }
        for (int b = 0; b < 256; ++b) {
            char in = char(b), out[8];
            char *ip = &in, *op = out;
            size_t il = 1, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) {
                t.refused[size_t(b)] = true;
                // The C1 control of the byte's value: C2 80..C2 9F.
                t.utf8[size_t(b)] = QByteArray("\xC2") + char(b);
            } else {
                t.utf8[size_t(b)] = QByteArray(out, qsizetype(op - out));
            }
        }
        iconv_close(cd);
        return t;
    }();
    return table;
}

// The UTF-8 of a file's bytes read as Windows-1252, line breaks as they are.
inline QByteArray windows1252ToUtf8(QByteArrayView bytes) {
    const Cp1252Table& t = cp1252Table();
    QByteArray out;
    for (char c : bytes) out += t.utf8[size_t(static_cast<unsigned char>(c))];
    return out;
}

}  // namespace reference
