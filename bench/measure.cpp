// scrivlet_measure: one operation of the real program in a process of its own, for
// bench/run.sh. It builds the real main window (scripted dialogs and message boxes stand
// in for the person), loads the file through Open where the operation needs a page, then
// times the operation alone and prints one line:
//
//   op=NAME bytes=N seconds=S peak_kb=P base_kb=B check=ok|FAILED:why
//
// seconds: wall time of the operation's handler (plus the events it leaves pending, so a
//          repaint the operation caused is counted).
// peak_kb: the process's resident high-water mark during the operation (reset just before
//          it, so it counts the window, the loaded page and the operation's own peak; read
//          when it ends, before the checks that copy the page).
// base_kb: resident size of the started window with no file loaded.
//
// Usage:
//   scrivlet_measure gen BYTES EOL PATH       write the corpus (EOL: crlf, lf or none)
//   scrivlet_measure OP FILE [WORD [REPL]]    OP: open save find findmissing replaceall
//                                             wordcount upper title type end
//   scrivlet_measure startup                  exits at the window's first paint
//   scrivlet_measure pages FILE...            opens each file on its own page, then types
//   SCRIVLET_MEASURE_JOURNAL=1 scrivlet_measure ...   the same with the journal of unsaved pages on
#include "support/corpus.h"
#include "support/first_paint.h"
#include "support/window.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include "recovery/sessionjournal.h"
#include "recovery/startup.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The corpus, with one word no other line has ("zebra") placed at 99% of the file, so
// that Find Next of it scans nearly the whole page.
int generate(qint64 bytes, const QString& eolName, const QString& path) {
    const QByteArray eol = eolName == QLatin1String("lf")     ? QByteArray("\n")
                           : eolName == QLatin1String("none") ? QByteArray(" ")
                                                              : QByteArray("\r\n");
    QByteArray text = englishText(bytes, eol);
    const qsizetype at = text.indexOf(' ', qsizetype(bytes / 100 * 99));
    if (at >= 0) {
        text.insert(at + 1, "zebra ");
        text.truncate(qsizetype(bytes));
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

qint64 countCaseless(const QByteArray& hay, const QByteArray& word) {
    const QByteArray h = hay.toLower(), w = word.toLower();
    qint64 n = 0;
    for (qsizetype at = h.indexOf(w); at >= 0; at = h.indexOf(w, at + w.size())) ++n;
    return n;
}

struct Window : BenchWindow<> {
    TextBox& page() { return current(); }
    bool open(const QString& path) {
        dialogs.expectFile("open", path);
        w.Open1_Click();
        return w.workspace().currentPage() > 0 && page().TextLength() > 0;
    }
};

struct Result {
    double seconds = 0;
    long peakKb = -1;  // the high-water mark when the operation ended, before its checks
    QString check = QStringLiteral("ok");
};

void fail(Result& r, const QString& why) {
    if (r.check == QLatin1String("ok")) r.check = QStringLiteral("FAILED:") + why;
}

int startup(int argc, char** argv) {
    QApplication app(argc, argv);
    ScriptedMessageBoxes msg;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedClock clock;
    RecordingEnder ender;
    frmmain w(Services{&msg, &dialogs, &shell, &clock, &ender});
    ExitAtFirstPaint firstPaint;
    w.installEventFilter(&firstPaint);
    w.Form_Load();
    w.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scrivlet_measure OP FILE [WORD [REPL]] (see bench/measure.cpp)\n");
        return 2;
    }
    const QString op = QString::fromLocal8Bit(argv[1]);
    if (op == QLatin1String("gen") && argc == 5)
        return generate(QByteArray(argv[2]).toLongLong(), QString::fromLatin1(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    if (op == QLatin1String("startup")) return startup(argc, argv);
    if (argc < 3) return 2;

    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QString word = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("zebra");
    const QString repl = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("quagga");
    const qint64 bytes = QFileInfo(path).size();
    QTemporaryDir dir;
    Window win;
    // SCRIVLET_MEASURE_JOURNAL=1: with the journal of unsaved pages on, as the program runs.
    std::unique_ptr<SessionJournal> journal;
    if (std::getenv("SCRIVLET_MEASURE_JOURNAL"))
        journal = startRecovery(win.w, dir.filePath(QStringLiteral("state")), QString(), QStringLiteral("scrivlet"));
    struct LetGo {
        frmmain& w;
        ~LetGo() { w.setJournal(nullptr); }
    } letGo{win.w};
    const long base = procStatusKb("VmRSS:");
    Result r;
    QElapsedTimer t;
    auto start = [&] {
        QApplication::processEvents();
        resetPeak();
        t.start();
    };
    auto stop = [&] {
        QApplication::processEvents();
        r.seconds = double(t.nsecsElapsed()) / 1e9;
        // The checks after an operation copy the page (Utf8()): not the operation's memory.
        r.peakKb = procStatusKb("VmHWM:");
    };

    if (op == QLatin1String("open")) {
        start();
        const bool ok = win.open(path);
        stop();
        if (!ok) fail(r, QStringLiteral("not loaded"));
    } else if (op == QLatin1String("pages")) {
        // Every named file on a page of its own, then typing on the last page.
        start();
        for (int i = 2; i < argc; ++i)
            if (!win.open(QString::fromLocal8Bit(argv[i]))) fail(r, QStringLiteral("not loaded"));
        stop();
        TextBox& p = win.page();
        p.setFocus();
        QElapsedTimer k;
        k.start();
        for (int i = 0; i < 200; ++i) QTest::keyClick(&p, Qt::Key_A);
        QApplication::processEvents();
        std::printf("typing_ms_per_key=%.3f\n", double(k.nsecsElapsed()) / 1e6 / 200);
        r.peakKb = -1;  // the typing is part of it
    } else {
        if (!win.open(path)) {
            std::printf("op=%s bytes=%lld check=FAILED:not-loaded\n", qPrintable(op), bytes);
            return 1;
        }
        TextBox& page = win.page();
        const qint64 before16 = page.TextLength();
        if (op == QLatin1String("save")) {
            const QString out = dir.filePath(QStringLiteral("saved.txt"));
            win.dialogs.expectFile("save", out);
            start();
            win.w.Saveas1_Click();
            stop();
            QFile a(path), b(out);
            a.open(QIODevice::ReadOnly);
            b.open(QIODevice::ReadOnly);
            if (a.readAll() != b.readAll()) fail(r, QStringLiteral("saved-file-differs"));
        } else if (op == QLatin1String("find")) {
            win.w.Find1_Click();
            win.w.txttoFind->setText(word);
            start();
            win.w.cmdFindNext_Click();
            stop();
            if (win.w.workspace().search().matchAt == 0 || page.SelText().compare(word, Qt::CaseInsensitive) != 0)
                fail(r, QStringLiteral("not-found"));
            std::printf("match_at=%lld\n", win.w.workspace().search().matchAt);
        } else if (op == QLatin1String("findmissing")) {
            // WORD is not on the page: the search goes through all of it and says so.
            win.w.Find1_Click();
            win.w.txttoFind->setText(word);
            win.msg.expect(vbOK, QStringLiteral("No More String Found!!"));
            start();
            win.w.cmdFindNext_Click();
            stop();
            if (win.w.workspace().search().matchAt != 0 || !win.msg.allScriptUsed()) fail(r, QStringLiteral("found"));
        } else if (op == QLatin1String("replaceall")) {
            const qint64 n = countCaseless(page.Utf8(), word.toUtf8());
            win.w.Replace1_Click();
            win.w.txtFind->setText(word);
            win.w.txtreplaceWith->setText(repl);
            win.msg.expect(vbOK);
            start();
            win.w.cmdReplaceAll_Click();
            stop();
            std::printf("replacements=%lld\n", n);
            if (page.TextLength() != before16 + n * (repl.size() - word.size()))
                fail(r, QStringLiteral("wrong-length"));
            if (countCaseless(page.Utf8(), word.toUtf8()) != 0) fail(r, QStringLiteral("word-left"));
        } else if (op == QLatin1String("wordcount")) {
            win.msg.expect(vbOK);
            start();
            win.w.wordcount1_Click();
            stop();
            if (win.msg.shown.empty() || !win.msg.shown.back().prompt.startsWith(QLatin1String("Words =")))
                fail(r, QStringLiteral("no-count"));
            else
                std::printf("words=%s\n", qPrintable(win.msg.shown.back()
                                                         .prompt.section(QLatin1Char('\r'), 0, 0)
                                                         .section(QLatin1Char('='), 1)
                                                         .trimmed()));
        } else if (op == QLatin1String("upper") || op == QLatin1String("title")) {
            win.w.changecase_Click();
            (op == QLatin1String("upper") ? win.w.opup : win.w.optc)->setChecked(true);
            const QByteArray head = page.Utf8().left(200);
            start();
            win.w.cmdok_Click();
            stop();
            const QByteArray now = page.Utf8().left(200);
            // Upper Case keeps the length; Title Case ends every line with a blank and CR LF.
            if (op == QLatin1String("upper") ? page.TextLength() != before16 : page.TextLength() < before16)
                fail(r, QStringLiteral("length-changed"));
            if (op == QLatin1String("upper") ? now != head.toUpper() : now == head)
                fail(r, QStringLiteral("not-converted"));
        } else if (op == QLatin1String("type")) {
            // One keystroke in the middle of the page, then its repaint: median of 101.
            page.setFocus();
            page.setSelStart(before16 / 2);
            std::vector<double> ms;
            for (int i = 0; i < 101; ++i) {
                QElapsedTimer k;
                k.start();
                QTest::keyClick(&page, Qt::Key_A);
                QApplication::processEvents();
                ms.push_back(double(k.nsecsElapsed()) / 1e9);
            }
            std::nth_element(ms.begin(), ms.begin() + 50, ms.end());
            r.seconds = ms[50];
            std::printf("worst_s=%.6f\n", *std::max_element(ms.begin(), ms.end()));
            if (page.TextLength() != before16 + 101) fail(r, QStringLiteral("keys-lost"));
        } else if (op == QLatin1String("end")) {
            // End from the start of the first line, with its repaint; then sideways
            // scrolling back by a page at a time: median and worst of 21 steps.
            page.setFocus();
            page.setSelStart(0);
            QApplication::processEvents();
            start();
            QTest::keyClick(&page, Qt::Key_End);
            stop();
            if (page.SelStart() != page.TextLength()) fail(r, QStringLiteral("not-at-end"));
            QScrollBar* h = page.horizontalScrollBar();
            std::vector<double> ms;
            for (int i = 0; i < 21; ++i) {
                QElapsedTimer k;
                k.start();
                h->setValue(h->value() - h->pageStep());
                page.viewport()->repaint();
                ms.push_back(double(k.nsecsElapsed()) / 1e9);
            }
            std::sort(ms.begin(), ms.end());
            std::printf("scroll_median_s=%.6f scroll_worst_s=%.6f\n", ms[10], ms.back());
        } else {
            std::fprintf(stderr, "unknown operation %s\n", qPrintable(op));
            return 2;
        }
    }
    if (!win.msg.allScriptUsed()) fail(r, QStringLiteral("message-box-not-shown"));
    std::printf("op=%s bytes=%lld seconds=%.6f peak_kb=%ld base_kb=%ld check=%s\n", qPrintable(op), bytes, r.seconds,
                r.peakKb >= 0 ? r.peakKb : procStatusKb("VmHWM:"), base, qPrintable(r.check));
    std::fflush(stdout);
    // The window and the page are not torn down: that is not part of any operation.
    _exit(r.check == QLatin1String("ok") ? 0 : 1);
}
