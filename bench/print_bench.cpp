// Print to a PDF file: the page printer (QTextLayout sheet by sheet over the page's text)
// on English-like pages and on one long line. Where QScintilla is still in the build its
// own printer runs on the same page in the same run, for comparison.
#include "platform/qt/pageprinter.h"
#include "platform/qt/textbox.h"
#include "support/corpus.h"
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#if __has_include(<Qsci/qsciprinter.h>)
#include <Qsci/qsciprinter.h>
#define SCRIVLET_HAVE_QSCI_PRINTER 1
#endif

namespace {

constexpr qint64 MB = 1000 * 1000;

TextBox& page(qint64 bytes, bool oneLine) {
    static TextBox* box = new TextBox;  // lives for the run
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
        QElapsedTimer t;
        t.start();
        if (!print(dir.filePath(QStringLiteral("out.pdf")), p)) state.SkipWithError("not printed");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        pdfBytes = QFileInfo(dir.filePath(QStringLiteral("out.pdf"))).size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["pdf_MB"] = double(pdfBytes) / MB;
}

bool ours(const QString& pdf, TextBox& p) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return printPage(printer, p);
}

void BM_Print(benchmark::State& s) { run(s, false, ours); }
void BM_PrintOneLine(benchmark::State& s) { run(s, true, ours); }

#ifdef SCRIVLET_HAVE_QSCI_PRINTER
bool qsci(const QString& pdf, TextBox& p) {
    QsciPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return printer.printRange(&p);
}
void BM_PrintQsciPrinter(benchmark::State& s) { run(s, false, qsci); }
void BM_PrintOneLineQsciPrinter(benchmark::State& s) { run(s, true, qsci); }
#endif

}  // namespace

BENCHMARK(BM_Print)->Arg(1)->Arg(10)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintOneLine)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
#ifdef SCRIVLET_HAVE_QSCI_PRINTER
BENCHMARK(BM_PrintQsciPrinter)->Arg(1)->Arg(10)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintOneLineQsciPrinter)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
