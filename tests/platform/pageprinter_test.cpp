// Printing lays the page's text out itself: every character reaches paper once, in order,
// wrapped to the sheet's width, with sheets taken in turn; the printer's page range picks
// the sheets. The PDF a real QPrinter writes is read back with pdftotext.
#include "platform/qt/pageprinter.h"
#include "platform/qt/textbox.h"
#include "text/document.h"
#include "support/files.h"
#include <QFontMetricsF>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLine>
#include <gtest/gtest.h>
#include <map>

namespace {

// One laid-out line, copied during the callback: a QTextLine is only a handle into its
// QTextLayout, so none is kept.
struct Laid {
    QString text;  // the line's characters
    // Counts from 1, so the last line's sheet is also the number of sheets.
    int sheet;
    // Measured from the top of the line's own sheet; 0 for the first line there.
    qreal top;
    qreal width;
};

// Collects the lines in the order layOutSheets reports them and puts the number of sheets in
// *sheets, which must not be null.
std::vector<Laid> layOut(const QString& text, const QFont& font, QPaintDevice* device, QSizeF area, int* sheets) {
    std::vector<Laid> lines;
    *sheets = layOutSheets(text, font, device, area, [&](qint64 start, const QTextLine& l, int sheet, qreal top) {
        // start is where the paragraph begins in the whole text, and textStart() counts from the
        // paragraph. For "two" in "one\r\ntwo" that is 5 + 0.
        lines.push_back({text.mid(start + l.textStart(), l.textLength()), sheet, top, l.naturalTextWidth()});
    });
    return lines;
}

// The same text read as a page's document is, line by line (what Print reads).
std::vector<Laid> layOutDocument(const QString& text, const QFont& font, QPaintDevice* device, QSizeF area,
                                 int* sheets) {
    text::Document doc;
    doc.load(text.toUtf8());
    std::vector<Laid> lines;
    *sheets = layOutSheets(paragraphsOf(doc), font, device, area,
                           [&](qint64 start, const QTextLine& l, int sheet, qreal top) {
                               // The document holds UTF-8, but start is used here to cut a
                               // QString, so it has to count UTF-16 units.
                               lines.push_back({text.mid(start + l.textStart(), l.textLength()), sheet, top,
                                                l.naturalTextWidth()});
                           });
    return lines;
}

// The first sheet of a PDF as pdftoppm draws it, at 72 dots an inch.
QImage firstSheet(const QString& pdf) {
    QProcess p;
    const QString out = pdf + QStringLiteral(".sheet");
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, out});
    // A tool that is not installed, hangs for 30 seconds or exits with an error ends here.
    // ADD_FAILURE is used because the ASSERT macros cannot return from a function that gives back
    // a value; the caller gets a null image.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftoppm could not draw " << pdf.toStdString();
        return {};
    }
    // With -singlefile pdftoppm adds only ".png" to the name, no sheet number. One pixel format
    // for every sheet lets the comparisons see pixels and not how the PNG was stored.
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(PageLayout, LinesBreakAsThePageShowsThem) {
    QImage device(400, 400, QImage::Format_RGB32);
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    struct Case {
        const char* what;
        QString text;
        QStringList lines;
    };
    // A break at the end leaves an empty last line. In "a\r\r\nb\n\rc" the lone CR ends a, the CR
    // LF ends an empty line, the LF ends b and the last CR ends another empty line: five lines.
    const Case cases[] = {
        {"CR LF", QStringLiteral("one\r\ntwo"), {QStringLiteral("one"), QStringLiteral("two")}},
        {"LF and a lone CR",
         QStringLiteral("a\nb\rc"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"empty lines keep their place",
         QStringLiteral("a\r\n\r\nb\r\n"),
         {QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}},
        {"an empty page", QString(), {QString()}},
        {"a lone CR before a CR LF, an LF before a CR",
         QStringLiteral("a\r\r\nb\n\rc"),
         {QStringLiteral("a"), QString(), QStringLiteral("b"), QString(), QStringLiteral("c")}},
        {"a lone LF first, a lone CR last", QStringLiteral("\nb\r"), {QString(), QStringLiteral("b"), QString()}},
    };
    for (const Case& c : cases) {
        int sheets = 0;
        const std::vector<Laid> got = layOut(c.text, font, &device, QSizeF(400, 400), &sheets);
        QStringList texts;
        for (const Laid& l : got) texts << l.text;
        EXPECT_EQ(texts, c.lines) << c.what;
        EXPECT_EQ(sheets, 1) << c.what;
        const std::vector<Laid> fromDocument = layOutDocument(c.text, font, &device, QSizeF(400, 400), &sheets);
        QStringList documentTexts;
        for (const Laid& l : fromDocument) documentTexts << l.text;
        EXPECT_EQ(documentTexts, c.lines) << c.what << ", read from a document";
        EXPECT_EQ(sheets, 1) << c.what << ", read from a document";
        // All lines are on one sheet here, so each top must be greater than the last; an empty
        // line takes up height too.
        for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].top, got[i - 1].top) << c.what << " line " << i;
    }
}

