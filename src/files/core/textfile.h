#pragma once
#include "base/progress.h"
#include "files/core/filebytes.h"
#include <QByteArray>
#include <QString>
#include <optional>

// Text file storage. A page holds its text as UTF-8 (the text area's own storage) with
// CR LF line breaks; a file keeps whatever encoding and line breaks it came with, and an
// unchanged page is written back byte for byte as it was read.

// Per page: the file it was loaded from or last written to, and how to write it back.
struct PageFile {
    QString path;  // empty: the page has no file yet
    FileFormat format;
};

// ---- Names ----

// A written file's path gets ".txt" unless it ends with exactly ".txt" (case-sensitive).
QString withTxtExtension(const QString& path);
// A tab's caption for a file name without folder: every ".txt" removed (case-sensitive),
// then cut to 9 characters and ".." when longer.
QString tabCaption(const QString& fileTitle);

// ---- The two file routines ----
// The routines every file command shares: reading a whole text file, writing one. The
// namespace carries the name of the module the window's design keeps them in, so that a
// call reads as the design writes it (commonFunctions::ReadTextFile).
namespace commonFunctions {

// Reads the whole file at `path`. On failure returns false with `error` saying why;
// `file` is then left as it was. `progress` hears the bytes read of the file's size (then,
// when the bytes are converted, the bytes converted); when it answers false the read stops
// and returns false, `file` untouched. ReadFileBytes and then decodeCountedBytes.
bool ReadTextFile(const QString& path, DecodedFile& file, QString& error, const Progress& progress = {});
// The same, with the file's content hash (contenthash.h, the Parts kind) taken of each part
// as it is read: `contentHash` gets it, or nothing when the file changed size as it was read.
// With `spent`, a caller about to write `room` bytes (a restore's replay) gets the buffer the
// bytes were read into, when the text was converted from it: made with room for that many,
// its pages are in already (decodeCountedBytes).
bool ReadTextFile(const QString& path, DecodedFile& file, QString& error, const Progress& progress,
                  std::optional<quint64>* contentHash, QByteArray* spent = nullptr, qint64 room = 0);

// A file's bytes as read, with their census (see text::TextCensus), made on the threads
// that read them; empty when the file changed size while it was read (then nothing is
// counted yet).
struct ReadBytes {
    QByteArray bytes;
    std::shared_ptr<text::TextCensus> census;
    std::optional<quint64> hash;  // when asked for and the file kept its size
};
// The first half of ReadTextFile, for a caller that asks between the halves whether the
// second fits in memory (decodingBytes). Parts of progressStepBytes are read with pread
// into one buffer of the file's size (not zero-filled) on up to eight threads, each part
// counted as soon as it is in; `progress` hears the bytes read before each part is waited
// for. Failure and Cancel as ReadTextFile, `read` untouched.
// With `hash`, each part is hashed too, right after it is read.
// The buffer is made with room for `room` bytes when that is more than the file's size.
bool ReadFileBytes(const QString& path, ReadBytes& read, QString& error, const Progress& progress = {},
                   bool hash = false, qint64 room = 0);

// A look at a file before it is read whole (Open's memory check, memoryfit.h): up to
// sampleBlocks blocks of sampleBlockBytes spread evenly from its start to its end, the
// first at offset 0; the whole file when it is no larger than all of them. False, with
// `samples` empty, when the file cannot be opened or read (the read says why later).
constexpr qint64 sampleBlockBytes = qint64(64) << 10;
constexpr int sampleBlocks = 8;
bool SampleFileBytes(const QString& path, std::vector<SampledBytes>& samples);

// Writes `text` (a page text, UTF-8, read span by span from a page's document: `size`
// bytes) as the whole file at `path` after the ".txt" rule, atomically: a failed write
// leaves any old file as it was. True only once the new file and its folder are synced
// (base/durable.h), so a power cut after finds the new file whole. The text is encoded span by span into the temporary
// file, never copied whole (but for a Windows-1252 text that begins like a UTF-16 mark).
// Through a symbolic link the file it points to is written and the link stays a link (a
// loop of links is refused with that reason, the links left as they are); an
// existing file keeps its permissions. `format` may change to UTF-8 (see
// encodeFileBytes). On success `writtenPath` (when given) gets the path written and
// `writtenHash` (when given) the content hash of the bytes written (contenthash.h).
// `progress` hears the text's bytes gone through of its `size`; when it answers false the
// write stops, the temporary file is removed, the old file is left exactly as it was, and
// false is returned.
bool WriteTextFile(const QString& path, const text::SpanReader& text, qint64 size, FileFormat& format,
                   QString& error, QString* writtenPath = nullptr, const Progress& progress = {},
                   quint64* writtenHash = nullptr);

}  // namespace commonFunctions
