// Long work stops when its progress says so and leaves nothing behind; reporting between
// stretches changes no result; the allocation seam fails exactly the allocation it is set for.
#include "base/allocation.h"
#include "files/core/textfile.h"
#include "support/textfile_whole.h"
#include "format/core/textcase.h"
#include "support/case_whole.h"
#include "search/core/findtext.h"
#include "support/replace_all_list.h"
#include "support/case_reference.h"
#include "support/cp1252_reference.h"
#include "support/files.h"
#include "support/search_reference.h"
#include "text/document.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include "files/core/filebytes.h"
#include "text/spans.h"
#include <new>

namespace {

// Says "go on" until the `stopAt`-th report (1-based; 0: never), and checks every report.
struct Recorder {
    explicit Recorder(int stop = 0) : stopAt(stop) {}
    int stopAt;
    std::vector<std::pair<qint64, qint64>> reports;
    Progress progress() {
        return [this](qint64 done, qint64 total) {
            EXPECT_LE(0, done);
            EXPECT_LE(done, total);
            if (!reports.empty()) EXPECT_GE(done, reports.back().first) << "progress went back";
            reports.emplace_back(done, total);
            return stopAt == 0 || int(reports.size()) < stopAt;
        };
    }
};

QStringList filesIn(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Larger than two progress steps, so work has to report in between.
const qsizetype bigBytes = qsizetype(progressStepBytes * 2 + 12345);

}  // namespace

// Every piece of long work, run once to its end (it must report at least twice, and finish
// with the right result), then stopped at each report it made: it says it stopped, hears
// nothing more, and leaves its result, and any file on disk, as it was.
TEST(LongWork, StoppedByProgressAtAnyReportLeavesTheResultAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A row runs its work with `progress`; `finished` gets what the work returned. The text
    // says what is wrong: with the work finished, its result; stopped, what it changed.
    using Run = std::function<std::string(const Progress& progress, bool& finished)>;
    struct Row {
        std::string name;
        qint64 total;      // what every report counts to
        int reportsToEnd;  // reports of a run to its end; 0: at least two
        Run run;
        // On threads: the first report comes before any work, the rest as the threads get on.
        bool onThreads = false;
    };
    std::vector<Row> rows;

    const QString readPath = dir.filePath(QStringLiteral("big.txt"));
    writeBytes(readPath, QByteArray(bigBytes, 'a'));
    rows.push_back({"a read", bigBytes, 3, [&](const Progress& progress, bool& finished) -> std::string {
                        DecodedFile file;
                        file.text = "before";
                        QString error;
                        finished = commonFunctions::ReadTextFile(readPath, file, error, progress);
                        if (finished) return file.text == QByteArray(bigBytes, 'a') ? "" : "the text read is not the file's";
                        if (error != QStringLiteral("Cancelled.")) return "the error says " + error.toStdString();
                        return file.text == "before" ? "" : "the page text changed";
                    }});

    // Three reports of the read, then the conversion's.
    QByteArray lf;
    while (lf.size() < bigBytes) lf += "a line\n";
    const QString lfPath = dir.filePath(QStringLiteral("lf.txt"));
    writeBytes(lfPath, lf);
    QByteArray lfAsPage = lf;
    lfAsPage.replace("\n", "\r\n");
    rows.push_back({"a read whose LF breaks are converted", 0, 0, [&](const Progress& progress, bool& finished) -> std::string {
                        DecodedFile file;
                        file.text = "before";
                        QString error;
                        finished = commonFunctions::ReadTextFile(lfPath, file, error, progress);
                        if (finished) return file.text == lfAsPage ? "" : "the text read is not the file's as CR LF";
                        if (error != QStringLiteral("Cancelled.")) return "the error says " + error.toStdString();
                        return file.text == "before" ? "" : "the page text changed";
                    }});

    const QString oldPath = dir.filePath(QStringLiteral("old.txt"));
    const QByteArray written(bigBytes, 'n');
    rows.push_back({"a write over an old file", bigBytes, 0, [&](const Progress& progress, bool& finished) -> std::string {
                        writeBytes(oldPath, QByteArray("the old file\n"));
                        FileFormat format;
                        QString error;
                        finished = commonFunctions::WriteTextFile(oldPath, written, format, error, nullptr, progress);
                        const QStringList files = filesIn(dir);
                        if (files != QStringList{"big.txt", "lf.txt", "old.txt"})
                            return "files left: " + files.join(QLatin1Char(' ')).toStdString();
                        if (finished) return readBytes(oldPath) == written ? "" : "the file is not the text";
                        return readBytes(oldPath) == "the old file\n" ? "" : "the old file changed";
                    }});

    const QByteArray haystack = QByteArray(bigBytes, 'y') + "needle";
    rows.push_back({"Replace All through a batch", haystack.size(), 0, [&](const Progress& progress, bool& finished) -> std::string {
                        text::Document doc;
                        doc.load(haystack);
                        {
                            text::ReplaceBatch batch(doc);
                            const DocumentReplaceAll r = replaceAllInDocument(batch, doc, u"needle", u"pin", 1, progress);
                            finished = !r.cancelled;
                            if (finished) batch.commit();
                        }
                        if (finished)
                            return doc.bytes(0, doc.byteLength()) == QByteArray(bigBytes, 'y') + "pin" && doc.canUndo()
                                       ? ""
                                       : "the needle was not replaced as one step";
                        if (doc.bytes(0, doc.byteLength()) != haystack) return "the dropped batch changed the page";
                        return doc.canUndo() ? "the dropped batch left an undo step" : "";
                    }});

    // Many lines, and one long line of words (a page of one line must stop too; Sentence
    // Case copies a line whole and hears only between lines); on one thread and on four.
    const QByteArray lines = QByteArray("qqq qqq\r\n").repeated(int(bigBytes / 9));
    const QByteArray oneLine = QByteArray("qqq ").repeated(int(bigBytes / 4));
    const struct {
        CaseKind kind;
        const char* name;
        QString (*definition)(const QString&);
    } kinds[] = {{CaseKind::Upper, "Upper Case", reference::upperCase},
                 {CaseKind::Lower, "Lower Case", reference::lowerCase},
                 {CaseKind::Sentence, "Sentence Case", reference::sentenceCase},
                 {CaseKind::Title, "Title Case", reference::titleCase}};
    for (const auto& k : kinds) {
        for (const auto& [text, what] : {std::pair{&lines, "lines"}, {&oneLine, "one line"}}) {
            if (k.kind == CaseKind::Sentence && text == &oneLine) continue;  // stops only between lines
            const QByteArray want = k.definition(QString::fromUtf8(*text)).toUtf8();
            for (int threads : {1, 4}) {
                const QByteArray* t = text;
                const CaseKind kind = k.kind;
                rows.push_back({std::string(k.name) + ", " + what + ", " + std::to_string(threads) + " threads",
                                t->size(), 0, [t, kind, threads, want](const Progress& progress, bool& finished) -> std::string {
                                    QByteArray out("before");
                                    bool changed = false;
                                    finished = threads == 1 ? convertCaseUtf8(kind, *t, out, progress)
                                                            : convertCaseUtf8(kind, text::spansOf(*t), out, changed, progress, threads);
                                    if (finished) return out == want ? "" : "the conversion is wrong";
                                    return out == "before" && !changed ? "" : "the result changed";
                                },
                                threads > 1});
            }
        }
    }

    // The conversions of a file's bytes once counted (LF breaks report often: a small file).
    QByteArray smallLf, legacy;
    while (smallLf.size() < 100000) smallLf += "a line\n";
    while (legacy.size() < qsizetype(progressStepBytes) + 1000) legacy += "caf\xE9\n";
    const QByteArray utf16 = QByteArray("\xFF\xFE") + QByteArray("a\0\n\0", 4).repeated(20000);
    using Named = std::pair<const char*, const QByteArray*>;
    for (const auto& [name, bytes] : {Named{"decoding LF breaks", &smallLf}, Named{"decoding Windows-1252 with LF breaks", &legacy},
                                      Named{"decoding UTF-16 with LF breaks", &utf16}}) {
        const QByteArray* b = bytes;
        QByteArray want = reference::windows1252ToUtf8(legacy).replace("\n", "\r\n");
        if (b == &smallLf) want = QByteArray(smallLf).replace("\n", "\r\n");
        if (b == &utf16) want = QByteArray("a\r\n").repeated(20000);
        rows.push_back({name, 0, 0, [b, want](const Progress& progress, bool& finished) -> std::string {
                            auto census = std::make_shared<text::TextCensus>(b->size(), 4096);
                            for (qsizetype k = 0; k < census->parts(); ++k) census->countPart(*b, k);
                            census->finish(*b);
                            DecodedFile out;
                            out.text = "before";
                            finished = decodeCountedBytes(*b, census, out, progress);
                            if (finished) return out.text == want ? "" : "the text decoded is wrong";
                            return out.text == "before" && !out.census ? "" : "the result changed";
                        }});
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder all;
        bool finished = false;
        ASSERT_EQ(row.run(all.progress(), finished), "");
        ASSERT_TRUE(finished);
        const int reports = int(all.reports.size());
        if (row.reportsToEnd > 0)
            EXPECT_EQ(reports, row.reportsToEnd);
        else
            EXPECT_GE(reports, row.onThreads ? 1 : 2);
        ASSERT_GE(reports, 1);
        if (row.onThreads) EXPECT_EQ(all.reports.front().first, 0) << "the first report comes before any work";
        if (row.total > 0)
            for (const auto& [done, total] : all.reports) EXPECT_EQ(total, row.total);
        // How many reports threads make depends on how they get on: stopped at the first.
        for (int stopAt = 1; stopAt <= (row.onThreads ? 1 : reports); ++stopAt) {
            SCOPED_TRACE(testing::Message() << "stopped at report " << stopAt << " of " << reports);
            Recorder stop(stopAt);
            EXPECT_EQ(row.run(stop.progress(), finished), "");
            EXPECT_FALSE(finished);
            EXPECT_EQ(int(stop.reports.size()), stopAt) << "a report after the stop";
        }
    }
}

TEST(LongWork, ReplaceAllReportingBetweenStretchesFindsWhatTheReferenceFinds) {
    // Occurrences around the end of the first stretches, where a stretched search could
    // miss one that begins inside a stretch and ends after it, or find one twice.
    const qsizetype stretch = qsizetype(progressStepBytes);
    for (const qsizetype offset : {-3, -2, -1, 0, 1}) {
        for (const auto& [needle, with] : {std::pair{u"abc", u"X"}, {u"abc", u"abcabc"}, {u"abc", u""}}) {
            SCOPED_TRACE(testing::Message()
                         << "offset " << offset << ", with " << QString::fromUtf16(with).toStdString());
            QString text(stretch * 2 + 50, QLatin1Char('x'));
            for (const qsizetype at : {stretch + offset, 2 * stretch + offset, qsizetype(7)})
                text.replace(at, 3, QStringLiteral("aBc"));
            Recorder all;
            text::Document doc;
            doc.load(text.toUtf8());
            text::ReplaceBatch batch(doc);
            const DocumentReplaceAll got =
                replaceAllInDocument(batch, doc, needle, with, 1, all.progress());
            batch.commit();
            const reference::ReplaceAllOutcome want =
                reference::replaceAll(text, QString::fromUtf16(needle), QString::fromUtf16(with), 1);
            EXPECT_FALSE(got.cancelled);
            EXPECT_EQ(got.replacements, want.replacements);
            EXPECT_TRUE(doc.bytes(0, doc.byteLength()) == want.text.toUtf8());
            EXPECT_EQ(got.caret, want.caret);
            EXPECT_GE(all.reports.size(), 2u);
        }
    }
}

TEST(LongWork, FindNextReportingBetweenStretchesFindsWhatTheSearchAloneFinds) {
    // Occurrences around the end of the first stretches and of the search's windows, a
    // non-ASCII one among them, searched from before and after the first.
    const qsizetype stretch = qsizetype(progressStepBytes);
    for (const qsizetype offset : {-5, -3, -1, 0, 1}) {
        for (const char16_t* needle : {u"abc", u"\u00e9t\u00e9"}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", " << QString::fromUtf16(needle).toStdString());
            QByteArray text(stretch * 2 + 50, 'x');
            const QByteArray word = QString::fromUtf16(needle).toUpper().toUtf8();
            for (const qsizetype at : {stretch + offset, 2 * stretch + offset})
                text.replace(at, word.size(), word);
            text::Document doc;
            doc.load(text);
            for (const qint64 from : {qint64(0), qint64(stretch + offset + 1), qint64(2 * stretch)}) {
                Recorder all;
                const qint64 alone = findTextInDocument(doc, needle, from);
                EXPECT_EQ(findTextInDocument(doc, needle, from, all.progress()), alone) << "from " << from;
                EXPECT_EQ(alone, findTextUtf8(text, needle, from)) << "from " << from;
                ASSERT_FALSE(all.reports.empty());
                EXPECT_EQ(all.reports.front(), std::make_pair(from, qint64(text.size())));
            }
        }
    }
}

