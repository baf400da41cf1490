// File bytes to page text and back, the name rules, and the two file routines on real
// files in a temporary folder.
#include "files/core/contenthash.h"
#include "files/core/textfile.h"
#include "support/decode_reference.h"
#include "support/textfile_whole.h"
#include "text/utf8.h"
#include "support/cp1252_reference.h"
#include "support/cut_spans.h"
#include "support/document_reference.h"
#include "support/files.h"
#include "support/ordinary_user.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace commonFunctions;

namespace {

// The length is passed in, so a NUL inside the bytes does not end them early, as it would with the
// constructor that looks for the terminator.
QByteArray bytesOf(const char* s, size_t n) { return QByteArray(s, qsizetype(n)); }
// sizeof counts the literal's closing NUL, hence the minus one: B("a\0b") is 3 bytes. The argument
// must be a string literal; for a pointer, sizeof would give the size of the pointer.
#define B(lit) bytesOf(lit, sizeof(lit) - 1)

// Texts are compared as hex so that a failure prints NUL, CR, LF and broken UTF-8 readably, with a
// space between bytes.
std::string hex(const QByteArray& b) { return b.toHex(' ').toStdString(); }

// Open's own decoding (files/core/filebytes.h), for bytes nobody counted yet; decodeFileBytes
// is the plain reference it is held against.
DecodedFile opened(const QByteArray& bytes) {
    // The null second argument stands for a file without a census; countedDiffers below passes a
    // real one. EXPECT_TRUE does not leave the function, so the caller gets d even if decoding
    // stopped.
    DecodedFile d;
    EXPECT_TRUE(decodeCountedBytes(bytes, nullptr, d)) << "the decoding stopped";
    return d;
}

// encodeFileBytes takes the format by reference and may change it. Here it works on the local d,
// so a changed format goes unnoticed; tests that care about it keep their own copy.
QByteArray roundTrip(const QByteArray& bytes) {
    DecodedFile d = opened(bytes);
    return encodeFileBytes(d.text, d.format);
}

}  // namespace

