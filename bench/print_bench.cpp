// Print to a PDF file: the page printer (QTextLayout sheet by sheet over the page's text)
// on English-like pages and on one long line. (QScintilla's printer, measured beside it
// while QScintilla was in the build, is in bench/RESULTS.md.)
#include "platform/qt/pageprinter.h"
#include "platform/qt/textbox.h"
#include "support/corpus.h"
#include "support/timed.h"
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr qint64 MB = 1000 * 1000;

TextBox& page(qint64 bytes, bool oneLine) {
    static Page* shown = new Page;            // lives for the run
    static TextBox* box = new TextBox(*shown);  // as does its view
    static std::pair<qint64, bool> loaded{-1, false};
    if (loaded != std::make_pair(bytes, oneLine)) {
        QByteArray text = englishText(bytes);
        if (oneLine) text.replace("\r\n", " ");
        box->loadUtf8(text);
        loaded = {bytes, oneLine};
    }
    return *box;
}

template <class Print>
void run(benchmark::State& state, bool oneLine, Print print) {
    const qint64 bytes = state.range(0) * MB;
    TextBox& p = page(bytes, oneLine);
    QTemporaryDir dir;
    qint64 pdfBytes = 0;
    for (auto _ : state) {
        timedIteration(state, [&] {
            if (!print(dir.filePath(QStringLiteral("out.pdf")), p)) state.SkipWithError("not printed");
        });
        pdfBytes = QFileInfo(dir.filePath(QStringLiteral("out.pdf"))).size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["pdf_MB"] = double(pdfBytes) / MB;
}

bool ours(const QString& pdf, TextBox& p) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return printPage(printer, p) == PrintResult::Printed;
}

void BM_Print(benchmark::State& s) { run(s, false, ours); }
void BM_PrintOneLine(benchmark::State& s) { run(s, true, ours); }

}  // namespace

BENCHMARK(BM_Print)->Arg(1)->Arg(10)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintOneLine)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
