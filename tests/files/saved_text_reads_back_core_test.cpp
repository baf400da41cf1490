// A page text saved in its file's format must read back as the same characters. Cases
// first found by fuzz/textfile_fuzz.cpp.
#include "files/core/textfile.h"
#include "support/decode_reference.h"
#include <gtest/gtest.h>

namespace {
std::string hex(const QByteArray& b) { return b.toHex(' ').toStdString(); }
}  // namespace

TEST(SavedTextReadsBack, EvenWhereAnotherRuleWouldClaimTheBytes) {
    struct Case {
        const char* name;
        const char* text;  // page text, UTF-8
        FileFormat format;
        TextEncoding savedAs;
    };
    const FileFormat cp1252{TextEncoding::Windows1252, false, LineBreaks::LF};
    const FileFormat utf8{TextEncoding::Utf8, false, LineBreaks::LF};
    const Case cases[] = {
        // "ß€" is DF 80 in Windows-1252, which is valid UTF-8 (U+07C0).
        {"code-page bytes that are valid UTF-8", "\xc3\x9f\xe2\x82\xac", cp1252, TextEncoding::Utf8},
        // "ï»¿z" is EF BB BF 7A: a UTF-8 mark and "z".
        {"code-page bytes that look like a UTF-8 mark", "\xc3\xaf\xc2\xbb\xc2\xbfz", cp1252, TextEncoding::Utf8},
        {"the same followed by a byte UTF-8 refuses", "\xc3\xaf\xc2\xbb\xc2\xbfz\xc3\xa9", cp1252,
         TextEncoding::Windows1252},
        // "ÿþab" is FF FE 61 62: a UTF-16LE mark and one valid character.
        {"code-page bytes behind a UTF-16 mark",
         "\xc3\xbf\xc3\xbe"
         "ab",
         cp1252, TextEncoding::Utf8},
        {"a code-page text the rules leave alone", "caf\xc3\xa9", cp1252, TextEncoding::Windows1252},
        // U+FEFF at the start of a text is a character, not a mark.
        {"UTF-8 text beginning with U+FEFF", "\xef\xbb\xbftext", utf8, TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        FileFormat f = c.format;
        const QByteArray text(c.text);
        const QByteArray bytes = encodeFileBytes(text, f);
        EXPECT_EQ(f.encoding, c.savedAs) << c.name;
        const DecodedFile back = decodeFileBytes(bytes);
        EXPECT_EQ(hex(back.text), hex(text)) << c.name << ": saved as " << hex(bytes);
        EXPECT_TRUE(back.format == f) << c.name;
    }
}

// The fallback never touches a file opened and saved unchanged.
TEST(SavedTextReadsBack, UnchangedCodePageFilesStayByteForByte) {
    const QByteArray samples[] = {QByteArray("\xDF\x80\xE9", 3), QByteArray("\xFF\xFE\x61", 3),
                                  QByteArray("caf\xE9", 4)};
    for (const QByteArray& s : samples) {
        DecodedFile d = decodeFileBytes(s);
        EXPECT_EQ(hex(encodeFileBytes(d.text, d.format)), hex(s));
    }
}
