#pragma once
// UTF-8, spelled once: validation, sequences and character boundaries, UTF-16 lengths,
// decoding and encoding. Pure: Qt6::Core only.
//
// Units: byte offsets and lengths in bytes, 0-based; UTF-16 lengths count units as QString
// does. "Valid" is the Unicode definition (shortest form, no surrogates, at most U+10FFFF).
// Where bytes are not valid UTF-8 every such byte is one character of its own, U+FFFD, and
// one UTF-16 unit: the page's model counts positions that way, the search reads that way.
// Failure: none of these functions fails; invalid input is handled as just said.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace text::utf8 {

// The byte-order marks, as the bytes in a file.
inline constexpr char bom[] = "\xEF\xBB\xBF";  // UTF-8 (U+FEFF encoded)
inline constexpr char bomUtf16LE[] = "\xFF\xFE";
inline constexpr char bomUtf16BE[] = "\xFE\xFF";
inline constexpr char32_t replacement = 0xFFFD;  // what an invalid byte reads as

bool startsWithBom(QByteArrayView bytes);

// The length in bytes a lead byte announces (1 for ASCII and for bytes that lead nothing):
// where the next character starts in text known to be valid.
int leadLength(uchar lead);

// Length of the valid sequence that starts at p[0] (1..4), or 0 when the byte at p starts
// none (a stray continuation byte, a bad lead, an overlong form, a surrogate, a sequence cut
// short by `avail`). `avail` >= 1.
int sequenceLength(const uchar* p, qsizetype avail);

// The code point at p[i] and its length in bytes: an invalid byte gives U+FFFD and 1.
char32_t decodeAt(const uchar* p, qsizetype n, qsizetype i, int& length);

bool isValid(QByteArrayView bytes);

// UTF-16 units of the bytes read from their start (each invalid byte one unit).
qint64 utf16Length(QByteArrayView bytes);

// Where characters begin: `pos` itself when it is one, else the start of the valid sequence
// it lies inside. 0 <= pos <= size.
qsizetype characterStart(QByteArrayView bytes, qsizetype pos);
bool isCharacterBoundary(QByteArrayView bytes, qsizetype pos);

// Bytes to text, every character kept: a leading U+FEFF is a character of the text here,
// where QString::fromUtf8 drops it as a byte-order mark. Invalid input decodes as Qt's
// decoder does.
QString toText(QByteArrayView utf8);
// Bytes to text with each invalid byte as one U+FFFD: exactly utf16Length(bytes) units, so
// positions agree with the page's model. Valid input gives the same as toText.
QString toTextPerByte(QByteArrayView utf8);
// Text to bytes as QString::toUtf8 gives them: a lone surrogate becomes '?'.
QByteArray fromText(QStringView text);
// Appends the encoding of one code point (not a surrogate, at most U+10FFFF).
void append(QByteArray& out, char32_t cp);

}  // namespace text::utf8
