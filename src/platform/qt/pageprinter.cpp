#include "platform/qt/pageprinter.h"
#include "platform/qt/textbox.h"
#include "platform/qt/textview/controlpictures.h"
#include "text/linebreak.h"
#include "text/utf8.h"
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <memory>

namespace {

const char16_t* unitsOf(const QString& text) { return reinterpret_cast<const char16_t*>(text.constData()); }

// The end of the paragraph that starts at `from`: the next line break, or the text's end.
qsizetype paragraphEnd(const QString& text, qsizetype from) {
    return qsizetype(text::linebreak::lineEnd(unitsOf(text), text.size(), from));
}

// The length of the line break at `at` (CR LF counts as one break; 0 at the end).
qsizetype breakLength(const QString& text, qsizetype at) {
    return qsizetype(text::linebreak::breakLength(unitsOf(text), text.size(), at));
}

}  // namespace

int layOutSheets(const Paragraphs& text, const QFont& font, QPaintDevice* device, const QSizeF& area,
                 const PrintedLineSink& sink) {
    const QFontMetricsF metrics(font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char(' ')));
    const qreal width = std::max<qreal>(1, area.width());
    const textview::ControlPictures pictures(font, device);
    int sheet = 1;
    qreal top = 0;
    QString paragraph;
    qint64 start = 0;
    std::vector<textview::ControlMark> marks;
    while (text.next(paragraph, start)) {
        // Control characters get cells as wide as their pictures, as on screen.
        marks.clear();
        QTextLayout layout(textview::displayText(paragraph, &marks), font, device);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        if (!marks.empty()) layout.setFormats(pictures.cellFormats(marks));
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        for (int k = 0; k < layout.lineCount(); ++k) {
            const QTextLine line = layout.lineAt(k);
            const qreal height = std::max(line.height(), metrics.lineSpacing());
            // A line taller than a sheet still gets a sheet of its own, not an endless run.
            if (top > 0 && top + height > area.height()) {
                ++sheet;
                top = 0;
            }
            sink(start, line, sheet, top);
            top += height;
        }
    }
    return sheet;
}

int layOutSheets(const QString& text, const QFont& font, QPaintDevice* device, const QSizeF& area,
                 const PrintedLineSink& sink) {
    qsizetype at = 0;
    bool done = false;
    Paragraphs p;
    p.next = [&](QString& paragraph, qint64& start) {
        if (done) return false;
        const qsizetype end = paragraphEnd(text, at);
        paragraph = text.mid(at, end - at);
        start = at;
        done = end >= text.size();
        at = end + breakLength(text, end);
        return true;
    };
    return layOutSheets(p, font, device, area, sink);
}

Paragraphs paragraphsOf(const text::Document& doc) {
    // Read on from where the last paragraph ended: asking the document for line i afresh
    // counts its piece up to the line's start, four times a line (30 % of a print's time).
    struct Cursor {
        qint64 byte = 0, unit = 0;
        bool done = false;
    };
    auto c = std::make_shared<Cursor>();
    Paragraphs p;
    p.next = [&doc, c](QString& paragraph, qint64& start) {
        if (c->done) return false;
        QByteArray line;
        char brk = 0;
        qint64 at = c->byte;
        doc.forEachChunk(c->byte, doc.byteLength(), [&](QByteArrayView v) {
            const char* b = v.data();
            const char* e = b + text::linebreak::lineEnd(b, v.size(), 0);
            line.append(b, e - b);
            at += e - b;
            if (e == b + v.size()) return true;
            brk = *e;
            return false;
        });
        paragraph = text::utf8::toTextPerByte(line);
        start = c->unit;
        c->unit += paragraph.size();
        if (!brk) {
            c->done = true;
            return true;
        }
        const qint64 len = text::linebreak::isPair(brk, doc.byteAt(at + 1)) ? 2 : 1;
        c->byte = at + len;
        c->unit += len;
        return true;
    };
    return p;
}

PrintResult printPage(QPrinter& printer, const TextBox& page, const Progress& progress) {
    // Line by line from the document: a line of the page is a paragraph of the print. The
    // paragraph being laid out is kept (shared, not copied) for its control characters.
    Paragraphs text = paragraphsOf(page.document());
    QString paragraph;
    text.next = [read = text.next, &paragraph](QString& p, qint64& start) {
        const bool more = read(p, start);
        paragraph = p;
        return more;
    };
    const qint64 total = page.document().utf16Length();
    const QFont font = page.pageFont();
    QPainter painter;
    if (!painter.begin(&printer)) return PrintResult::Failed;
    painter.setFont(font);
    painter.setPen(page.ForeColor());
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    const textview::ControlPictures pictures(font, &printer);
    const textview::ControlPictures::Look ink{page.ForeColor(), {}};
    std::vector<textview::ControlMark> marks;
    const int first = printer.fromPage(), last = printer.toPage();
    auto wanted = [first, last](int sheet) { return first == 0 || (sheet >= first && (last == 0 || sheet <= last)); };
    constexpr qint64 reportEvery = 64 * 1024;
    int current = 0;  // the sheet the printer is on; 0 before the first
    int lastSheet = 0;
    qint64 reported = 0;
    PrintResult result = PrintResult::Printed;
    layOutSheets(text, font, &printer, area.size(), [&](qint64 start, const QTextLine& line, int sheet, qreal top) {
        if (result != PrintResult::Printed) return;
        if (sheet != lastSheet) {
            lastSheet = sheet;
            const qint64 done = start + line.textStart();
            if (done - reported >= reportEvery) {
                reported = done;
                if (!keepGoing(progress, done, total)) {
                    result = PrintResult::Cancelled;
                    return;
                }
            }
        }
        if (!wanted(sheet)) return;
        if (sheet != current) {
            if (current != 0 && !printer.newPage()) {
                result = PrintResult::Failed;
                return;
            }
            current = sheet;
        }
        line.draw(&painter, QPointF(0, top));
        marks.clear();
        const int end = line.textStart() + line.textLength();
        for (int i = line.textStart(); i < end && i < paragraph.size(); ++i)
            if (textview::isControlCharacter(paragraph[i].unicode())) marks.push_back({i, paragraph[i].unicode()});
        pictures.draw(painter, line, QPointF(0, top), marks, ink);
    });
    if (result == PrintResult::Printed) return painter.end() ? PrintResult::Printed : PrintResult::Failed;
    printer.abort();
    painter.end();
    // Half a document is of no use to anyone.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        QFile::remove(printer.outputFileName());
    return result;
}
