// Undo on the focused control, Time/Date at the end of the page.
#include "support/harness.h"
#include "support/page_notation.h"
#include "edit/core/timestamp.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

class UndoTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        w->activateWindow();
        current().setFocus();
    }
};

// One level: typed keys in a row are one step, the first Undo takes all of them back, a
// second takes the first back, a third undoes again; a key typed after Undo is a step of
// its own, and so is Return (the keys after it start another). The page counts as saved
// exactly when its text is empty. By the text area's own
// Undo, Edit > Undo and Ctrl+Z alike.
TEST_F(UndoTest, UndoIsOneLevelAndASecondUndoTakesTheFirstBack) {
    enum class Way { TextArea, Menu, CtrlZ };
    const struct {
        const char* name;
        const char* before;  // written as a whole first (its own step), "" for none
        const char* typed;   // "\n" is the Return key
        Way way;
        const char* undone;  // the text after the first Undo
    } cases[] = {
        {"typing, the text area's Undo", "", "abc", Way::TextArea, ""},
        {"typing, Edit > Undo", "", "abc", Way::Menu, ""},
        {"typing after a Return, Ctrl+Z", "", "one\ntwo", Way::CtrlZ, "one\r\n"},
        {"a Return last, the text area's Undo", "", "ab\n", Way::TextArea, "ab"},
        {"typing after a whole-text write, Edit > Undo", "kept", " more", Way::Menu, "kept"},
        {"typing after a Return after a whole-text write, Ctrl+Z", "kept", "\nnext", Way::CtrlZ, "kept\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        current().setText(QString::fromUtf8(c.before));
        current().setFocus();
        QTest::keyClick(&current(), Qt::Key_End, Qt::ControlModifier);
        QString typed = QString::fromUtf8(c.before);
        const QStringList lines = QString::fromUtf8(c.typed).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(&current(), Qt::Key_Return);
                typed += QStringLiteral("\r\n");
            }
            typeText(lines[i]);
            typed += lines[i];
        }
        ASSERT_EQ(current().Text(), typed);
        EXPECT_TRUE(w->Undo1->isEnabled());
        const auto undo = [&] {
            switch (c.way) {
            case Way::TextArea: current().Undo(); break;
            case Way::Menu: w->Undo1_Click(); break;
            case Way::CtrlZ: QTest::keyClick(&current(), Qt::Key_Z, Qt::ControlModifier); break;
            }
        };
        const QString undone = QString::fromUtf8(c.undone);
        for (const QString& want : {undone, typed, undone}) {
            undo();
            EXPECT_EQ(current().Text().toStdString(), want.toStdString());
            EXPECT_EQ(state().pages[0].pageSaved, want.isEmpty()) << "the page flag follows its text";
        }
        // An edit in between starts afresh: the next Undo takes that edit back alone.
        typeText(QStringLiteral("z"));
        EXPECT_EQ(current().Text(), undone + QStringLiteral("z"));
        undo();
        EXPECT_EQ(current().Text().toStdString(), undone.toStdString());
    }
}

TEST_F(UndoTest, UndoLeavingTextMarksThePageChangedEvenAfterASave) {
    current().setText(QStringLiteral("kept"));
    typeText(QStringLiteral("!"));
    w->workspace().setPageSaved(0, true);  // as a save leaves it
    w->Undo1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("kept"));
    EXPECT_FALSE(state().pages[0].pageSaved);
}

TEST_F(UndoTest, UndoReachesTheFocusedSearchBoxAndSetsThePageFlagFromThePage) {
    const struct {
        const char* pageText;
        bool savedAfter;
    } cases[] = {
        {"page text", false},
        {"", true},
    };
    for (const auto& c : cases) {
        current().setText(QString::fromUtf8(c.pageText));
        w->txttoFind->clear();
        focusFindBox();
        QTest::keyClicks(w->txttoFind, QStringLiteral("needle"));
        w->workspace().setPageSaved(0, !c.savedAfter);
        w->Undo1->setEnabled(true);
        QTest::keyClick(w->txttoFind, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w->txttoFind->text(), QString()) << c.pageText;
        EXPECT_EQ(current().Text(), QString::fromUtf8(c.pageText));
        EXPECT_EQ(bool(state().pages[0].pageSaved), c.savedAfter) << c.pageText;
        QTest::keyClick(w->txttoFind, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w->txttoFind->text(), QStringLiteral("needle")) << "Undo twice restores in the box too";
    }
}

TEST_F(UndoTest, UndoWithNoFocusInTheWindowDoesNothing) {
    typeText(QStringLiteral("abc"));
    w->workspace().setPageSaved(0, true);
    QApplication::focusWidget()->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    w->Undo1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("abc"));
    EXPECT_TRUE(state().pages[0].pageSaved);
}

class TimeDateTest : public WindowTest {
protected:
    QString stamp() const { return timeDateStamp(clock.at, QLocale::system()); }
};

TEST_F(TimeDateTest, StampGoesAfterOneBlankAtTheEndWhateverTheCaret) {
    const char* cases[] = {
        // see support/page_notation.h
        "|",
        "hello| world",    // caret in the middle
        "[hello]| world",  // a selection is not replaced
        "|two\r\nlines",
    };
    for (const char* c : cases) {
        writePage(current(), QString::fromUtf8(c));
        w->workspace().setPageSaved(0, true);
        w->Undo1->setEnabled(false);
        w->TimeDate1_Click();
        // The caret and the selection stay where they were.
        EXPECT_EQ(readPage(current()), QString::fromUtf8(c) + QLatin1Char(' ') + stamp()) << c;
        EXPECT_FALSE(state().pages[0].pageSaved);
        EXPECT_TRUE(w->Undo1->isEnabled());
    }
}

TEST_F(TimeDateTest, EmptyPageGetsBlankTimeTwoBlanksDate) {
    clock.at = QDateTime(QDate(2026, 11, 30), QTime(9, 5, 0));
    w->TimeDate1_Click();
    const QLocale l = QLocale::system();
    const QString text = current().Text();
    ASSERT_TRUE(text.startsWith(QLatin1Char(' ')));
    EXPECT_FALSE(text.startsWith(QStringLiteral("  ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("  ") + l.toString(clock.at.date(), QLocale::ShortFormat)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("05"))) << "minutes of the fixed clock, not the real one";
}

TEST_F(TimeDateTest, F5RunsTimeDateAndUndoTakesItBack) {
    w->activateWindow();
    current().setText(QStringLiteral("note"));
    current().setFocus();
    QTest::keyClick(&current(), Qt::Key_F5);
    EXPECT_EQ(current().Text(), QStringLiteral("note ") + stamp());
    w->Undo1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("note"));
    w->Undo1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("note ") + stamp());
}
