#pragma once
// The file routine's write of one contiguous text, for tests and fuzzers: the page writes
// its document span by span (files/core/textfile.h), and these hand it one span. Failure
// and Cancel as there.
#include "files/core/textfile.h"
#include "text/spans.h"

namespace commonFunctions {

// `text` (UTF-8) written as the whole file at `path`.
inline bool WriteTextFile(const QString& path, const QByteArray& text, FileFormat& format, QString& error,
                          QString* writtenPath = nullptr, const Progress& progress = {}) {
    return WriteTextFile(path, text::spansOf(text), text.size(), format, error, writtenPath, progress);
}

// The same for a QString, in a new page's format.
inline bool WriteTextFile(const QString& path, const QString& text, QString& error) {
    FileFormat format;
    return WriteTextFile(path, text.toUtf8(), format, error);
}

}  // namespace commonFunctions