// The comparison is case-sensitive and looks only at the end of the path: "notes.TXT" gains a
// second extension, while ".txt" already ends in the right four characters and stays. An empty
// path becomes ".txt".
TEST(TxtRule, AppendsUnlessThePathEndsInExactlyDotTxt) {
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/notes", "/docs/notes.txt"},
        {"/docs/notes.txt", "/docs/notes.txt"},
        {"/docs/notes.TXT", "/docs/notes.TXT.txt"},
        {"/docs/notes.Txt", "/docs/notes.Txt.txt"},
        {"/docs/a.txt.bak", "/docs/a.txt.bak.txt"},
        {"txt", "txt.txt"},
        {"", ".txt"},
        {".txt", ".txt"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(withTxtExtension(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Removal comes before the cut, and the limit is nine characters. "meeting-notes.txt" first
// becomes the 13 characters "meeting-notes", then "meeting-n" and two dots. "123456789" fits as it
// is and "1234567890" is cut. Removal is case-sensitive and not limited to the end, so
// "my.txtfile.txt" loses both occurrences.
TEST(TabCaption, RemovesEveryDotTxtAndShortensLongNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "notes"},
        {"meeting-notes.txt", "meeting-n.."},
        {"my.txtfile.txt", "myfile"},
        {"report.TXT", "report.TX.."},
        {"readme", "readme"},
        {"123456789", "123456789"},
        {"1234567890", "123456789.."},
        {".txt", ""},
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(tabCaption(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TabCaption, DoesNotCutACharacterInHalf) {
    // Eight letters, then a character outside the basic plane straddling the cut.
    const QString name = QStringLiteral("abcdefgh") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("xyz");
    // In UTF-16 the name is 8 + 2 + 3 = 13 units. A cut after nine would keep the first half of
    // the surrogate pair alone, so the caption must step back to eight letters before adding the
    // dots.
    const QString c = tabCaption(name);
    EXPECT_EQ(c, QStringLiteral("abcdefgh.."));
}

// A mark counts only if everything after it is valid in its encoding; failing that, the whole
// file, mark included, is read as Windows-1252. EF BB BF C3 shows it: the last byte begins a
// character that never ends, so the text is four characters, the first three being the mark's own
// bytes.
TEST(Decoding, MarkThenUtf8ThenWindows1252) {
    struct Case {
        const char* name;
        QByteArray bytes;
        TextEncoding encoding;
        bool bom;
        LineBreaks breaks;
        QByteArray text;  // the page text, UTF-8
    };
    // A file with one kind of break gets CR LF throughout in its page text, with the kind
    // remembered in the format. A mix is left untouched as AsIs, since one remembered kind could
    // not restore it. Without a break the kind is platformLineBreaks. In the UTF-16 rows that fall
    // back, one has three bytes after the mark, the other has D83D followed by 0068 instead of a
    // low surrogate.
    const Case cases[] = {
        {"plain ascii, LF", B("a\nb\n"), TextEncoding::Utf8, false, LineBreaks::LF, B("a\r\nb\r\n")},
        {"CR LF kept", B("a\r\nb"), TextEncoding::Utf8, false, LineBreaks::CRLF, B("a\r\nb")},
        {"old Mac CR", B("a\rb\r"), TextEncoding::Utf8, false, LineBreaks::CR, B("a\r\nb\r\n")},
        {"mixed kept as is", B("a\r\nb\nc\rd"), TextEncoding::Utf8, false, LineBreaks::AsIs, B("a\r\nb\nc\rd")},
        {"no break", B("abc"), TextEncoding::Utf8, false, platformLineBreaks, B("abc")},
        {"empty", B(""), TextEncoding::Utf8, false, platformLineBreaks, B("")},
        {"utf-8", B("caf\xC3\xA9"), TextEncoding::Utf8, false, platformLineBreaks, B("caf\xC3\xA9")},
        {"utf-8 mark", B("\xEF\xBB\xBFhi\n"), TextEncoding::Utf8, true, LineBreaks::LF, B("hi\r\n")},
        {"utf-8 mark, broken rest", B("\xEF\xBB\xBF\xC3"), TextEncoding::Windows1252, false, platformLineBreaks,
         B("\xC3\xAF\xC2\xBB\xC2\xBF\xC3\x83")},
        {"utf-16le",
         B("\xFF\xFE"
           "h\0i\0\n\0"),
         TextEncoding::Utf16LE, true, LineBreaks::LF, B("hi\r\n")},
        {"utf-16be", B("\xFE\xFF\0h\0\xE9"), TextEncoding::Utf16BE, true, platformLineBreaks, B("h\xC3\xA9")},
        {"utf-16le pair", B("\xFF\xFE\x3D\xD8\x00\xDE"), TextEncoding::Utf16LE, true, platformLineBreaks,
         B("\xF0\x9F\x98\x80")},
        {"utf-16le odd length", B("\xFF\xFEh\0i"), TextEncoding::Windows1252, false, platformLineBreaks,
         B("\xC3\xBF\xC3\xBEh\0i")},
        {"utf-16le lone surrogate", B("\xFF\xFE\x3D\xD8h\0"), TextEncoding::Windows1252, false, platformLineBreaks,
         B("\xC3\xBF\xC3\xBE=\xC3\x98h\0")},
        {"latin-1 e acute", B("caf\xE9"), TextEncoding::Windows1252, false, platformLineBreaks, B("caf\xC3\xA9")},
        {"euro and undefined 81", B("\x80\x81"), TextEncoding::Windows1252, false, platformLineBreaks,
         B("\xE2\x82\xAC\xC2\x81")},
        {"overlong slash", B("\xC0\xAF"), TextEncoding::Windows1252, false, platformLineBreaks, B("\xC3\x80\xC2\xAF")},
        {"encoded surrogate", B("\xED\xA0\x80"), TextEncoding::Windows1252, false, platformLineBreaks,
         B("\xC3\xAD\xC2\xA0\xE2\x82\xAC")},
        {"NUL bytes are text", B("a\0b"), TextEncoding::Utf8, false, platformLineBreaks, B("a\0b")},
    };
    // The program's decoding, and the reference the fuzzers and other tests hold it against.
    for (const Case& c : cases) {
        // Both decoders are held to the same expected row, so a mistake they share is caught too,
        // which comparing them with each other would miss.
        for (const auto& [who, d] :
             {std::pair{"Open", opened(c.bytes)}, std::pair{"reference", decodeFileBytes(c.bytes)}}) {
            // The enums are cast to int so that a failure prints their values.
            EXPECT_EQ(int(d.format.encoding), int(c.encoding)) << c.name << ", " << who;
            EXPECT_EQ(d.format.bom, c.bom) << c.name << ", " << who;
            EXPECT_EQ(int(d.format.lineBreaks), int(c.breaks)) << c.name << ", " << who;
            EXPECT_EQ(hex(d.text), hex(c.text)) << c.name << ", " << who;
        }
        // Whatever the guess about encoding and breaks, saving with the guessed format must
        // restore the file's bytes.
        EXPECT_EQ(hex(roundTrip(c.bytes)), hex(c.bytes)) << c.name;
    }
}

// The bytes 00 to FF in order start with no mark, and 80 directly after 7F is a continuation byte
// with nothing to continue. The file is therefore not UTF-8 and must fall to Windows-1252.
TEST(Decoding, Windows1252TakesEveryByteValueAndGivesItBack) {
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) all[i] = char(i);
    const DecodedFile d = opened(all);
    ASSERT_EQ(int(d.format.encoding), int(TextEncoding::Windows1252));
    const QString text = QString::fromUtf8(d.text);
    EXPECT_EQ(text.count(QChar(0xFFFD)), 0);
    // Indexing by byte value works because each byte gives one UTF-16 unit. That includes the
    // breaks: LF (0A) and CR (0D) stand apart, so the file is mixed and neither is widened to CR
    // LF, which would shift everything after it.
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    for (int undefinedByte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_TRUE(text.contains(QChar(undefinedByte)));
    EXPECT_EQ(hex(roundTrip(all)), hex(all));
}

// Every byte that makes a file Windows-1252 reads in Open as glibc's iconv reads it; the
// five bytes iconv refuses read as the C1 control of their own value.
TEST(Decoding, Windows1252ReadsEveryByteAsIconvDoes) {
    const reference::Cp1252Table& iconvTable = reference::cp1252Table();
    // Collected in ascending order, so the comparison also needs cp1252Undefined to list its bytes
    // in ascending order.
    std::vector<unsigned char> refused;
    for (int b = 0; b < 256; ++b)
        if (iconvTable.refused[size_t(b)]) refused.push_back(static_cast<unsigned char>(b));
    EXPECT_EQ(refused, std::vector<unsigned char>(reference::cp1252Undefined.begin(), reference::cp1252Undefined.end()));
    // A few stated outright, so the definition itself is held to something.
    const std::pair<unsigned char, QByteArray> stated[] = {
        {0x80, B("\xE2\x82\xAC")}, {0x81, B("\xC2\x81")}, {0x8A, B("\xC5\xA0")}, {0x9F, B("\xC5\xB8")},
        {0xA0, B("\xC2\xA0")},     {0xE9, B("\xC3\xA9")}, {0xFF, B("\xC3\xBF")},
    };
    for (const auto& [b, utf8] : stated) EXPECT_EQ(hex(iconvTable.utf8[b]), hex(utf8)) << int(b);
    // Each byte between two letters (a lone byte from 80 up is never UTF-8).
    for (int b = 0x80; b < 256; ++b) {
        // The letters on both sides keep a lead byte from finding a continuation byte: C3 followed
        // by "z" is broken UTF-8, so the file must be read as Windows-1252.
        const QByteArray file = QByteArray("a") + char(b) + "z";
        const DecodedFile d = opened(file);
        EXPECT_EQ(int(d.format.encoding), int(TextEncoding::Windows1252)) << b;
        EXPECT_EQ(hex(d.text), hex(QByteArray("a") + iconvTable.utf8[size_t(b)] + "z")) << "byte " << b;
    }
    // All of them in one file, with a CR LF among them.
    QByteArray all;
    // CR and LF are left out of the run because there they would be lone breaks and make the file
    // mixed. The pair added below is then the only break, and page text and file have the same
    // breaks.
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n') all += char(b);
    all += "\r\n\xE9";
    const DecodedFile d = opened(all);
    EXPECT_EQ(int(d.format.encoding), int(TextEncoding::Windows1252));
    EXPECT_EQ(hex(d.text), hex(reference::windows1252ToUtf8(all)));
    // And read from a file, as Open reads it (its parts counted as they come in).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString p = dir.filePath(QStringLiteral("cp1252.txt"));
    QFile f(p);
    // The size check rules out a short write, and the close flushes QFile's buffer; without it
    // ReadTextFile could find an incomplete file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(all) == all.size());
    f.close();
    DecodedFile read;
    QString error;
    ASSERT_TRUE(ReadTextFile(p, read, error)) << error.toStdString();
    EXPECT_EQ(int(read.format.encoding), int(TextEncoding::Windows1252));
    EXPECT_EQ(hex(read.text), hex(reference::windows1252ToUtf8(all)));
}

// One character outside the code page moves the whole text to UTF-8, not just that character.
// encodeFileBytes reports this by changing f in place; the break kind survives, so CR LF in the
// page still becomes LF in the file.
TEST(Encoding, ACharacterTheEncodingCannotHoldSavesAsUtf8) {
    FileFormat f{TextEncoding::Windows1252, false, LineBreaks::LF};
    const QByteArray text = B("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\r\n");  // é € 中
    const QByteArray out = encodeFileBytes(text, f);
    EXPECT_EQ(hex(out), hex(B("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\n")));
    EXPECT_EQ(int(f.encoding), int(TextEncoding::Utf8));
    EXPECT_FALSE(f.bom);
    EXPECT_EQ(int(f.lineBreaks), int(LineBreaks::LF));

    // Without the Chinese character the same text fits: é is the single byte E9 and € is 80, and
    // the format stays as it was.
    FileFormat g{TextEncoding::Windows1252, false, LineBreaks::CRLF};
    EXPECT_EQ(hex(encodeFileBytes(B("caf\xC3\xA9 \xE2\x82\xAC"), g)), hex(B("caf\xE9 \x80")));
    EXPECT_EQ(int(g.encoding), int(TextEncoding::Windows1252));
}

TEST(Encoding, TypedLineBreaksFollowTheFilesKind) {
    struct Case {
        LineBreaks kind;
        QByteArray page;
        QByteArray file;
    };
    // Only a CR LF pair is converted; a lone CR or LF in the page is kept. In the last row CR CR
    // LF LF is read as CR, then the pair, then LF. The pair becomes LF, which gives CR LF LF.
    const Case cases[] = {
        {LineBreaks::LF, B("a\r\nb\r\n"), B("a\nb\n")}, {LineBreaks::CR, B("a\r\nb"), B("a\rb")},
        {LineBreaks::CRLF, B("a\r\nb"), B("a\r\nb")},   {LineBreaks::AsIs, B("a\r\nb\nc\r"), B("a\r\nb\nc\r")},
        {LineBreaks::LF, B("\r\r\n\n"), B("\r\n\n")},
    };
    for (const Case& c : cases) {
        FileFormat f{TextEncoding::Utf8, false, c.kind};
        EXPECT_EQ(hex(encodeFileBytes(c.page, f)), hex(c.file));
    }
}

// settle goes through the whole text before the encoder is made, because one character near the
// end can change the encoding of the first byte. The encoder then gets the text a second time with
// the settled format. Both must agree with encodeFileBytes, which sees the text in one piece.
TEST(Encoding, SpanBySpanGivesTheWholeTextsBytesAndFormatWhereverTheSpansAreCut) {
    // Several texts exist to force or just miss the change to UTF-8. Behind ÿþ, which is FF FE in
    // Windows-1252, 12 more bytes would read back as UTF-16, while 15 are an odd number and
    // cannot. Ã© would be saved as C3 A9 and read back as é.
    const QByteArray texts[] = {
        B(""),
        B("plain"),
        B("a\r\nb\r\n"),
        B("\r\r\n\n\r"),
        B("\xEF\xBB\xBF"
          "after a mark\r\n"),
        B("caf\xC3\xA9 \xE2\x82\xAC\r\nx"),
        B("\xF0\x9F\x98\x80 astral\r\n"),
        B("\xC3\xBF\xC3\xBE"
          "odd, not UTF-16"),
        B("\xC3\xBF\xC3\xBE"
          "even: UTF-16"),
        B("\xC3\x83\xC2\xA9 reads back as another character"),
        B("\xE4\xB8\xAD not in the code page"),
        B("bad \xFF\xC3 bytes\r"),
    };
    const TextEncoding encodings[] = {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE,
                                      TextEncoding::Windows1252};
    const LineBreaks breaks[] = {LineBreaks::CRLF, LineBreaks::LF, LineBreaks::CR, LineBreaks::AsIs};
    for (const QByteArray& t : texts) {
        // The list starts with one empty set of cuts, meaning the text as a single span. Then come
        // a single cut at each inner position and last a cut at every one, so each multi-byte
        // character and CR LF is split in every possible place.
        std::vector<std::vector<qsizetype>> cuts{{}};
        std::vector<qsizetype> everyByte;
        for (qsizetype at = 1; at < t.size(); ++at) {
            cuts.push_back({at});
            everyByte.push_back(at);
        }
        cuts.push_back(everyByte);
        for (TextEncoding e : encodings)
            for (bool bom : {false, true})
                for (LineBreaks lb : breaks) {
                    // asked stays const because encodeFileBytes may change the format it is given.
                    // want becomes the expected result, and settle must get there from the same
                    // unchanged start.
                    const FileFormat asked{e, bom, lb};
                    FileFormat want = asked;
                    const QByteArray bytes = encodeFileBytes(t, want);
                    for (const std::vector<qsizetype>& cut : cuts) {
                        // A single cut is printed as its position and other sets as minus their
                        // count: a five-byte text cut everywhere shows -4, an uncut one 0.
                        SCOPED_TRACE(testing::Message()
                                     << hex(t) << ", encoding " << int(e) << ", mark " << bom << ", breaks " << int(lb)
                                     << ", cut " << (cut.size() == 1 ? cut[0] : -qsizetype(cut.size())));
                        const text::SpanReader read = cutAt(t, cut);
                        const FileFormat settled = FileEncoder::settle(read, asked);
                        ASSERT_TRUE(settled == want);
                        QByteArray got;
                        // The sink gathers the encoded bytes by reference, so got has to be
                        // declared before the encoder and outlive it. Returning true tells the
                        // encoder that the bytes were taken.
                        FileEncoder enc(settled, [&](QByteArrayView b) {
                            got += b;
                            return true;
                        });
                        bool ok = true;
                        // The result of add is both stored and returned: returned to answer the
                        // reader, stored so that a refusal is still known once the reading is
                        // over. The bytes are compared only after finish() has succeeded too.
                        read([&](QByteArrayView v) { return ok = enc.add(v); });
                        ASSERT_TRUE(ok && enc.finish());
                        ASSERT_EQ(hex(got), hex(bytes));
                    }
                }
    }
}

// Random byte strings built from pieces that trip decoders: NUL, stray CR and LF, broken
// and valid UTF-8, byte-order marks followed by valid or broken UTF-16.
TEST(Decoding, AnyBytesOpenedAndSavedUnchangedComeBackIdentical) {
    static const QByteArray pieces[] = {
        B("\0"),
        B("\r"),
        B("\n"),
        B("\r\n"),
        B("\n\r"),
        B("a"),
        B("word "),
        B("\xC3\xA9"),
        B("\xE2\x82\xAC"),
        B("\xF0\x9F\x98\x80"),
        B("\xC3"),
        B("\x80"),
        B("\xFF"),
        B("\xED\xA0\x80"),
        B("\xF4\x90\x80\x80"),
        B("\xEF\xBB\xBF"),
        B("\xFF\xFE"),
        B("\xFE\xFF"),
        B("\x00\xD8"),
        B("\xD8\x00"),
        B("\x00\xDC"),
        B("\x0A\x00"),
        B("\x00\x0A"),
        B("\x0D\x00"),
        B("\x81\x8D\x8F\x90\x9D"),
    };
    const int nPieces = int(sizeof(pieces) / sizeof(pieces[0]));
    // A fixed seed gives the same 20000 files on every run, so a failure can be repeated.
    QRandomGenerator rng(20240521);
    int byEncoding[4] = {0, 0, 0, 0};
    for (int iter = 0; iter < 20000; ++iter) {
        QByteArray bytes;
        // Mode 0 puts a mark in front of the pieces, mode 1 draws raw bytes, and modes 2 and 3
        // both use pieces alone, which makes that kind twice as frequent.
        const int mode = rng.bounded(4);
        // The upper bound is exclusive, so this picks index 15, 16 or 17, the three marks. A piece
        // added or removed ahead of them shifts these numbers.
        if (mode == 0) bytes += pieces[rng.bounded(15, 18)];  // starts with a mark
        const int len = rng.bounded(0, 12);
        for (int k = 0; k < len; ++k) {
            if (mode == 1)
                bytes += char(rng.bounded(256));
            else
                bytes += pieces[rng.bounded(nPieces)];
        }
        DecodedFile d = opened(bytes);
        // The encoding's value is used as an index, which needs the four encodings to be numbered
        // 0 to 3.
        ++byEncoding[int(d.format.encoding)];
        // As the plain reference decodes them.
        const DecodedFile plain = decodeFileBytes(bytes);
        ASSERT_EQ(hex(d.text), hex(plain.text)) << hex(bytes);
        ASSERT_TRUE(d.format == plain.format) << hex(bytes);
        EXPECT_TRUE(text::utf8::isValid(d.text)) << hex(bytes);
        // Encoding works on a copy so that the comparison below can show that an unchanged text
        // did not trigger the change to UTF-8.
        FileFormat f = d.format;
        const QByteArray back = encodeFileBytes(d.text, f);
        ASSERT_EQ(hex(back), hex(bytes));
        EXPECT_TRUE(f == d.format) << hex(bytes);
    }
    // The generator reaches every decoder.
    for (int e = 0; e < 4; ++e) EXPECT_GT(byEncoding[e], 50) << e;
}

namespace {

// `bytes` counted part by part, as the read counts them.
std::shared_ptr<text::TextCensus> censusOf(const QByteArray& bytes, qint64 partBytes) {
    // The census is sized from the file's length and the part length, then filled part by part.
    // countPart gets the whole byte array and a part number, and finish comes after the last part.
    auto c = std::make_shared<text::TextCensus>(bytes.size(), partBytes);
    for (qsizetype k = 0; k < c->parts(); ++k) c->countPart(bytes, k);
    c->finish(bytes);
    return c;
}

// The counted way against decodeFileBytes, and the page text's census against the text.
std::string countedDiffers(const QByteArray& bytes, qint64 partBytes) {
    // Returns an empty string when everything agrees, otherwise the first difference in words, so
    // a caller can compare with "" and see the reason in the failure.
    const DecodedFile whole = decodeFileBytes(bytes);
    DecodedFile counted;
    if (!decodeCountedBytes(bytes, censusOf(bytes, partBytes), counted)) return "stopped";
    if (counted.text != whole.text) return "text " + hex(counted.text) + ", expected " + hex(whole.text);
    if (!(counted.format == whole.format)) return "format differs";
    // The census handed back must describe the page text, not the file. The two lengths differ as
    // soon as a mark is dropped or LF becomes CR LF, and the document loaded below relies on it.
    if (!counted.census || counted.census->size() != counted.text.size()) return "no census of the text";
    text::Document doc;
    doc.load(counted.text, *counted.census);
    return reference::difference(doc, reference::Page{counted.text}, counted.text.size() < 2000);
}

}  // namespace

TEST(Decoding, BytesCountedInPartsDecodeAsTheWholeFile) {
    // Every kind the read decides from its counts, with breaks and characters across parts;
    // the other encodings go the whole file's way and are counted after.
    QByteArray lfLines, crLines;
    // Long enough to need several parts of 1000 bytes: lfLines comes to 3490 bytes. The last
    // fixture adds one CR LF after 300 LF lines, so the kind of break changes only at the very end
    // of the file.
    for (int i = 0; i < 300; ++i) {
        lfLines += "line \xC3\xA9 " + QByteArray::number(i) + "\n";
        crLines += "\xF0\x9F\x98\x80 " + QByteArray::number(i) + "\r";
    }
    const QByteArray fixtures[] = {
        B(""),
        B("a\nb\n"),
        B("a\r\nb"),
        B("a\rb\r"),
        B("a\r\nb\nc\rd"),
        B("caf\xC3\xA9"),
        B("\xEF\xBB\xBF"),
        B("\xEF\xBB\xBFhi\n"),
        B("\xEF\xBB\xBF\xEF\xBB\xBF\r\n"),
        B("\xEF\xBB\xBF\xC3"),
        B("\xFF\xFE"
          "h\0i\0\n\0"),
        B("caf\xE9\n"),
        B("\xED\xA0\x80\r"),
        lfLines,
        crLines,
        QByteArray("\xEF\xBB\xBF") + lfLines,
        lfLines + "\r\n",
    };
    // Parts of one byte split every character and every CR LF; 1 << 22 is larger than any of these
    // files and leaves them in one part.
    for (const QByteArray& bytes : fixtures)
        for (qint64 part : {1, 2, 3, 7, 1000, 1 << 22})
            EXPECT_EQ(countedDiffers(bytes, part), "") << hex(bytes.left(40)) << ", parts of " << part;
    // And random files of the pieces above.
    QRandomGenerator rng(20261219);
    const QByteArray pieces[] = {
        B("\r"),   B("\n"),   B("\r\n"),         B("a"),       B("\xC3\xA9"), B("\xF0\x9F\x98\x80"),
        B("\xC3"), B("\xFF"), B("\xEF\xBB\xBF"), B("\xFF\xFE")};
    for (int iter = 0; iter < 2000; ++iter) {
        QByteArray bytes;
        const int len = rng.bounded(0, 14);
        // Up to 13 pieces are joined, and the parts drawn below are 1 to 5 bytes long, so even
        // these short files are usually split.
        for (int k = 0; k < len; ++k) bytes += pieces[rng.bounded(int(std::size(pieces)))];
        ASSERT_EQ(countedDiffers(bytes, rng.bounded(1, 6)), "") << hex(bytes);
    }
}

// Stopped by progress at any report: tests/app/long_work_core_test.cpp, one table for all long work.

class FileRoutines : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths in a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Belongs to the fixture object, so each test has its own folder, which QTemporaryDir removes
    // when the object is destroyed.
    QTemporaryDir dir;
};

TEST_F(FileRoutines, ReadsAnyFileWholeIncludingHiddenOnes) {
    const QString hidden = path(QStringLiteral(".hidden.txt"));
    writeBytes(hidden, B("secret\nline\n"));
    DecodedFile d;
    QString error;
    ASSERT_TRUE(ReadTextFile(hidden, d, error)) << error.toStdString();
    EXPECT_EQ(hex(d.text), hex(B("secret\r\nline\r\n")));
    EXPECT_EQ(int(d.format.lineBreaks), int(LineBreaks::LF));

    const QString empty = path(QStringLiteral("empty.txt"));
    writeBytes(empty, QByteArray());
    // Old text is put in first, because an empty file must replace it; a read that merely had
    // nothing to add would leave "old" standing.
    d.text = "old";
    ASSERT_TRUE(ReadTextFile(empty, d, error));
    EXPECT_TRUE(d.text.isEmpty());
}

TEST_F(FileRoutines, AFileOfManyPartsReadsAsItsBytesDecode) {
    // Parts of the read are progressStepBytes long: a character and a CR LF lie across the
    // meeting points of the first three.
    const qsizetype step = qsizetype(progressStepBytes);
    // Both replacements keep the length, so the offsets hold. The three bytes of € start at step -
    // 1, leaving one byte in the first part and two in the second. CR is then the last byte of the
    // second part and LF the first of the third.
    auto file = [&](const QByteArray& eol) {
        QByteArray b;
        while (b.size() < 3 * step + 1000) b += "a line of text \xC3\xA9" + eol;
        b.replace(step - 1, 3, B("\xE2\x82\xAC"));
        b.replace(2 * step - 1, 2, B("\r\n"));
        return b;
    };
    // The planted CR LF makes the LF file mixed, so the rows meant to be pure LF turn it into LF
    // first. Only then is there a single kind to convert to CR LF in the page.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"CR LF", file("\r\n")},
        {"LF, converted", file("\n").replace("\r\n", "\n")},
        {"mixed", file("\n")},
        {"mark and LF", QByteArray("\xEF\xBB\xBF") + file("\n").replace("\r\n", "\n")},
        {"Windows-1252", file("\r\n").replace("\xC3\xA9", "\xE9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path(QStringLiteral("parts.txt"));
        writeBytes(p, c.bytes);
        DecodedFile d;
        QString error;
        ASSERT_TRUE(ReadTextFile(p, d, error)) << error.toStdString();
        const DecodedFile whole = decodeFileBytes(c.bytes);
        EXPECT_TRUE(d.text == whole.text);
        EXPECT_TRUE(d.format == whole.format);
        ASSERT_TRUE(d.census);
        text::Document doc;
        doc.load(d.text, *d.census);
        EXPECT_EQ(doc.utf16Length(), text::utf8::utf16Length(d.text));
        // The count of lines is one more than the count of breaks, so text after the last break,
        // even if empty, is a line.
        EXPECT_EQ(doc.lineCount(), reference::Page{d.text}.breakEnds().size() + 1);
        // A position inside a character counts up to its start.
        for (qint64 at : {step - 2, step, step + 2, 2 * step - 1, 2 * step + 1, 3 * step}) {
            // Where the page equals the bytes built above, € covers step - 1 to step + 1. Position
            // step then lies inside it and must count only the text up to step - 1. The text is
            // built beyond 3 * step so that the last position lies within it.
            const qsizetype start = text::utf8::characterStart(d.text, qsizetype(at));
            EXPECT_EQ(doc.byteToUtf16(at), text::utf8::utf16Length(QByteArrayView(d.text).first(start))) << at;
        }
    }
}

// Every read and write that fails says why, in the words of the table, and leaves the page
// text, the old file and the folder as they were.
TEST_F(FileRoutines, ReadAndWriteFailuresSayWhy) {
    enum class Op { Read, Write };
    enum class As { Root, OrdinaryUser };
    // Serves two rows: read as a folder directly, and found in the way when the write to "folder"
    // gets its .txt.
    QDir(dir.path()).mkdir(QStringLiteral("folder.txt"));
    // The target "gone" is not created, so the link exists but leads nowhere.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("dangling.txt"))));
    writeBytes(path(QStringLiteral("keep.txt")), B("precious old text"));
    const struct {
        const char* name;
        Op op;
        QString path;
        const char* reason;
        As as = As::Root;
        std::function<void()> before = {};  // made as the user who runs the row
        // The default changes nothing, since the smaller of this and the current limit is used.
        rlim_t fileSizeLimit = RLIM_INFINITY;
    } cases[] = {
        {"read: missing", Op::Read, path(QStringLiteral("missing.txt")), "The file does not exist."},
        {"read: a folder", Op::Read, path(QStringLiteral("folder.txt")), "This is a folder, not a file."},
        {"read: a dangling link", Op::Read, path(QStringLiteral("dangling.txt")), "The file does not exist."},
        {"read: no name", Op::Read, QString(), "No file name was given."},
        // Reading a process's memory from offset 0 fails with an I/O error.
        {"read: an I/O error", Op::Read, QStringLiteral("/proc/self/mem"), "Input/output error"},
        {"read: no permission to read", Op::Read, path(QStringLiteral("locked.txt")), "Permission denied",
         As::OrdinaryUser,
         [&] {
             // Written first and locked afterwards. This runs as the ordinary user, who therefore
             // owns the file; root would be let through whatever the permission bits say.
             writeBytes(path(QStringLiteral("locked.txt")), B("x"));
             ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("locked.txt")), QFileDevice::WriteOwner));
         }},
        {"write: a folder in the way", Op::Write, path(QStringLiteral("folder")), "A folder of that name is in the way."},
        {"write: no such folder", Op::Write, path(QStringLiteral("nowhere/a.txt")), "No such file or directory"},
        {"write: no name", Op::Write, QString(), "No file name was given."},
        {"write: a read-only file", Op::Write, path(QStringLiteral("ro.txt")), "The file is read-only.",
         As::OrdinaryUser,
         [&] {
             writeBytes(path(QStringLiteral("ro.txt")), B("old"));
             ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("ro.txt")), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
             // Confirms that the running user really is refused; for root the file would count as
             // writable and the row would test nothing.
             ASSERT_FALSE(QFileInfo(path(QStringLiteral("ro.txt"))).isWritable());
         }},
        // A file-size limit makes the write itself fail, for root too.
        {"write: the disk full", Op::Write, path(QStringLiteral("keep.txt")), "File too large", As::Root, {}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's preparation runs before the folder is listed, so the files it makes belong to
        // the expected state. The listing includes hidden and system entries, which brings in
        // dangling links and a temporary file with a dotted name.
        const auto run = [&] {
            if (c.before) c.before();
            const QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            const QByteArray old = QFileInfo(c.path).isFile() ? readBytes(c.path) : QByteArray();
            QString error;
            bool ok = true;
            if (c.op == Op::Read) {
                DecodedFile d;
                // A marker that must survive, showing that a failed read does not clear or partly
                // fill the caller's text.
                d.text = "untouched";
                ok = ReadTextFile(c.path, d, error);
                EXPECT_EQ(d.text, QByteArray("untouched"));
            } else {
                struct rlimit was;
                ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
                // Writing past the file-size limit raises SIGXFSZ, which by default ends the
                // process. With the signal ignored, the write returns an error instead, and that
                // is the reason the row expects.
                auto handler = std::signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit = was;
                // Only the soft limit is lowered; the hard limit stays, so the process may raise
                // it again afterwards without privileges. With a limit of 8, the 4096 bytes below
                // cannot be written.
                limit.rlim_cur = std::min(was.rlim_cur, c.fileSizeLimit);
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
                FileFormat f;
                ok = WriteTextFile(c.path, QByteArray(4096, 'x'), f, error);
                // The limit holds for the whole process, so it is restored before anything else
                // writes. The handler comes second, so the default action is not back while the
                // low limit still applies.
                setrlimit(RLIMIT_FSIZE, &was);
                std::signal(SIGXFSZ, handler);
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.toStdString(), c.reason);
            if (QFileInfo(c.path).isFile()) EXPECT_EQ(readBytes(c.path), old) << "the old file changed";
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), files)
                << "something was left behind";
        };
        if (c.as == As::OrdinaryUser)
            asOrdinaryUserIn(dir.path(), run);
        else
            run();
    }
}

