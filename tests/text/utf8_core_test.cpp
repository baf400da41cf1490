// The UTF-8 module against Qt's own conversion and against the plain definition in the
// reference page (decode, then check the value's range).
#include "support/document_reference.h"
#include "text/utf8.h"
#include <QRandomGenerator>
#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

namespace utf8 = text::utf8;

// Pass n when the bytes contain a zero, because the form without a length stops at the first one:
// B("\0", 1) holds one byte, B("\0") none.
QByteArray B(const char* s, qsizetype n = -1) { return n < 0 ? QByteArray(s) : QByteArray(s, n); }
std::string hex(const QByteArray& b) { return b.toHex(' ').toStdString(); }
// The pointer borrows from b, so b must outlive its use and stay unmodified; callers here pass
// named arrays, not temporaries.
const uchar* U(const QByteArray& b) { return reinterpret_cast<const uchar*>(b.constData()); }

TEST(Utf8Validation, AgreesWithQtOnRandomInput) {
    QRandomGenerator rng(7);
    for (int iter = 0; iter < 20000; ++iter) {
        QByteArray b;
        const int len = rng.bounded(0, 20);
        // Three bytes in four come from 0x80 to 0xFF, so leads and continuations often meet and
        // both valid and broken sequences turn up.
        for (int k = 0; k < len; ++k) b += char(rng.bounded(4) == 0 ? rng.bounded(128) : rng.bounded(0x80, 256));
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        // Building the QString runs the decoder, so it must come before hasError() is read. The
        // round trip also catches a cut sequence that the stateful decoder holds back: a lone C3
        // yields no text, which differs from b. Keeping the initial mark stops valid input that
        // begins with one from failing the comparison.
        const bool qtSaysValid = QString(dec.decode(b)).toUtf8() == b && !dec.hasError();
        ASSERT_EQ(utf8::isValid(b), qtSaysValid) << hex(b);
    }
}

// The edges of each sequence length: shortest forms, surrogates, the last code point.
TEST(Utf8, SequencesAtTheirEdges) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int length;  // of the sequence at the start, 0 when none
        // UTF-16 units for all the bytes: a code point above U+FFFF takes two, and a byte that
        // starts no valid sequence takes one by itself.
        qint64 units;
    };
    // Rows sit on both sides of each limit. E0 9F BF would decode to 0x7FF, which fits in two
    // bytes, so it is refused and counts as three units; E0 A0 80 is 0x800 and is accepted. The
    // last literal is split because A is a hex digit and would otherwise join the \x82 escape.
    const Case cases[] = {
        {"NUL", B("\0", 1), 1, 1},
        {"DEL", B("\x7F"), 1, 1},
        {"stray continuation", B("\x80"), 0, 1},
        {"overlong 2-byte", B("\xC1\xBF"), 0, 2},
        {"first 2-byte", B("\xC2\x80"), 2, 1},
        {"last 2-byte", B("\xDF\xBF"), 2, 1},
        {"overlong 3-byte", B("\xE0\x9F\xBF"), 0, 3},
        {"first 3-byte", B("\xE0\xA0\x80"), 3, 1},
        {"last before surrogates", B("\xED\x9F\xBF"), 3, 1},
        {"high surrogate", B("\xED\xA0\x80"), 0, 3},
        {"low surrogate", B("\xED\xBF\xBF"), 0, 3},
        {"U+FFFF", B("\xEF\xBF\xBF"), 3, 1},
        {"overlong 4-byte", B("\xF0\x8F\xBF\xBF"), 0, 4},
        {"first 4-byte", B("\xF0\x90\x80\x80"), 4, 2},
        {"U+10FFFF", B("\xF4\x8F\xBF\xBF"), 4, 2},
        {"beyond U+10FFFF", B("\xF4\x90\x80\x80"), 0, 4},
        {"F5 lead", B("\xF5\x80\x80\x80"), 0, 4},
        {"cut short", B("\xF0\x9F\x98"), 0, 3},
        {"lead then ASCII",
         B("\xE2\x82"
           "A"),
         0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::sequenceLength(U(c.bytes), c.bytes.size()), c.length) << c.name;
        // Each row holds at most one valid sequence, so the whole is valid exactly when that
        // sequence covers every byte.
        EXPECT_EQ(utf8::isValid(c.bytes), c.length == c.bytes.size()) << c.name;
        EXPECT_EQ(utf8::utf16Length(c.bytes), c.units) << c.name;
        EXPECT_EQ(utf8::toTextPerByte(c.bytes).size(), c.units) << c.name;
        int len = 0;
        const char32_t cp = utf8::decodeAt(U(c.bytes), c.bytes.size(), 0, len);
        // A malformed byte still reports a length of 1, so a loop that advances by len always
        // moves on.
        EXPECT_EQ(len, c.length == 0 ? 1 : c.length) << c.name;
        if (c.length == 0) EXPECT_EQ(cp, utf8::replacement) << c.name;
        if (c.length > 0) EXPECT_EQ(QString::fromUcs4(&cp, 1).toUtf8(), c.bytes) << c.name;
    }
}

