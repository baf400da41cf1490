// The UTF-8 module against Qt's own conversion, on any bytes:
//  1. isValid agrees with Qt's decoder (no error, and the bytes come back);
//  2. toText is QString::fromUtf8 with every leading U+FEFF kept as a character;
//  3. toTextPerByte has utf16Length units and, on valid input, equals toText; toText's
//     result encodes back to the same bytes when they are valid;
//  4. sequence lengths and character starts agree with the plain definition.
#include "support/document_reference.h"
#include "text/utf8.h"
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& in) {
    std::fprintf(stderr, "utf8 differs: %s\n  input: %s\n", what, in.toHex(' ').constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace utf8 = text::utf8;
    const QByteArray b(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = dec.decode(b);
    const bool qtValid = !dec.hasError() && decoded.toUtf8() == b;
    if (utf8::isValid(b) != qtValid) fail("isValid", b);
    // An ASCII character in front keeps fromUtf8 from taking a leading U+FEFF for a mark.
    const QString qt = QString::fromUtf8("x" + b).mid(1);
    const QString text = utf8::toText(b);
    if (text != qt) fail("toText", b);
    const QString perByte = utf8::toTextPerByte(b);
    if (perByte.size() != utf8::utf16Length(b)) fail("toTextPerByte's length", b);
    if (perByte.toStdU16String() != reference::Page{b}.utf16()) fail("toTextPerByte", b);
    if (qtValid && (perByte != text || utf8::fromText(text) != b)) fail("valid text round trip", b);
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (utf8::sequenceLength(p + i, b.size() - i) != reference::sequenceAt(b, i)) fail("sequenceLength", b);
        const qsizetype s = utf8::characterStart(b, i);
        if (s > i || s < i - 3 || !utf8::isCharacterBoundary(b, s)) fail("characterStart", b);
        if (s < i && reference::sequenceAt(b, s) <= i - s) fail("characterStart outside its character", b);
    }
    return 0;
}
