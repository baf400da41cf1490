// Long work stops when its progress says so and leaves nothing behind; reporting between
// stretches changes no result; the allocation seam fails exactly the allocation it is set for.
#include "app/core/allocation.h"
#include "files/core/textfile.h"
#include "format/core/textcase.h"
#include "search/core/findtext.h"
#include "support/files.h"
#include "support/search_reference.h"
#include "text/document.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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

TEST(LongWork, AReadStoppedByProgressLeavesTheResultAlone) {
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("big.txt"));
    writeBytes(p, QByteArray(bigBytes, 'a'));
    DecodedFile file;
    file.text = "before";
    QString error;
    Recorder stop(2);
    EXPECT_FALSE(commonFunctions::ReadTextFile(p, file, error, stop.progress()));
    EXPECT_EQ(file.text, QByteArray("before"));
    ASSERT_EQ(stop.reports.size(), 2u);
    EXPECT_EQ(stop.reports[0].second, bigBytes);

    Recorder all;
    ASSERT_TRUE(commonFunctions::ReadTextFile(p, file, error, all.progress())) << error.toStdString();
    EXPECT_EQ(file.text, QByteArray(bigBytes, 'a'));
    EXPECT_EQ(all.reports.size(), 3u);  // before each of the three steps
}

TEST(LongWork, AWriteStoppedByProgressLeavesTheOldFileExactlyAsItWas) {
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("old.txt"));
    writeBytes(p, QByteArray("the old file\n"));
    const QByteArray text(bigBytes, 'n');
    for (int stopAt : {1, 2, 3}) {
        SCOPED_TRACE(stopAt);
        FileFormat format;
        QString error;
        Recorder stop(stopAt);
        EXPECT_FALSE(commonFunctions::WriteTextFile(p, text, format, error, nullptr, stop.progress()));
        EXPECT_EQ(readBytes(p), QByteArray("the old file\n"));
        EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("old.txt")}) << "the temporary file stays behind";
    }
    FileFormat format;
    QString error;
    Recorder all;
    ASSERT_TRUE(commonFunctions::WriteTextFile(p, text, format, error, nullptr, all.progress()));
    EXPECT_EQ(readBytes(p), text);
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

TEST(LongWork, ReplaceAllStoppedByProgressSaysSo) {
    const QByteArray text = QByteArray(bigBytes, 'y') + "needle";
    text::Document doc;
    doc.load(text);
    Recorder stop(2);
    {
        text::ReplaceBatch batch(doc);
        const DocumentReplaceAll r = replaceAllInDocument(batch, doc, u"needle", u"pin", 1, stop.progress());
        EXPECT_TRUE(r.cancelled);
    }
    EXPECT_EQ(stop.reports.size(), 2u);
    EXPECT_TRUE(doc.bytes(0, doc.byteLength()) == text) << "the dropped batch changed the page";
    EXPECT_FALSE(doc.canUndo());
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

TEST(LongWork, ACaseConversionStoppedByProgressLeavesTheResultAlone) {
    // Many lines, and one long line of words (a page of one line must stop too; Sentence
    // Case copies a line whole and hears only between lines).
    const QByteArray lines = QByteArray("qqq qqq\r\n").repeated(int(bigBytes / 9));
    const QByteArray oneLine = QByteArray("qqq ").repeated(int(bigBytes / 4));
    const std::pair<CaseKind, const QByteArray*> cases[] = {
        {CaseKind::Upper, &lines},   {CaseKind::Lower, &lines},   {CaseKind::Sentence, &lines},
        {CaseKind::Title, &lines},   {CaseKind::Upper, &oneLine}, {CaseKind::Lower, &oneLine},
        {CaseKind::Title, &oneLine},
    };
    for (const auto& [kind, text] : cases) {
        SCOPED_TRACE(testing::Message() << int(kind) << (text == &oneLine ? " one line" : " lines"));
        QByteArray out("before");
        Recorder stop(2);
        EXPECT_FALSE(convertCaseUtf8(kind, *text, out, stop.progress()));
        EXPECT_EQ(out, QByteArray("before"));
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
