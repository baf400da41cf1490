// Word Count and the four case conversions on large pages, through the real handlers and
// a real page, beside wc -w and tr a-z A-Z on the same file in the same run.
// bytes_per_second staying level from 50 MB to 100 MB shows the work is linear.
#include "support/corpus.h"
#include "support/timed.h"
#include "support/window.h"
#include "format/core/textcase.h"
#include "format/core/wordcount.h"
#include "support/wordcount_reference.h"
#include "platform/qt/textbox.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>

namespace {

constexpr qint64 MB = 1000 * 1000;

struct Window : BenchWindow<> {
    qint64 loadedSize = -1;
    QByteArray utf8, upperUtf8;
    TextBox& page() { return current(); }
    // Puts the corpus of this size on page 0 as Open would, with a fresh undo history.
    // Upper-cased for Lower Case, so that it has something to change.
    void load(qint64 bytes, bool upper = false) {
        if (loadedSize != bytes) {
            QFile f(corpusFile(bytes));
            f.open(QIODevice::ReadOnly);
            utf8 = f.readAll();
            upperUtf8 = utf8.toUpper();
            loadedSize = bytes;
        }
        page().loadUtf8(upper ? upperUtf8 : utf8);
    }
};

Window& window() {
    static Window* w = new Window;  // lives for the run; Qt tears down at exit
    return *w;
}

// Seconds for a shell pipeline on the corpus file, best of three, measured once per size.
double toolSeconds(const char* what, qint64 bytes) {
    static std::map<std::pair<std::string, qint64>, double> cache;
    const auto key = std::make_pair(std::string(what), bytes);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const QString cmd = QString::fromLatin1(what).arg(corpusFile(bytes)) + QStringLiteral(" > /dev/null");
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        if (std::system(cmd.toLocal8Bit().constData()) != 0) return cache[key] = 0;
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return cache[key] = best;
}

void report(benchmark::State& state, qint64 bytes, double total, const char* tool) {
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    const double tool_s = toolSeconds(tool, bytes);
    state.counters["tool_s"] = tool_s;
    if (tool_s > 0) state.counters["x_tool"] = total / double(state.iterations()) / tool_s;
}

void BM_WordCount(benchmark::State& state) {
    const qint64 bytes = state.range(0) * MB;
    Window& win = window();
    win.load(bytes);
    double total = 0;
    for (auto _ : state) {
        win.msg.expect(vbOK);
        total += timedIteration(state, [&] { win.w.wordcount1_Click(); });
    }
    if (win.w.workspace().state().answer != QStringLiteral("1")) state.SkipWithError("no answer");
    report(state, bytes, total, "wc -w < '%1'");
}

// Untimed: whether the page shows the conversion's effect on the English corpus (ASCII
// words, CR LF lines, blanks between words), else what is missing. A conversion that did
// nothing must not count.
const char* notConverted(const QByteArray& page, QRadioButton* frmmain::*option) {
    if (page.isEmpty()) return "the page lost its text";
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    bool lineStart = true, wordStart = true, anyLower = false, anyUpper = false;
    for (const char c : page) {
        anyLower = anyLower || lower(c);
        anyUpper = anyUpper || upper(c);
        if (option == &frmmain::opsc && lineStart && lower(c)) return "a line starts in lower case";
        if (option == &frmmain::optc && wordStart && lower(c)) return "a word starts in lower case";
        lineStart = c == '\n';
        wordStart = c == ' ' || c == '\n';
    }
    if (option == &frmmain::opup && anyLower) return "a lower-case letter is left";
    if (option == &frmmain::oplp && anyUpper) return "an upper-case letter is left";
    if ((option == &frmmain::opsc || option == &frmmain::optc) && !anyLower) return "the rest of the text changed too";
    return nullptr;
}

void convert(benchmark::State& state, QRadioButton* frmmain::*option) {
    const qint64 bytes = state.range(0) * MB;
    Window& win = window();
    (win.w.*option)->setChecked(true);
    double total = 0;
    for (auto _ : state) {
        win.load(bytes, option == &frmmain::oplp);  // untimed: every run starts from the original text
        total += timedIteration(state, [&] { win.w.cmdok_Click(); });
        if (const char* miss = notConverted(win.page().Utf8(), option)) {
            state.SkipWithError(miss);
            break;
        }
    }
    report(state, bytes, total, "tr a-z A-Z < '%1'");
}

void BM_UpperCase(benchmark::State& s) { convert(s, &frmmain::opup); }
void BM_LowerCase(benchmark::State& s) { convert(s, &frmmain::oplp); }
void BM_SentenceCase(benchmark::State& s) { convert(s, &frmmain::opsc); }
void BM_TitleCase(benchmark::State& s) { convert(s, &frmmain::optc); }

// The conversion alone, on the page's text as a string: the share of the work that is ours.
void core(benchmark::State& state, QString (*fn)(const QString&)) {
    const qint64 bytes = state.range(0) * MB;
    const QString text = QString::fromUtf8(englishText(bytes));
    for (auto _ : state) benchmark::DoNotOptimize(fn(text).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
void BM_CountWordsCore(benchmark::State& s) {
    const QString text = QString::fromUtf8(englishText(s.range(0) * MB));
    for (auto _ : s) benchmark::DoNotOptimize(countWords(text).words);
    s.SetBytesProcessed(int64_t(s.iterations()) * s.range(0) * MB);
}
void BM_UpperCaseCore(benchmark::State& s) { core(s, upperCase); }
void BM_SentenceCaseCore(benchmark::State& s) { core(s, sentenceCase); }
void BM_TitleCaseCore(benchmark::State& s) { core(s, titleCase); }

}  // namespace

#define FORMAT_BENCH(fn) BENCHMARK(fn)->Arg(50)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond)
FORMAT_BENCH(BM_WordCount);
FORMAT_BENCH(BM_UpperCase);
FORMAT_BENCH(BM_LowerCase);
FORMAT_BENCH(BM_SentenceCase);
FORMAT_BENCH(BM_TitleCase);
#define CORE_BENCH(fn) BENCHMARK(fn)->Arg(50)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)
CORE_BENCH(BM_CountWordsCore);
CORE_BENCH(BM_UpperCaseCore);
CORE_BENCH(BM_SentenceCaseCore);
CORE_BENCH(BM_TitleCaseCore);