TEST(Utf8, RandomBytesAgreeWithThePlainDefinitionAndQt) {
    // Whole characters are mixed with fragments that can join up: C3 followed by 80 becomes a
    // valid two-byte character.
    const QByteArray pieces[] = {
        B("a"),    B("\r\n"), B("\xC3\xA9"), B("\xE2\x82\xAC"), B("\xF0\x9F\x98\x80"), B("\xEF\xBB\xBF"),
        B("\xC3"), B("\x80"), B("\xFF"),     B("\xED\xA0\x80"), B("\xF4\x90\x80\x80"), B("\0", 1)};
    QRandomGenerator rng(11);
    for (int iter = 0; iter < 5000; ++iter) {
        QByteArray b;
        for (int k = rng.bounded(0, 12); k > 0; --k) {
            if (rng.bounded(3) == 0)
                b += char(rng.bounded(256));
            else
                b += pieces[rng.bounded(int(std::size(pieces)))];
        }
        reference::Page page{b};
        const std::u16string plain = page.utf16();
        const std::vector<qint64> units = page.unitsBefore();
        ASSERT_EQ(utf8::utf16Length(b), qint64(plain.size())) << hex(b);
        ASSERT_EQ(utf8::toTextPerByte(b).toStdU16String(), plain) << hex(b);
        // Every offset is tried, including those inside a character, and the length passed is only
        // what remains from there.
        for (qsizetype i = 0; i < b.size(); ++i)
            ASSERT_EQ(utf8::sequenceLength(U(b) + i, b.size() - i), reference::sequenceAt(b, i))
                << hex(b) << " at " << i;
        // The end position is included, so units needs one entry more than b has bytes. With
        // counts 0, 0, 0, 1 for a single three-byte character, positions 1 and 2 are inside it, 0
        // and 3 are boundaries.
        for (qsizetype p = 0; p <= b.size(); ++p) {
            // A boundary is where the count of units before a position changes, or an end.
            const bool boundary = p == 0 || p == b.size() || units[size_t(p)] != units[size_t(p - 1)];
            ASSERT_EQ(utf8::isCharacterBoundary(b, p), boundary) << hex(b) << " at " << p;
            const qsizetype start = utf8::characterStart(b, p);
            ASSERT_LE(start, p);
            ASSERT_EQ(units[size_t(start)], units[size_t(p)]) << hex(b) << " at " << p;
        }
        // Any input decodes as Qt's own conversion does, a leading U+FEFF kept, a sequence cut
        // short at the end included (a decoder with state once held it back)
        // (an ASCII character in front keeps fromUtf8 from taking a leading U+FEFF for a mark).
        const QString qt = QString::fromUtf8("x" + b).mid(1);
        ASSERT_EQ(utf8::toText(b), qt) << hex(b);
        // Malformed input is left out because U+FFFD does not lead back to the original bytes: a
        // lone FF would return as EF BF BD.
        if (utf8::isValid(b)) {
            ASSERT_EQ(utf8::toTextPerByte(b), qt) << hex(b);
            ASSERT_EQ(utf8::fromText(qt), b) << hex(b);
        }
    }
}

TEST(Utf8, ALeadingMarkIsACharacterOfTheText) {
    const QByteArray b = B("\xEF\xBB\xBFhi");
    EXPECT_TRUE(utf8::startsWithBom(b));
    // Two of the mark's three bytes are not enough.
    EXPECT_FALSE(utf8::startsWithBom(B("\xEF\xBB")));
    EXPECT_EQ(utf8::toText(b), QStringLiteral("\uFEFFhi"));
    EXPECT_EQ(utf8::toTextPerByte(b), QStringLiteral("\uFEFFhi"));
    EXPECT_EQ(QString::fromUtf8(b), QStringLiteral("hi")) << "what the module is there to avoid";
    EXPECT_EQ(utf8::fromText(utf8::toText(b)), b);
    EXPECT_EQ(utf8::toText(B("\xEF\xBB\xBF"
                             "a\xE2\x82")),
              QStringLiteral("\uFEFFa\uFFFD\uFFFD"))
        << "a character cut short at the end is not held back";
}

TEST(Utf8, EncodingEveryLengthAndALoneSurrogate) {
    // The values pair up around each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
    // 0x10000.
    for (char32_t cp : {char32_t(0), char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800), char32_t(0xFFFD),
                        char32_t(0xFFFF), char32_t(0x10000), char32_t(0x10FFFF)}) {
        QByteArray out;
        utf8::append(out, cp);
        EXPECT_EQ(out, QString::fromUcs4(&cp, 1).toUtf8()) << std::hex << cp;
    }
    // The high surrogate is followed by b, not by a low surrogate, so it has no pair and is
    // written as a single question mark.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(utf8::fromText(QStringView(lone, 3)), B("a?b")) << "as Qt's own conversion";
}

TEST(Utf8, LeadLengthInValidText) {
    const QByteArray text = B("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    std::vector<qsizetype> starts;
    // Stepping by the lead byte alone works only from a character's start in valid text. Lengths
    // 1, 2, 3, 4 and 1 give the starts below and end at 11, the size. The uchar cast keeps bytes
    // from 0x80 up from turning negative where char is signed.
    for (qsizetype i = 0; i < text.size(); i += utf8::leadLength(uchar(text[i]))) starts.push_back(i);
    EXPECT_EQ(starts, (std::vector<qsizetype>{0, 1, 3, 6, 10}));
}

}  // namespace
