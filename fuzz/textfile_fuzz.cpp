// File bytes to page text and back.
//  1. Any bytes decode to valid UTF-8 and encode back to exactly the same bytes; bytes
//     read as Windows-1252 read as glibc's iconv reads them (support/cp1252_reference.h).
//     Counted in parts as the read counts them, they decode the same, and the page text's
//     counts are its own.
//  2. Any page text saved in any format reads back as the same characters (line breaks
//     compared as line breaks: a file's own kind of break is shown as CR LF).
#include "files/core/textfile.h"
#include "support/decode_reference.h"
#include "fuzz_text.h"
#include "support/cp1252_reference.h"
#include "support/cut_spans.h"
#include "text/utf8.h"
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& a, const QByteArray& b) {
    std::fprintf(stderr, "%s\n  expected: %s\n  got:      %s\n", what, a.toHex(' ').constData(),
                 b.toHex(' ').constData());
    std::abort();
}

QByteArray lineBreaksAsLf(QByteArray t) {
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    return t;
}

// The texts a page holds for a file whose breaks are all of one kind: every break CR LF.
QByteArray everyBreakCrlf(const QByteArray& t) {
    QByteArray s = lineBreaksAsLf(t);
    s.replace("\n", "\r\n");
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        const std::string raw = in.ConsumeRemainingBytesAsString();
        const QByteArray bytes(raw.data(), qsizetype(raw.size()));
        const DecodedFile d = decodeFileBytes(bytes);
        if (!text::utf8::isValid(d.text)) fail("decoded text is not UTF-8", bytes, d.text);
        if (d.format.encoding == TextEncoding::Windows1252) {
            // A file of one kind of line break shows it as CR LF.
            QByteArray want = reference::windows1252ToUtf8(bytes);
            if (d.format.lineBreaks == LineBreaks::LF || d.format.lineBreaks == LineBreaks::CR) want = everyBreakCrlf(want);
            if (d.text != want) fail("Windows-1252 reads otherwise than iconv", want, d.text);
        }
        FileFormat f = d.format;
        const QByteArray back = encodeFileBytes(d.text, f);
        if (back != bytes) fail("bytes do not round-trip", bytes, back);
        if (!(f == d.format)) fail("encoding an unchanged text changed its format", bytes, back);
        auto census = std::make_shared<text::TextCensus>(bytes.size(), 1 + bytes.size() % 7);
        for (qsizetype k = 0; k < census->parts(); ++k) census->countPart(bytes, k);
        census->finish(bytes);
        DecodedFile counted;
        if (!decodeCountedBytes(bytes, census, counted)) fail("the counted decoding stopped", bytes, {});
        if (counted.text != d.text || !(counted.format == d.format)) fail("counted bytes decode differently", d.text, counted.text);
        if (!counted.census || counted.census->totals().units != text::utf8::utf16Length(counted.text) ||
            counted.census->totals().lfs != counted.text.count('\n') || counted.census->totals().crs != counted.text.count('\r'))
            fail("the page text's counts are not its own", counted.text, {});
        return 0;
    }
    FileFormat f;
    f.encoding = TextEncoding(in.ConsumeIntegralInRange<int>(0, 3));
    f.bom = f.encoding == TextEncoding::Utf16LE || f.encoding == TextEncoding::Utf16BE || in.ConsumeBool();
    if (f.encoding == TextEncoding::Windows1252) f.bom = false;
    f.lineBreaks = LineBreaks(in.ConsumeIntegralInRange<int>(0, 3));
    QByteArray text = fuzztext::text(in, 64).toUtf8();
    if (f.lineBreaks == LineBreaks::LF || f.lineBreaks == LineBreaks::CR) text = everyBreakCrlf(text);
    FileFormat written = f;
    const QByteArray bytes = encodeFileBytes(text, written);
    const DecodedFile d = decodeFileBytes(bytes);
    if (lineBreaksAsLf(d.text) != lineBreaksAsLf(text)) fail("a saved text reads back differently", text, d.text);
    // Span by span, cut anywhere (inside a character, between CR and LF): the same bytes.
    const text::SpanReader spans = cutAt(text, fuzztext::cuts(in, text.size(), 6));
    const FileFormat settled = FileEncoder::settle(spans, f);
    if (!(settled == written)) fail("span by span settles on another format", text, bytes);
    QByteArray streamed;
    FileEncoder encoder(settled, [&](QByteArrayView b) {
        streamed += b;
        return true;
    });
    bool ok = true;
    spans([&](QByteArrayView v) { return ok = encoder.add(v); });
    if (!ok || !encoder.finish() || streamed != bytes) fail("span by span gives other bytes", text, streamed);
    return 0;
}