TEST(LongWork, AFindStoppedByProgressSaysSo) {
    // The sought word only at the very end: the search goes through every stretch.
    const QByteArray text = QByteArray(bigBytes, 'y') + "needle";
    text::Document doc;
    doc.load(text);
    const struct {
        int stopAt;       // the report that says stop (0: none)
        qint64 result;    // what the search returns
        size_t reports;   // reports heard
    } cases[] = {
        {1, searchStopped, 1},
        {2, searchStopped, 2},
        {3, searchStopped, 3},
        {4, qint64(bigBytes), 3},  // never asked: three stretches, the word found
        {0, qint64(bigBytes), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt);
        Recorder stop(c.stopAt);
        EXPECT_EQ(findTextInDocument(doc, u"needle", 0, stop.progress()), c.result);
        EXPECT_EQ(stop.reports.size(), c.reports);
    }
    // A word that is not there: every stretch is heard, and the search ends with none.
    Recorder all;
    EXPECT_EQ(findTextInDocument(doc, u"thimble", 0, all.progress()), -1);
    EXPECT_EQ(all.reports.size(), 3u);
}

TEST(LongWork, CaseConversionsInBlocksKeepEveryCharacterWhole) {
    // Multi-byte characters astride every block boundary of the byte conversions, and a
    // CR LF there too.
    QByteArray text(bigBytes, 'a');
    for (qsizetype at = progressStepBytes - 3; at < bigBytes - 8; at += progressStepBytes)
        text.replace(at, 8, "\xC3\xA9\xC3\x9F\r\nb ");
    const QString asText = QString::fromUtf8(text);
    const std::pair<CaseKind, QString> cases[] = {
        {CaseKind::Upper, upperCase(asText)},
        {CaseKind::Lower, lowerCase(asText)},
        {CaseKind::Sentence, sentenceCase(asText)},
        {CaseKind::Title, titleCase(asText)},
    };
    for (const auto& [kind, want] : cases) {
        SCOPED_TRACE(int(kind));
        QByteArray out;
        Recorder all;
        ASSERT_TRUE(convertCaseUtf8(kind, text, out, all.progress()));
        EXPECT_TRUE(out == want.toUtf8());
        EXPECT_GE(all.reports.size(), 2u);
    }
}

