#include "platform/qt/pageprinter.h"
#include "platform/qt/textbox.h"
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>
#include <vector>

namespace {

// The end of the paragraph that starts at `from`: the next CR or LF, or the text's end.
qsizetype paragraphEnd(const QString& text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')) return i;
    return text.size();
}

// The length of the line break at `at` (CR LF counts as one break).
qsizetype breakLength(const QString& text, qsizetype at) {
    if (at >= text.size()) return 0;
    if (text[at] == QLatin1Char('\r') && at + 1 < text.size() && text[at + 1] == QLatin1Char('\n')) return 2;
    return 1;
}

}  // namespace

int layOutSheets(const Paragraphs& text, const QFont& font, QPaintDevice* device, const QSizeF& area,
                 const PrintedLineSink& sink) {
    const QFontMetricsF metrics(font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char(' ')));
    const qreal width = std::max<qreal>(1, area.width());
    int sheet = 1;
    qreal top = 0;
    for (qint64 i = 0; i < text.count; ++i) {
        const qint64 start = text.start(i);
        QTextLayout layout(text.text(i), font, device);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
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
    std::vector<qsizetype> starts{0};
    for (qsizetype at = 0; (at = paragraphEnd(text, at)) < text.size();) {
        at += breakLength(text, at);
        starts.push_back(at);
    }
    Paragraphs p;
    p.count = qint64(starts.size());
    p.start = [&](qint64 i) { return qint64(starts[size_t(i)]); };
    p.text = [&](qint64 i) {
        const qsizetype from = starts[size_t(i)];
        return text.mid(from, paragraphEnd(text, from) - from);
    };
    return layOutSheets(p, font, device, area, sink);
}

Paragraphs paragraphsOf(const text::Document& doc) {
    Paragraphs p;
    p.count = doc.lineCount();
    p.start = [&doc](qint64 i) { return doc.lineStartUtf16(i); };
    p.text = [&doc](qint64 i) { return doc.text(doc.lineStartUtf16(i), doc.lineLengthUtf16(i)); };
    return p;
}

PrintResult printPage(QPrinter& printer, const TextBox& page, const Progress& progress) {
    // Line by line from the document: a line of the page is a paragraph of the print.
    const Paragraphs text = paragraphsOf(page.document());
    const qint64 total = page.document().utf16Length();
    const QFont font = page.pageFont();
    QPainter painter;
    if (!painter.begin(&printer)) return PrintResult::Failed;
    painter.setFont(font);
    painter.setPen(page.ForeColor());
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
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
    });
    if (result == PrintResult::Printed) return painter.end() ? PrintResult::Printed : PrintResult::Failed;
    printer.abort();
    painter.end();
    // Half a document is of no use to anyone.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        QFile::remove(printer.outputFileName());
    return result;
}
