// The Change Case panel and its command on real pages.
#include "support/harness.h"
#include "format/core/textcase.h"
#include "platform/qt/panel.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

using ChangeCaseTest = WindowTest;

// The test opens the panel twice: the first opening checks where it lands and what it hides, the
// second checks that position is set again while the chosen option survives Cancel.
TEST_F(ChangeCaseTest, OpeningPlacesPanelHidesFindPanelsAndKeepsChoice) {
    w->frameFind->show();
    w->frmeFindReplace->show();
    w->changecase->trigger();
    EXPECT_TRUE(w->framechangecase->Visible());
    EXPECT_FALSE(w->frameFind->Visible());
    EXPECT_FALSE(w->frmeFindReplace->Visible());
    EXPECT_EQ(w->framechangecase->Left(), 840);
    EXPECT_EQ(w->framechangecase->Top(), 1000);

    w->optc->click();
    // Moved away from 840, 1000 so the second opening has to place the panel itself; without the
    // move, a position left from the first opening would pass too.
    w->framechangecase->Move(3000, 2500);  // as after a drag
    w->cmdchcancel->click();
    EXPECT_FALSE(w->framechangecase->Visible());
    w->changecase->trigger();
    EXPECT_EQ(w->framechangecase->Left(), 840);
    EXPECT_EQ(w->framechangecase->Top(), 1000);
    EXPECT_TRUE(w->optc->isChecked());
    // The four options exclude each other, so Title Case still being checked means the other three
    // must be clear after reopening.
    for (QRadioButton* other : {w->opup, w->oplp, w->opsc}) EXPECT_FALSE(other->isChecked());
}

// No option is clicked here, so the test relies on a new window starting with none checked. OK
// then leaves text, saved flag and panel as they were and shows no message.
TEST_F(ChangeCaseTest, OkWithoutChoiceChangesNothing) {
    w->changecase->trigger();
    current().setText(QStringLiteral("abc def"));
    w->workspace().setPageSaved(0, true);
    // The spy is created after setText, so the change made by the setup is not counted.
    QSignalSpy changes(&current(), &TextBox::Change);
    w->cmdok->click();
    EXPECT_EQ(current().Text(), QStringLiteral("abc def"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(state().pages[0].pageSaved);
    EXPECT_TRUE(w->framechangecase->Visible());
    EXPECT_TRUE(msg.shown.empty());
}

// Each option runs its own conversion, written once: one change, one undo step.
TEST_F(ChangeCaseTest, EachOptionConvertsTheCurrentPageInOneStep) {
    struct Row {
        QRadioButton* option;
        QString result;
    };
    const QString text = QStringLiteral("hello wORLD\r\nsecond  line");
    // Title Case puts a blank after each word, including the empty word between two blanks:
    // "second  line" splits into "second", "" and "line" and gives "Second  Line " before the line
    // break. Sentence Case leaves "wORLD" alone because it touches just the first character of a
    // line.
    const Row rows[] = {
        {w->opup, QStringLiteral("HELLO WORLD\r\nSECOND  LINE")},
        {w->oplp, QStringLiteral("hello world\r\nsecond  line")},
        {w->opsc, QStringLiteral("Hello wORLD\r\nSecond  line\r\n")},
        {w->optc, QStringLiteral("Hello WORLD \r\nSecond  Line \r\n")},
    };
    w->changecase->trigger();
    for (const Row& r : rows) {
        const std::string name = r.option->objectName().toStdString();
        current().setText(text);
        w->workspace().setPageSaved(0, true);  // as after a save
        // A new spy per row, created once the text is reset, keeps each count to the conversion
        // alone.
        QSignalSpy changes(&current(), &TextBox::Change);
        r.option->click();
        w->cmdok->click();
        EXPECT_EQ(current().Text().toStdString(), r.result.toStdString()) << name;
        EXPECT_EQ(changes.count(), 1) << name;
        EXPECT_FALSE(state().pages[0].pageSaved) << name;  // changed text counts as unsaved
        EXPECT_TRUE(w->framechangecase->Visible()) << name;
        // One Undo has to bring back the whole text; a conversion written in two edits would stop
        // halfway and fail the next check.
        current().Undo();
        EXPECT_EQ(current().Text().toStdString(), text.toStdString()) << name;
    }
    EXPECT_TRUE(msg.shown.empty());
}

// The text is already what Upper Case would give, so OK must skip the write: no change signal, and
// the page keeps its saved state. The buttons work without opening the panel, since click() does
// not need a visible button.
TEST_F(ChangeCaseTest, UnchangedResultWritesNothing) {
    current().setText(QStringLiteral("ALREADY UPPER 123"));
    w->workspace().setPageSaved(0, true);
    QSignalSpy changes(&current(), &TextBox::Change);
    w->opup->click();
    w->cmdok->click();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(state().pages[0].pageSaved);
}

TEST_F(ChangeCaseTest, EmptyPageStaysEmptyUnderEveryOption) {
    for (QRadioButton* o : {w->opup, w->oplp, w->opsc, w->optc}) {
        QSignalSpy changes(&current(), &TextBox::Change);
        o->click();
        w->cmdok->click();
        EXPECT_TRUE(current().Text().isEmpty()) << o->objectName().toStdString();
        EXPECT_EQ(changes.count(), 0);
        // Nothing in this test sets the saved flag, so it also relies on a fresh page counting as
        // saved.
        EXPECT_TRUE(state().pages[0].pageSaved);
    }
}

TEST_F(ChangeCaseTest, OnlyTheCurrentPageIsConverted) {
    page(0).setText(QStringLiteral("first page"));
    w->newtab1->trigger();
    // Stops here if the new tab did not become current, because OK would then convert page 0 and
    // the checks below would mislead.
    ASSERT_EQ(state().currentPage, 1);
    page(1).setText(QStringLiteral("second page"));
    w->opsc->click();
    w->cmdok->click();
    EXPECT_EQ(page(1).Text(), QStringLiteral("Second page\r\n"));
    EXPECT_EQ(page(0).Text(), QStringLiteral("first page"));
}

// Typed lines end in CR LF, so applying Sentence Case twice adds one CR LF each time.
TEST_F(ChangeCaseTest, TypedTextGainsOneLineBreakPerApplication) {
    typeText(QStringLiteral("abc\ndef"));
    ASSERT_EQ(current().Text(), QStringLiteral("abc\r\ndef"));
    w->opsc->click();
    w->cmdok->click();
    // The option stays checked after OK, so a second click applies it again. The text then ends in
    // CR LF, which makes an empty last line, and that line gets a CR LF of its own.
    w->cmdok->click();
    EXPECT_EQ(current().Text(), QStringLiteral("Abc\r\nDef\r\n\r\n"));
}

// An error while converting is reported with its description and no title of its own.
TEST_F(ChangeCaseTest, ErrorIsShownWithoutTitle) {
    current().setText(QStringLiteral("abc"));
    w->opup->click();
    w->workspace().setCurrentPage(42);  // no such page: reading it fails
    // The answer is queued before the click because the message appears while OK is being handled.
    msg.expect(vbOK);
    w->cmdok->click();
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_FALSE(msg.shown[0].prompt.isEmpty());
    EXPECT_EQ(msg.shown[0].buttons, vbOKOnly);
    EXPECT_EQ(msg.shown[0].title, applicationTitle());
    // Page 0 is made current again so the window is not left on a page that does not exist; its
    // text shows the failed conversion wrote nothing.
    w->workspace().setCurrentPage(0);
    EXPECT_EQ(page(0).Text(), QStringLiteral("abc"));
}
