#pragma once
#include <QByteArray>
#include <QString>

// English-like text of about `bytes` bytes: lines of about 80 characters of common words,
// ended by `eol`. Deterministic for a given size.
QByteArray englishText(qint64 bytes, const QByteArray& eol = "\r\n");
// Writes it to a file under the system temporary folder once and returns the path.
QString corpusFile(qint64 bytes, const QByteArray& eol = "\r\n", const QString& tag = QString());