TEST(PageLayout, LongLinesWrapAndSheetsFollowInTurn) {
    QImage device(200, 200, QImage::Format_RGB32);
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    // Measured for the device the text is laid out on, as font metrics depend on its resolution.
    const qreal lineHeight = QFontMetricsF(font, &device).lineSpacing();
    // Five lines a sheet; one paragraph of words far wider than a sheet, one unbroken run.
    const QSizeF area(150, lineHeight * 5.5);
    QString words;
    for (int i = 0; i < 60; ++i) words += QStringLiteral("word%1 ").arg(i);
    // The run of x has no blank to wrap at, so it can only be broken between two of its
    // characters.
    const QString text = words + QStringLiteral("\r\n") + QString(300, QLatin1Char('x'));
    int sheets = 0;
    const std::vector<Laid> got = layOut(text, font, &device, area, &sheets);

    QString joined;
    for (const Laid& l : got) {
        joined += l.text;
        EXPECT_LE(l.width, area.width() + 0.5) << l.text.toStdString();
        EXPECT_LE(l.top + lineHeight, area.height() + 0.5) << "a line runs off its sheet";
    }
    // The CR LF belongs to no line and is missing from the joined text, while the blanks where
    // lines wrap must still be there.
    EXPECT_EQ(joined, words + QString(300, QLatin1Char('x'))) << "every character once, in order";
    ASSERT_GT(got.size(), 10u);
    EXPECT_EQ(sheets, got.back().sheet);
    std::map<int, int> perSheet;
    for (size_t i = 0; i < got.size(); ++i) {
        ++perSheet[got[i].sheet];
        // A new sheet must be numbered exactly one higher, so none is skipped, and its first line
        // starts at the top.
        if (i == 0 || got[i].sheet != got[i - 1].sheet) {
            EXPECT_EQ(got[i].sheet, i == 0 ? 1 : got[i - 1].sheet + 1) << "line " << i;
            EXPECT_EQ(got[i].top, 0) << "line " << i;
        } else {
            EXPECT_GE(got[i].top - got[i - 1].top, lineHeight - 0.01) << "line " << i;
        }
    }
    // Five lines fit; a sheet ends early only when the next line would run off it.
    for (auto [sheet, n] : perSheet)
        if (sheet < sheets) EXPECT_TRUE(n == 4 || n == 5) << "sheet " << sheet << ": " << n << " lines";
}

TEST(PagePrinter, EachControlCharacterIsPrintedAsAPictureOfItsOwn) {
    // "a?b" with ? each control character in turn: every sheet unlike every other and
    // unlike one with a blank there, the picture's code on paper, the page's text unchanged.
    QTemporaryDir dir;
    Page shown;
    TextBox page(shown);
    page.setFontName(QStringLiteral("DejaVu Sans"));
    page.setFontSize(12);
    // Gives each print a file of its own, and so its own drawn sheet, since that is named after
    // the PDF.
    int n = 0;
    auto print = [&](QChar c) {
        page.setText(QStringLiteral("a") + c + QStringLiteral("b"));
        const QString pdf = dir.filePath(QStringLiteral("c%1.pdf").arg(n++));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        EXPECT_EQ(printPage(printer, page), PrintResult::Printed);
        EXPECT_EQ(page.Text(), QStringLiteral("a") + c + QStringLiteral("b"));
        return pdf;
    };
    // The baseline for the comparisons below. The test stops if it is null, because they would
    // then prove nothing.
    const QImage blank = firstSheet(print(QLatin1Char(' ')));
    ASSERT_FALSE(blank.isNull());
    const char16_t codes[] = {0x00, 0x01, 0x02, 0x1B, 0x1F, 0x7F, 0x85, 0x9F};
    std::vector<QImage> sheets;
    for (char16_t u : codes) {
        const QString pdf = print(QChar(u));
        sheets.push_back(firstSheet(pdf));
        EXPECT_EQ(sheets.back().size(), blank.size());
        EXPECT_NE(sheets.back(), blank) << "a picture is printed for " << int(u);
        // The same character printed twice must give equal pixels; otherwise the differences
        // between sheets could come from the printing and not from the character.
        EXPECT_EQ(firstSheet(print(QChar(u))), sheets.back()) << "printed alike each time: " << int(u);
        // Two upper-case hex digits, padded with a zero: 0x01 is looked for as "01" and 0x1B as
        // "1B".
        const QString code = QStringLiteral("%1").arg(unsigned(u), 2, 16, QLatin1Char('0')).toUpper();
        EXPECT_TRUE(pdfText(pdf).contains(code)) << code.toStdString();
    }
    for (std::size_t i = 0; i < sheets.size(); ++i)
        for (std::size_t j = i + 1; j < sheets.size(); ++j)
            EXPECT_NE(sheets[i], sheets[j]) << int(codes[i]) << " and " << int(codes[j]) << " print the same";
}

