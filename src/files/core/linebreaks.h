#pragma once
// A file's line-break convention (CR LF, LF, CR or a mix), found on Open and converted on
// Save; what a break is comes from text/linebreak.h. Bytes are UTF-8, positions 0-based.
// Pure: Qt6::Core only. A page holds CR LF; a file keeps the kind it came with. No function
// here fails.
#include "text/linebreak.h"
#include <QByteArray>
#include <QString>

// AsIs: the file mixes kinds of line break and is kept exactly as read.
enum class LineBreaks { CRLF, LF, CR, AsIs };

#ifdef _WIN32
constexpr LineBreaks platformLineBreaks = LineBreaks::CRLF;
#else
constexpr LineBreaks platformLineBreaks = LineBreaks::LF;
#endif

// One kind of line break throughout gives that kind; a mix gives AsIs; no line break
// at all gives the platform's kind.
LineBreaks detectLineBreaks(const QByteArray& text);
// The same from a text's counts of CR, LF and CR LF pairs (a CR LF is one of each).
LineBreaks lineBreaksOf(qint64 crs, qint64 lfs, qint64 pairs);
// Every break of kind `from` becomes CR LF (AsIs and CRLF leave the text alone).
QByteArray breaksToCrlf(QByteArray text, LineBreaks from);
// Every CR LF becomes a break of kind `to` (AsIs and CRLF leave the text alone).
QByteArray crlfToBreaks(QByteArray text, LineBreaks to);

// Text from elsewhere (the clipboard) with every line break made CR LF: the rule's own.
using text::linebreak::toCrLf;
