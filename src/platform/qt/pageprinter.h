#pragma once
#include "base/progress.h"
#include <QString>
#include <QtGlobal>
#include <functional>

class QFont;
class QPaintDevice;
class QPrinter;
class QSizeF;
class QTextLine;
class TextBox;

// A page's text laid out for paper with QTextLayout, apart from the text engine, so that
// printing works the same whatever draws the page on screen. Lines break at CR LF, LF
// or a lone CR (as the page shows them) and wrap at a blank, else anywhere, to the
// printable width; tabs stop every eight blanks, as on screen. Control characters are laid
// out in cells as wide as their pictures (textview/controlpictures.h); printPage draws them.

// One laid-out line: where its paragraph starts in the text (0-based UTF-16 units; the
// line's own range is line.textStart() and line.textLength() within the paragraph), the
// sheet it falls on (counted from 1) and its top in device pixels from the sheet's top.
// The line's position is (0, 0): draw it at (0, top).
using PrintedLineSink = std::function<void(qint64 paragraphStart, const QTextLine& line, int sheet, qreal top)>;

// A text as its paragraphs (the stretches between line breaks, without them), read one
// at a time in order: `next` gives the next one and where it starts in the text (0-based
// UTF-16 units), false after the last. An empty text is one empty paragraph.
struct Paragraphs {
    std::function<bool(QString& text, qint64& start)> next;
};

namespace text {
class Document;
}
// A document's lines as paragraphs, each read when asked for; the document must outlive them.
Paragraphs paragraphsOf(const text::Document& doc);

// Lays the paragraphs out in `font` for `device` on sheets of `area` (device pixels),
// calling `sink` for every line in order. Returns the number of sheets (1 for an empty text).
int layOutSheets(const Paragraphs& text, const QFont& font, QPaintDevice* device, const QSizeF& area,
                 const PrintedLineSink& sink);
// The same for a whole text held as one string.
int layOutSheets(const QString& text, const QFont& font, QPaintDevice* device, const QSizeF& area,
                 const PrintedLineSink& sink);

// Prints the page's whole text (read line by line from its document, never as one string)
// in its font and text colour on the
// printer as the print dialog left it; the printer's page range (fromPage/toPage, 0 for
// all) chooses the sheets. `progress` hears how far the text is printed (UTF-16 units)
// about every 64 K units, at a sheet's end: a report costs a repaint, and a sheet is quick.
// Failed: the printer could not be started or a sheet not begun. Cancelled: progress
// asked to stop. Either way the job is abandoned, and a file being printed to is removed.
enum class PrintResult { Printed, Failed, Cancelled };
PrintResult printPage(QPrinter& printer, const TextBox& page, const Progress& progress = {});
