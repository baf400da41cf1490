// Long commands on large pages show a busy cursor while they work, and only then.
#include "support/harness.h"
#include "platform/qt/textbox.h"
#include "platform/qt/busy.h"
#include "platform/qt/searchbox.h"
#include <QApplication>
#include <QFile>

// Checks that the busy cursor is up while a replace-all changes a page above BusyScope::threshold,
// stays away for a small page, and that a large load in pieces keeps every byte. watch() samples
// the cursor from inside the page's Change signal, because once the command returns the cursor is
// already restored. fileOf() makes the files on either side of the threshold.
class BusyTest : public WindowTest {
protected:
    // Records whether the busy cursor was up when the page's text changed.
    std::vector<bool> cursorAtChange;
    void watch(int pageIndex) {
        QObject::connect(&page(pageIndex), &TextBox::Change,
                         [this] { cursorAtChange.push_back(QApplication::overrideCursor() != nullptr); });
    }
    QString fileOf(qint64 bytes) {
        // Whole 45-byte lines are added until the size is reached, so 1000 gives 23 lines, 1035
        // bytes.
        QByteArray text;
        while (text.size() < bytes) text += "the quick brown fox jumps over the lazy dog\r\n";
        const QString p = tempPath(QString::number(bytes) + ".txt");
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return p;
    }
};

TEST_F(BusyTest, OpenAndReplaceAllOfALargePageShowTheBusyCursor) {
    struct Case {
        qint64 bytes;
        bool busy;
    };
    const Case cases[] = {{BusyScope::threshold + 100, true}, {1000, false}};
    for (const Case& c : cases) {
        cursorAtChange.clear();
        const int next = state().lastPageIndex + 1;
        w->openPath(fileOf(c.bytes));
        ASSERT_EQ(state().currentPage, next);
        // Connected after the open, so loading adds nothing to cursorAtChange and the single entry
        // expected below is the whole replacement, however many matches it had.
        watch(next);
        w->txtFind->setText(QStringLiteral("fox"));
        w->txtreplaceWith->setText(QStringLiteral("cat"));
        msg.expect(vbOK, QStringLiteral("No More String Found!!"));
        w->cmdReplaceAll_Click();
        ASSERT_EQ(cursorAtChange.size(), 1u);
        EXPECT_EQ(cursorAtChange[0], c.busy) << c.bytes;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "restored afterwards";
        EXPECT_FALSE(current().Text().contains(QStringLiteral("fox")));
    }
}

TEST_F(BusyTest, ALargeFileLoadedInPiecesIsExactlyTheFile) {
    QByteArray bytes;
    for (int i = 0; bytes.size() < (qint64(40) << 20); ++i) bytes += "line " + QByteArray::number(i) + "\r\n";
    int steps = 0;
    page(0).loadUtf8(bytes, [&] { ++steps; });
    EXPECT_GE(steps, 2);
    EXPECT_EQ(page(0).Utf8(), bytes);
    // The text ends in a line break, which leaves one empty line after the last LF.
    EXPECT_EQ(page(0).lines(), bytes.count('\n') + 1);
}