TEST(LongWork, TheAllocationSeamFailsOnceAtTheSizeItWasSetFor) {
    failNextLargeAllocation(1000);
    EXPECT_NO_THROW(beforeLargeAllocation(999));
    EXPECT_THROW(beforeLargeAllocation(1000), std::bad_alloc);
    EXPECT_NO_THROW(beforeLargeAllocation(1000));  // once only
    failNextLargeAllocation(10);
    failNextLargeAllocation(-1);
    EXPECT_NO_THROW(beforeLargeAllocation(1 << 30));

    // Each command's large allocation goes through it, before anything is written.
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("f.txt"));
    writeBytes(p, QByteArray(5000, 'f'));
    DecodedFile file;
    file.text = "before";
    QString error;
    failNextLargeAllocation(5000);
    EXPECT_THROW(commonFunctions::ReadTextFile(p, file, error), std::bad_alloc);
    EXPECT_EQ(file.text, QByteArray("before"));
    text::Document doc;
    doc.load(QByteArray(5000, 'f'));
    failNextLargeAllocation(5000);
    EXPECT_THROW(replaceAllInDocument(doc, u"f", u"g", 1), std::bad_alloc);
    {
        text::ReplaceBatch batch(doc);
        failNextLargeAllocation(5000);
        EXPECT_THROW(
            {
                replaceAllInDocument(batch, doc, u"f", u"g", 1);
                batch.commit();
            },
            std::bad_alloc);
    }
    EXPECT_TRUE(doc.bytes(0, doc.byteLength()) == QByteArray(5000, 'f'));
    EXPECT_FALSE(doc.canUndo());
    failNextLargeAllocation(5000);
    EXPECT_THROW(upperCaseUtf8(QByteArray(5000, 'f')), std::bad_alloc);
    failNextLargeAllocation(-1);
}