TEST_F(FileRoutines, WritesUnderTheTxtRuleAndReplacesTheWholeFile) {
    QString error, written;
    FileFormat f;
    // The path that was really written comes back through the last argument, as the .txt rule may
    // make it differ from the one given.
    ASSERT_TRUE(WriteTextFile(path(QStringLiteral("notes")), B("a long first text"), f, error, &written));
    EXPECT_EQ(written, path(QStringLiteral("notes.txt")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("notes"))));
    // The second text is shorter than the first, so a write that did not replace the whole file
    // would leave the old tail behind.
    ASSERT_TRUE(WriteTextFile(path(QStringLiteral("notes.txt")), B("short\r\n"), f, error));
    EXPECT_EQ(hex(readBytes(path(QStringLiteral("notes.txt")))),
              hex(platformLineBreaks == LineBreaks::LF ? B("short\n") : B("short\r\n")));
    // This overload takes a QString and no format. The upper-case ending does not satisfy the
    // rule, so the file becomes report.TXT.txt and no report.TXT appears.
    ASSERT_TRUE(WriteTextFile(path(QStringLiteral("report.TXT")), QStringLiteral("r"), error));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("report.TXT.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("report.TXT"))));
}

TEST_F(FileRoutines, AWritesHashIsTheHashOfTheBytesOnDisk) {
    // Larger than the writer's block of 1 MB, and small; read as spans of the document's size.
    const QByteArray big = B("une ligne \xC3\xA9"
                             "crite\r\n")
                               .repeated(60000);
    const std::pair<FileFormat, QByteArray> cases[] = {
        {{TextEncoding::Utf8, false, LineBreaks::LF}, big},
        {{TextEncoding::Utf8, true, LineBreaks::CRLF}, B("small")},
        {{TextEncoding::Utf16BE, true, LineBreaks::CR}, big},
        {{TextEncoding::Windows1252, false, LineBreaks::AsIs}, big},
        {{TextEncoding::Utf8, false, LineBreaks::LF}, QByteArray()},
    };
    for (const auto& [format, text] : cases) {
        SCOPED_TRACE(testing::Message() << int(format.encoding) << ", " << text.size() << " bytes");
        std::vector<qsizetype> cuts;
        // Spans of 16384 bytes; the short and the empty text get no cuts and arrive whole. As
        // 16384 is not a multiple of 19, the cuts fall at varying places in the line.
        for (qsizetype at = 16384; at < text.size(); at += 16384) cuts.push_back(at);
        FileFormat f = format;
        QString error;
        // Starts at a value other than zero, so a hash that was not filled in cannot pass for a
        // zero result.
        quint64 hash = 1;
        const QString p = path(QStringLiteral("hashed.txt"));
        ASSERT_TRUE(WriteTextFile(p, cutAt(text, cuts), text.size(), f, error, nullptr, {}, &hash))
            << error.toStdString();
        const QByteArray onDisk = readBytes(p);
        // A fresh copy of the format, since the write was free to change f. The hash is checked
        // against the bytes read back from disk, not against what the writer was given.
        FileFormat whole = format;
        EXPECT_EQ(onDisk, encodeFileBytes(text, whole));
        EXPECT_EQ(hash, ContentHash::of(onDisk));
    }
}

