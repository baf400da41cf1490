#pragma once
#include <QByteArray>
#include <QString>

// How a page's file is written back: the encoding, byte-order mark and line breaks it
// was read with, so that an unchanged page saves byte for byte as it was read.
enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Windows1252 };
enum class LineBreaks { CRLF, LF, CR, AsIs };

struct PageFile {
    QString path;  // empty: the page has no file yet
    TextEncoding encoding = TextEncoding::Utf8;
    bool bom = false;
#ifdef _WIN32
    LineBreaks lineBreaks = LineBreaks::CRLF;
#else
    LineBreaks lineBreaks = LineBreaks::LF;
#endif
};