TEST(PagePrinter, PrintsTheTextAndOnlyTheSheetsAskedFor) {
    QTemporaryDir dir;
    Page shown;
    TextBox page(shown);
    page.setFontName(QStringLiteral("DejaVu Sans"));
    page.setFontSize(12);
    QString text;
    for (int i = 1; i <= 200; ++i) text += QStringLiteral("line%1\r\n").arg(i);
    page.setText(text);

    struct Case {
        int from, to;
        bool first, last;  // line1 and line200 on paper
        int minSheets;
    };
    // From 0 to 0 is QPrinter's way of asking for every page. The whole text must take at least
    // three sheets, so that sheet 2 is neither the first nor the last and holds neither line1 nor
    // line200.
    const Case cases[] = {{0, 0, true, true, 3}, {2, 2, false, false, 1}, {1, 1, true, false, 1}};
    for (const Case& c : cases) {
        const QString pdf = dir.filePath(QStringLiteral("out%1-%2.pdf").arg(c.from).arg(c.to));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setFromTo(c.from, c.to);
        ASSERT_EQ(printPage(printer, page), PrintResult::Printed);
        const QString paper = pdfText(pdf);
        // pdftotext ends each page with a form feed, so counting them counts the sheets.
        const qsizetype sheets = paper.count(QLatin1Char('\f'));
        SCOPED_TRACE(QStringLiteral("from %1 to %2").arg(c.from).arg(c.to).toStdString());
        EXPECT_GE(sheets, c.minSheets);
        // The line end is part of the search because "line1" alone is also found in line10 and
        // line100.
        EXPECT_EQ(paper.contains(QStringLiteral("line1\n")), c.first);
        EXPECT_EQ(paper.contains(QStringLiteral("line200")), c.last);
        // Lines arrive in their order, each once.
        qsizetype at = 0, found = 0;
        for (int i = 1; i <= 200; ++i) {
            // The word boundaries keep line1 from matching line10. Searching from the last place
            // found means a line printed too early is missed, and the count below falls short of
            // 200.
            const qsizetype next = paper.indexOf(QRegularExpression(QStringLiteral("\\bline%1\\b").arg(i)), at);
            if (next < 0) continue;
            EXPECT_EQ(paper.indexOf(QRegularExpression(QStringLiteral("\\bline%1\\b").arg(i)), next + 1), -1) << i;
            at = next;
            ++found;
        }
        if (c.from == 0) EXPECT_EQ(found, 200);
        if (c.from == 2 && c.to == 2) EXPECT_LT(found, 200);
    }
}

TEST(PagePrinter, ReportsProgressAndStopsOnCancelLeavingNoFile) {
    QTemporaryDir dir;
    Page shown;
    TextBox page(shown);
    // 8000 lines of 42 characters, the CR LF included, make 336,000: long enough for the third
    // report to come before the end.
    page.setText(QStringLiteral("a line of about forty characters of text\r\n").repeated(8000));
    const qint64 total = page.TextLength();
    struct Case {
        int cancelAt;  // the report that answers Cancel; 0: none
        PrintResult result;
    };
    for (const Case c :
         {Case{0, PrintResult::Printed}, Case{1, PrintResult::Cancelled}, Case{3, PrintResult::Cancelled}}) {
        SCOPED_TRACE(c.cancelAt);
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        std::vector<qint64> reports;
        const PrintResult r = printPage(printer, page, [&](qint64 done, qint64 all) {
            EXPECT_EQ(all, total);
            reports.push_back(done);
            // Answers false on report number cancelAt. The count is at least 1 here, so with
            // cancelAt 0 it never does.
            return int(reports.size()) != c.cancelAt;
        });
        EXPECT_EQ(r, c.result);
        // All three cases print to the same name and the first leaves its file there, so a
        // cancelled print must end with no file even where one stood before.
        EXPECT_EQ(QFileInfo::exists(pdf), c.result == PrintResult::Printed);
        // One report at least for each full 64 K of text: 336,000 / 65,536 is 5 in whole numbers.
        if (c.cancelAt)
            EXPECT_EQ(int(reports.size()), c.cancelAt) << "nothing after Cancel";
        else
            EXPECT_GE(reports.size(), size_t(total / (64 * 1024)));
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_LE(reports[i], total);
            // Progress must grow with every report; the same amount is not reported twice.
            if (i > 0) EXPECT_GT(reports[i], reports[i - 1]);
        }
    }
}