TEST_F(FileRoutines, OpenedAndSavedUnchangedFilesStayByteForByte) {
    const QByteArray samples[] = {B("one\ntwo\n"), B("\xFF\xFEh\0\r\0\n\0"), B("caf\xE9\r\nna\xEFve"),
                                  B("\xEF\xBB\xBFmark\rcr\r"), B("mixed\r\nand\nmore\r")};
    int i = 0;
    for (const QByteArray& s : samples) {
        // The name already ends in .txt, so the write below replaces the very file that was read.
        // Its format goes straight from the read to the write, which is what restores mark,
        // encoding and breaks.
        const QString p = path(QStringLiteral("f%1.txt").arg(i++));
        writeBytes(p, s);
        DecodedFile d;
        QString error;
        ASSERT_TRUE(ReadTextFile(p, d, error));
        ASSERT_TRUE(WriteTextFile(p, d.text, d.format, error)) << error.toStdString();
        EXPECT_EQ(hex(readBytes(p)), hex(s));
    }
}

TEST_F(FileRoutines, KeepsPermissionsAndWritesThroughSymbolicLinks) {
    const QString real = path(QStringLiteral("real.txt"));
    writeBytes(real, B("old"));
    // The execute bit is there because a newly created text file would not normally have it; it
    // survives only if the old permissions are carried over.
    const auto perms =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(real, perms));
    QDir(dir.path()).mkdir(QStringLiteral("links"));
    const QString link = path(QStringLiteral("links/link.txt"));
    // A relative target is resolved from the link's own folder, so ../real.txt is the file above
    // "links" whatever the working directory is.
    ASSERT_TRUE(QFile::link(QStringLiteral("../real.txt"), link));

    QString error;
    FileFormat f;
    ASSERT_TRUE(WriteTextFile(link, B("new"), f, error)) << error.toStdString();
    // Replacing the path itself would leave a plain file here and the old text in real.txt. The
    // link must remain and its target must hold the new bytes.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(real), QByteArray("new"));
    // The mask keeps the owner, group and other digits and drops 0x0700, the current user's bits,
    // which Qt reports in addition on reading. What is compared is 0x7040: all three for the
    // owner, read for the group.
    EXPECT_EQ(QFileInfo(real).permissions() & 0x7077, perms & 0x7077);
    // Nothing left behind beside the link or the file.
    EXPECT_EQ(QDir(path(QStringLiteral("links"))).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{QStringLiteral("link.txt")});
}

