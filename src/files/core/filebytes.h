#pragma once
// A file's bytes as page text (UTF-8 with CR LF line breaks) and back: the encoding, the
// byte-order mark and the line-break convention a file came with. Pure: Qt6::Core only;
// positions and sizes in bytes. No function here fails: any bytes decode (Windows-1252
// takes what nothing else does), and any text encodes (as UTF-8 when its own encoding
// cannot hold it).
#include "base/progress.h"
#include "files/core/linebreaks.h"
#include "text/document.h"
#include "text/spans.h"
#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Windows1252 };

// How a text is stored in its file. The default is what a new page saves as.
struct FileFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    bool bom = false;
    LineBreaks lineBreaks = platformLineBreaks;
    bool operator==(const FileFormat& o) const {
        return encoding == o.encoding && bom == o.bom && lineBreaks == o.lineBreaks;
    }
};

// A file's bytes taken apart: the page text (UTF-8) and how to put it back.
struct DecodedFile {
    QByteArray text;
    FileFormat format;
    // The page text's pieces, counted where the text was made (finished, over `text`);
    // empty when nobody counted them.
    std::shared_ptr<const text::TextCensus> census;
};

// ---- Pure conversions (no file system) ----

// A file's bytes as a page text: byte-order mark first, then valid UTF-8, then
// Windows-1252, which takes any bytes; a decoding is used only when encoding its result
// gives the same bytes back. The kind of line break found is kept in the format and every
// break made CR LF. With a census of the bytes (text::TextCensus, finished) the read made,
// its totals decide instead of another pass, and the page text comes with its own census.
// Valid UTF-8 with CR LF or mixed breaks is taken as it is; LF or CR breaks are converted in
// one pass over parts of the text on several threads, counted as they are made; anything
// else is decoded first and counted after. `progress` hears the bytes of `bytes`
// done; when it answers false the work stops, `out` is left as it was and false returned.
// A census that does not fit the bytes is counted afresh. With `spent`, the buffer the text
// was converted from, when its breaks were converted into another, is handed back there
// instead of freed: its pages are in, for a caller about to fill as many bytes.
bool decodeCountedBytes(QByteArray bytes, std::shared_ptr<text::TextCensus> census, DecodedFile& out,
                        const Progress& progress = {}, QByteArray* spent = nullptr);
// What decodeCountedBytes allocates beyond the bytes it is given, at its peak, in bytes:
// nothing for UTF-8 with CR LF or mixed breaks, the converted copy for LF or CR breaks, and
// twice the bytes for the other encodings (UTF-16 holds its bytes, a QString of them and
// their UTF-8 at once).
qint64 decodingBytes(const QByteArray& bytes, const text::TextCensus* census);

// A stretch of a file's bytes read before the whole: Open looks at a few before its read.
struct SampledBytes {
    qint64 offset = 0;  // where in the file it begins, in bytes
    QByteArray bytes;
};
// decodingBytes as `samples` of a file of `fileSize` bytes foretell it before the file is
// read (memoryfit.h says what the samples show and what they cannot). Samples in rising
// order of offset, the first at 0; exactly decodingBytes when one sample is the whole file.
// No samples, or an empty file: 0.
qint64 decodingBytesForetold(const std::vector<SampledBytes>& samples, qint64 fileSize);

// The file bytes for a page text. A text the format's encoding cannot hold is encoded as
// UTF-8 without a mark instead, and `format` is updated to say so.
QByteArray encodeFileBytes(const QByteArray& text, FileFormat& format);

// encodeFileBytes span by span, without a contiguous copy of the text: the same bytes,
// handed to `sink` in pieces as the spans come (a span may cut a character or a CR LF).
class FileEncoder {
public:
    // Takes the next piece of the file's bytes (valid during the call); false stops the work.
    using Sink = std::function<bool(QByteArrayView)>;
    // The format encodeFileBytes would write the text `read` gives with: a UTF-8 page that
    // begins with U+FEFF gains the mark; Windows-1252 is read through once to see whether it
    // holds every character (and reads back as itself), else the text goes as UTF-8.
    static FileFormat settle(const text::SpanReader& read, FileFormat format);
    // `format` as settle gave it.
    FileEncoder(const FileFormat& format, Sink sink);
    // False when the sink said stop, or (Windows-1252) a character has no byte: the text is
    // not the one settle read.
    bool add(QByteArrayView span);
    bool finish();
    bool lostCharacter() const { return lost_; }

private:
    bool encodeStage(bool last);
    FileFormat format_;
    Sink sink_;
    bool started_ = false, pendingCr_ = false, lost_ = false;
    QByteArray stage_;  // text with its line breaks converted, not yet encoded
    QByteArray out_;
};

// Page text to Windows-1252, whose five undefined bytes (81 8D 8F 90 9D) stand for the C1
// controls of the same value, so that every byte value has a character and back. False
// when the text holds a character Windows-1252 has no byte for.
bool utf8ToWindows1252(const QByteArray& utf8, QByteArray& out);
