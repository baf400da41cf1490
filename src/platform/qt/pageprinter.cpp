#include "platform/qt/pageprinter.h"
#include "platform/qt/textbox.h"
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>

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

int layOutSheets(const QString& text, const QFont& font, QPaintDevice* device, const QSizeF& area,
                 const PrintedLineSink& sink) {
    const QFontMetricsF metrics(font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char(' ')));
    const qreal width = std::max<qreal>(1, area.width());
    int sheet = 1;
    qreal top = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = paragraphEnd(text, start);
        QTextLayout layout(text.mid(start, end - start), font, device);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const qreal height = std::max(line.height(), metrics.lineSpacing());
            // A line taller than a sheet still gets a sheet of its own, not an endless run.
            if (top > 0 && top + height > area.height()) {
                ++sheet;
                top = 0;
            }
            sink(start, line, sheet, top);
            top += height;
        }
        if (end >= text.size()) break;
        start = end + breakLength(text, end);
    }
    return sheet;
}

bool printPage(QPrinter& printer, const TextBox& page, const std::function<void()>& step) {
    const QString text = page.Text();
    const QFont font = page.pageFont();
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.setFont(font);
    painter.setPen(page.ForeColor());
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    const int first = printer.fromPage(), last = printer.toPage();
    auto wanted = [first, last](int sheet) { return first == 0 || (sheet >= first && (last == 0 || sheet <= last)); };
    int current = 0;  // the sheet the printer is on; 0 before the first
    bool ok = true;
    layOutSheets(text, font, &printer, area.size(), [&](qint64, const QTextLine& line, int sheet, qreal top) {
        if (!ok || !wanted(sheet)) return;
        if (sheet != current) {
            if (current != 0) {
                if (step) step();
                if (!printer.newPage()) {
                    ok = false;
                    return;
                }
            }
            current = sheet;
        }
        line.draw(&painter, QPointF(0, top));
    });
    if (!ok) {
        printer.abort();
        return false;
    }
    return painter.end();
}
