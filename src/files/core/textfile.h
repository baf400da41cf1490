#pragma once
#include "app/core/progress.h"
#include <QByteArray>
#include <QString>

// Text file storage. A page holds its text as UTF-8 (the text area's own storage) with
// CR LF line breaks; a file keeps whatever encoding and line breaks it came with, and an
// unchanged page is written back byte for byte as it was read.

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Windows1252 };
// AsIs: the file mixes kinds of line break and is kept exactly as read.
enum class LineBreaks { CRLF, LF, CR, AsIs };

#ifdef _WIN32
constexpr LineBreaks platformLineBreaks = LineBreaks::CRLF;
#else
constexpr LineBreaks platformLineBreaks = LineBreaks::LF;
#endif

// How a text is stored in its file. The default is what a new page saves as.
struct FileFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    bool bom = false;
    LineBreaks lineBreaks = platformLineBreaks;
    bool operator==(const FileFormat& o) const {
        return encoding == o.encoding && bom == o.bom && lineBreaks == o.lineBreaks;
    }
};

// Per page: the file it was loaded from or last written to, and how to write it back.
struct PageFile {
    QString path;  // empty: the page has no file yet
    FileFormat format;
};

// A file's bytes taken apart: the page text (UTF-8) and how to put it back.
struct DecodedFile {
    QByteArray text;
    FileFormat format;
};

// ---- Pure conversions (no file system) ----

// Byte-order mark first, then valid UTF-8, then Windows-1252, which takes any bytes.
// A decoding is used only when encoding its result gives the same bytes back.
DecodedFile decodeFileBytes(QByteArray bytes);
// The file bytes for a page text. A text the format's encoding cannot hold is encoded as
// UTF-8 without a mark instead, and `format` is updated to say so.
QByteArray encodeFileBytes(const QByteArray& text, FileFormat& format);

bool isValidUtf8(const char* p, qsizetype n);
inline bool isValidUtf8(const QByteArray& b) { return isValidUtf8(b.constData(), b.size()); }

// One kind of line break throughout gives that kind; a mix gives AsIs; no line break
// at all gives the platform's kind.
LineBreaks detectLineBreaks(const QByteArray& text);
// Every break of kind `from` becomes CR LF (AsIs and CRLF leave the text alone).
QByteArray breaksToCrlf(QByteArray text, LineBreaks from);
// Every CR LF becomes a break of kind `to` (AsIs and CRLF leave the text alone).
QByteArray crlfToBreaks(QByteArray text, LineBreaks to);

// Windows-1252 with the five undefined bytes (81 8D 8F 90 9D) taken as the C1 controls of
// the same value, so that every byte value has a character and back.
QByteArray windows1252ToUtf8(const QByteArray& bytes);
// False when the text holds a character Windows-1252 has no byte for.
bool utf8ToWindows1252(const QByteArray& utf8, QByteArray& out);

// ---- Names ----

// A written file's path gets ".txt" unless it ends with exactly ".txt" (case-sensitive).
QString withTxtExtension(const QString& path);
// A tab's caption for a file name without folder: every ".txt" removed (case-sensitive),
// then cut to 9 characters and ".." when longer.
QString tabCaption(const QString& fileTitle);

// ---- The two file routines ----
// The namespace carries the name of the module the window's design keeps them in, so that
// a call reads as the design writes it (commonFunctions::ReadTextFile).
namespace commonFunctions {

// Reads the whole file at `path`. On failure returns false with `error` saying why;
// `file` is then left as it was. `progress` hears the bytes read of the file's size; when
// it answers false the read stops and returns false, `file` untouched.
bool ReadTextFile(const QString& path, DecodedFile& file, QString& error, const Progress& progress = {});

// Writes `text` (a page text, UTF-8) as the whole file at `path` after the ".txt" rule,
// atomically: a failed write leaves any old file as it was. Through a symbolic link the
// file it points to is written and the link stays a link; an existing file keeps its
// permissions. `format` may change to UTF-8 (see encodeFileBytes). On success
// `writtenPath` (when given) gets the path written. `progress` hears the bytes written of
// the file's size; when it answers false the write stops, the temporary file is removed,
// the old file is left exactly as it was, and false is returned.
bool WriteTextFile(const QString& path, const QByteArray& text, FileFormat& format, QString& error,
                   QString* writtenPath = nullptr, const Progress& progress = {});

// The same for callers that speak QString: a new page's format.
bool WriteTextFile(const QString& path, const QString& text, QString& error);

}  // namespace commonFunctions
