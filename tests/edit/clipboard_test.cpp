// Cut, Copy, Paste, Delete, Select All and the mouse-selection rule, on the real
// clipboard and with real key and mouse events.
#include "support/harness.h"
#include "support/page_notation.h"
#include "support/held_clipboard.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// Each test writes a page, runs a command through a window handler, a key, the mouse or the
// context menu, and then compares page, clipboard and saved flag. The clipboard is shared by the
// whole process, so every fixture builds on one set-up that puts a known marker on it. The enabled
// state of the Cut, Copy, Paste and Delete actions decides who serves a key: the window's handler
// while the action is on, the page itself while it is off. Counting an action's triggered signals
// tells the two routes apart when their results are equal.
QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

// Cut stands for all three: its state is returned, and the other two are compared with it. If they
// differ, the running test fails here even when the returned value is the one the caller wanted.
bool cutCopyDeleteEnabled(const frmmain& w) {
    const bool c = w.Cut1->isEnabled();
    EXPECT_EQ(w.Copy1->isEnabled(), c);
    EXPECT_EQ(w.Delete1->isEnabled(), c);
    return c;
}
}  // namespace

class ClipboardTest : public WindowTest {
protected:
    // The base set-up runs first because the lines after it use w and the current page. The marker
    // text lets a test see that a command left the clipboard alone. The window is activated before
    // the page takes the focus, since Qt reports a focus widget only for an active window.
    void SetUp() override {
        WindowTest::SetUp();
        clipboard().setText(QStringLiteral("<before>"));
        w->activateWindow();
        current().setFocus();
    }
};

TEST_F(ClipboardTest, CopyPutsTheSelectionOnTheClipboardAndLeavesThePage) {
    const struct {
        const char* page;  // see support/page_notation.h
        const char* clip;
    } cases[] = {
        {"hello [world]|", "world"},       {"hel|lo world", ""},  // nothing selected: the empty text
        {"[a\r\nb]|", "a\r\nb"},           {"|", ""},
        {"x[\U0001F600]|y", "\U0001F600"},
    };
    // The cases share one clipboard, so their order tells something: the second row expects the
    // empty text just after the first left "world" there. A Copy that did nothing without a
    // selection would fail on it.
    for (const auto& c : cases) {
        writePage(current(), QString::fromUtf8(c.page));
        // Set after the page is written, so that the flag checked below shows the effect of the
        // command alone. The other tests that look at the flag keep this order too.
        w->workspace().setPageSaved(0, true);
        w->Copy1_Click();
        EXPECT_EQ(clipboard().text(), QString::fromUtf8(c.clip)) << c.page;
        // The notation carries the selection and the caret as well as the text, so this also fails
        // if Copy drops the selection or moves the caret.
        EXPECT_EQ(readPage(current()), QString::fromUtf8(c.page));
        EXPECT_TRUE(state().pages[0].pageSaved);
    }
}

TEST_F(ClipboardTest, CutMovesTheSelectionToTheClipboard) {
    const struct {
        const char* page;
        const char* clip;
        const char* after;
        bool saved;
    } cases[] = {
        {"hello[ world]|", " world", "hello|", false},
        {"[hello world]|", "hello world", "|", true},  // an emptied page counts as saved
        {"he|llo", "", "he|llo", true},                // nothing selected: page untouched
    };
    for (const auto& c : cases) {
        writePage(current(), QString::fromUtf8(c.page));
        w->workspace().setPageSaved(0, true);
        // With nothing selected, Cut still writes to the clipboard: the last row expects the empty
        // text there although the page keeps "he|llo" and stays saved.
        w->Cut1_Click();
        EXPECT_EQ(clipboard().text(), QString::fromUtf8(c.clip)) << c.page;
        EXPECT_EQ(readPage(current()), QString::fromUtf8(c.after)) << c.page;
        EXPECT_EQ(bool(state().pages[0].pageSaved), c.saved) << c.page;
    }
}

TEST_F(ClipboardTest, PasteReplacesTheSelectionAndMarksThePageChanged) {
    const struct {
        const char* page;
        const char* clip;
        const char* after;
    } cases[] = {
        {"hello [world]|", "there", "hello there|"},
        {"a|b", "XY", "aXY|b"},
        {"hello[ world]|", "", "hello|"},  // empty clipboard text removes the selection
        {"|", "", "|"},                    // nothing changes, yet the page counts as changed
        {"|", "one\ntwo\rthree\r\nfour", "one\r\ntwo\r\nthree\r\nfour|"},
    };
    for (const auto& c : cases) {
        writePage(current(), QString::fromUtf8(c.page));
        w->workspace().setPageSaved(0, true);
        clipboard().setText(QString::fromUtf8(c.clip));
        w->Paste1_Click();
        // The caret ends after the inserted text: "a|b" with "XY" gives "aXY|b". In the last row a
        // lone LF, a lone CR and a CR LF each become exactly one CR LF, so a pair that is already
        // right must not be doubled.
        EXPECT_EQ(readPage(current()), QString::fromUtf8(c.after)) << c.clip;
        EXPECT_FALSE(state().pages[0].pageSaved) << c.clip;
    }
}

TEST_F(ClipboardTest, PasteOfAClipboardWithoutTextRemovesTheSelection) {
    writePage(current(), QStringLiteral("keep[ this]|"));
    w->workspace().setPageSaved(0, true);
    // No delete is needed: setMimeData hands the object over to the clipboard.
    auto* data = new QMimeData;
    // Only a private format is offered, so the clipboard holds data but no text. Paste must treat
    // that like an empty text and still take out " this".
    data->setData(QStringLiteral("application/x-scrivlet-test"), QByteArray("bytes"));
    clipboard().setMimeData(data);
    w->Paste1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("keep"));
    EXPECT_FALSE(state().pages[0].pageSaved);

    // The second half has a clipboard with no data at all and an empty page. Nothing can change in
    // the text, yet the page must count as changed, as it does when an empty text is pasted.
    clipboard().clear();
    writePage(current(), QStringLiteral("|"));
    w->workspace().setPageSaved(0, true);
    w->Paste1_Click();
    EXPECT_EQ(current().Text(), QString());
    EXPECT_FALSE(state().pages[0].pageSaved);
}

TEST_F(ClipboardTest, CutCopyPasteUseTheCurrentPageWhereverTheFocusIs) {
    writePage(current(), QStringLiteral("[page]| text"));
    focusFindBox();
    QTest::keyClicks(w->txttoFind, QStringLiteral("find"));
    // Both controls now have a selection, "find" in the box and "page" on the page, so the text
    // that reaches the clipboard shows which one Copy read.
    w->txttoFind->selectAll();
    w->Copy1_Click();
    EXPECT_EQ(clipboard().text(), QStringLiteral("page"));
    clipboard().setText(QStringLiteral("new"));
    w->Paste1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("new text"));
    EXPECT_EQ(w->txttoFind->text(), QStringLiteral("find"));
}

TEST_F(ClipboardTest, DeleteActsOnTheFocusedControl) {
    // The page, with and without a selection.
    writePage(current(), QStringLiteral("hello[ world]|"));
    // Delete goes by the focus, unlike Cut, Copy and Paste. Here the focus is still on the page,
    // where the set-up put it.
    w->Delete1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("hello"));
    EXPECT_FALSE(state().pages[0].pageSaved);
    writePage(current(), QStringLiteral("he|llo"));
    // Without a selection the command removes nothing, not even the character after the caret. The
    // text area's own Del key differs in this.
    w->Delete1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("hello"));

    // The Find box: its selection goes, the page stays as it is.
    writePage(current(), QStringLiteral("[page]|"));
    w->workspace().setPageSaved(0, true);
    focusFindBox();
    QTest::keyClicks(w->txttoFind, QStringLiteral("needle"));
    // Start 1 and length 3 select "eed" in "needle", which leaves "nle". The page has a selection
    // of its own at this moment, and its four units must still be selected afterwards.
    w->txttoFind->setSelection(1, 3);
    w->Delete1_Click();
    EXPECT_EQ(w->txttoFind->text(), QStringLiteral("nle"));
    EXPECT_EQ(current().Text(), QStringLiteral("page"));
    EXPECT_EQ(current().SelLength(), 4);
    EXPECT_TRUE(state().pages[0].pageSaved);

    // A button has no text to delete.
    w->cmdCancle->setFocus();
    // This has to stop the test: were the focus still in the Find box, Delete would find no
    // selection there and the checks below would pass without a button ever being tried.
    ASSERT_EQ(QApplication::focusWidget(), w->cmdCancle);
    w->Delete1_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("page"));
    EXPECT_EQ(w->txttoFind->text(), QStringLiteral("nle"));
}

TEST_F(ClipboardTest, SelectAllSelectsThePageAndEnablesCutCopyDelete) {
    for (const char* text : {"", "two\r\nlines", "\U0001F600"}) {
        // All three are switched off first so that the check after Select All sees them being
        // switched on. This holds for the empty page too, where there is nothing to select.
        w->Cut1->setEnabled(false);
        w->Copy1->setEnabled(false);
        w->Delete1->setEnabled(false);
        current().setText(QString::fromUtf8(text));
        current().setSelStart(0);
        focusFindBox();
        w->SelectAll1_Click();
        EXPECT_EQ(current().SelStart(), 0);
        EXPECT_EQ(current().SelText(), QString::fromUtf8(text));
        EXPECT_TRUE(cutCopyDeleteEnabled(*w)) << text;
        EXPECT_EQ(QApplication::focusWidget(), w->txttoFind) << "the focus stays where it was";
    }
}

// The whole text of the control it is given, counted in UTF-16 units; an empty control
// and no control at all change nothing anywhere.
TEST_F(ClipboardTest, AutoSelectTextSelectsASearchBoxOrThePage) {
    w->txtFind->setText(QStringLiteral("abc"));
    w->AutoSelectText(w->txtFind);
    EXPECT_EQ(w->txtFind->selectedText(), QStringLiteral("abc"));
    current().setText(QString::fromUtf8("two\r\nlines \U0001F600"));
    current().setSelStart(3);
    w->AutoSelectText(&current());
    EXPECT_EQ(current().SelStart(), 0);
    // Counted in UTF-16 units: "two" 3, CR LF 2, "lines" 5, the space 1 and the emoji 2, as it is
    // a surrogate pair, make 13.
    EXPECT_EQ(current().SelLength(), 13);
    w->txtreplaceWith->setText(QString());
    w->AutoSelectText(w->txtreplaceWith);
    EXPECT_FALSE(w->txtreplaceWith->hasSelectedText());

    // The page and the box get partial states, a bare caret at 2 and the single letter "b", so
    // that any selecting done for a null control would show in one of them.
    current().setSelStart(2);
    current().setSelLength(0);
    w->txtFind->setSelection(1, 1);
    w->AutoSelectText(nullptr);
    EXPECT_EQ(current().SelStart(), 2);
    EXPECT_EQ(current().SelLength(), 0);
    EXPECT_EQ(w->txtFind->selectedText(), QStringLiteral("b"));
    EXPECT_TRUE(msg.shown.empty());
}

// Mouse selection: the only way besides Select All to switch Cut, Copy and Delete on.
class MouseSelectionTest : public ClipboardTest {
protected:
    QWidget* vp() { return current().viewport(); }
    // Turns a text offset in UTF-16 units into a point for the mouse helpers, which use it in
    // viewport coordinates. The point lies 4 pixels below the y that pointOf gives.
    QPoint at(qint64 utf16) {
        const QPointF p = current().pointOf(utf16);
        return {int(p.x()), int(p.y()) + 4};
    }
    // The move between press and release carries the selection to the end point, and the release
    // is the moment at which the menu items are switched.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(vp(), Qt::LeftButton, {}, from);
        QTest::mouseMove(vp(), to);
        QTest::mouseRelease(vp(), Qt::LeftButton, {}, to);
    }
    void click(QPoint p) {
        QTest::mousePress(vp(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(vp(), Qt::LeftButton, {}, p);
    }
};

TEST_F(MouseSelectionTest, MouseSelectionEnablesKeyboardSelectionDoesNot) {
    current().setText(QStringLiteral("hello wide world"));
    current().setSelStart(0);
    QTest::keyClick(&current(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&current(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(current().SelText(), QStringLiteral("he"));
    EXPECT_FALSE(cutCopyDeleteEnabled(*w)) << "a keyboard selection switches nothing";

    // In "hello wide world" offset 6 is before the "w" and offset 10 is after the "e", so the drag
    // covers units 6 to 9.
    drag(at(6), at(10));
    EXPECT_EQ(current().SelText(), QStringLiteral("wide"));
    EXPECT_TRUE(cutCopyDeleteEnabled(*w));

    // The items are on from the drag, so this click has to switch them off again and not merely
    // leave them as they were.
    click(at(3));
    EXPECT_EQ(current().SelLength(), 0);
    EXPECT_FALSE(cutCopyDeleteEnabled(*w)) << "a click that leaves nothing selected";
}

TEST_F(MouseSelectionTest, ClickKeepsAKeyboardSelectionCounted) {
    // Shift+click extends the selection: a mouse-up with a selection enables.
    current().setText(QStringLiteral("hello world"));
    current().setSelStart(0);
    // The caret is at 0, so a Shift+press at 5 selects "hello" without any drag. The items must
    // come on at the release, whichever way the selection was made.
    QTest::mousePress(vp(), Qt::LeftButton, Qt::ShiftModifier, at(5));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::ShiftModifier, at(5));
    EXPECT_EQ(current().SelText(), QStringLiteral("hello"));
    EXPECT_TRUE(cutCopyDeleteEnabled(*w));
}

// The menu's shortcut wins while its item is enabled; else the key is the text area's.
class KeyTest : public ClipboardTest {};

TEST_F(KeyTest, EditKeysGoToTheMenuOnlyWhileItsItemIsEnabled) {
    struct Case {
        const char* name;
        // A pointer to member, so that a row can name its action before there is a window. It is
        // applied to the current test's window inside the loop.
        QAction* frmmain::*action;
        bool enabled;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* textAfter;
        const char* clipAfter;
    };
    // Page "abcdef" with "abc" selected by the keyboard; caret at 3.
    const Case cases[] = {
        {"Ctrl+C, Copy disabled: the text area copies", &frmmain::Copy1, false, Qt::Key_C, Qt::ControlModifier,
         "abcdef", "abc"},
        {"Ctrl+C, Copy enabled: Copy runs", &frmmain::Copy1, true, Qt::Key_C, Qt::ControlModifier, "abcdef", "abc"},
        {"Ctrl+X, Cut disabled: the text area cuts", &frmmain::Cut1, false, Qt::Key_X, Qt::ControlModifier, "def",
         "abc"},
        {"Ctrl+X, Cut enabled: Cut runs", &frmmain::Cut1, true, Qt::Key_X, Qt::ControlModifier, "def", "abc"},
        {"Ctrl+V, Paste enabled: Paste runs", &frmmain::Paste1, true, Qt::Key_V, Qt::ControlModifier, "<before>def",
         "<before>"},
        {"Del, Delete disabled: the text area deletes",
         &frmmain::Delete1,
         false,
         Qt::Key_Delete,
         {},
         "def",
         "<before>"},
        {"Del, Delete enabled: Delete runs", &frmmain::Delete1, true, Qt::Key_Delete, {}, "def", "<before>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave "abc" on the clipboard, while the Paste row needs the marker in order
        // to give "<before>def", and the Del rows need it to show that deleting copies nothing.
        clipboard().setText(QStringLiteral("<before>"));
        current().setText(QStringLiteral("abcdef"));
        current().setSelStart(0);
        for (int i = 0; i < 3; ++i) QTest::keyClick(&current(), Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_EQ(current().SelText(), QStringLiteral("abc"));
        QAction* a = (*w).*c.action;
        // Comes after the selection is made, so the row alone decides the state at the moment the
        // key is pressed.
        a->setEnabled(c.enabled);
        QSignalSpy ran(a, &QAction::triggered);
        QTest::keyClick(&current(), c.key, c.mods);
        // For Copy, Cut and Delete the text and clipboard come out the same by either route, so
        // only this count proves who handled the key.
        EXPECT_EQ(ran.count(), c.enabled ? 1 : 0);
        EXPECT_EQ(current().Text(), QString::fromUtf8(c.textAfter));
        EXPECT_EQ(clipboard().text(), QString::fromUtf8(c.clipAfter));
    }
}

TEST_F(KeyTest, DelWithDeleteEnabledAndNothingSelectedDeletesNothing) {
    current().setText(QStringLiteral("abc"));
    current().setSelStart(1);
    w->Delete1->setEnabled(true);
    // The enabled item takes the key, and its command does nothing without a selection. Once the
    // item is off, the same key at caret 1 reaches the text area and removes "b".
    QTest::keyClick(&current(), Qt::Key_Delete);
    EXPECT_EQ(current().Text(), QStringLiteral("abc"));

    w->Delete1->setEnabled(false);
    QTest::keyClick(&current(), Qt::Key_Delete);
    EXPECT_EQ(current().Text(), QStringLiteral("ac")) << "with Delete disabled Del is the text area's";
}

TEST_F(KeyTest, CtrlBackspaceAndCtrlDelAreThePagesWhateverTheDeleteItemIs) {
    // No menu item has these keys: Delete's Del is not Ctrl+Del.
    const struct {
        bool deleteEnabled;
        Qt::Key key;
        const char* after;
    } cases[] = {
        {false, Qt::Key_Backspace, "one three"},
        {true, Qt::Key_Backspace, "one three"},
        {false, Qt::Key_Delete, "one two "},
        {true, Qt::Key_Delete, "one two "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Delete enabled " << c.deleteEnabled << ", key " << c.key);
        current().setText(QStringLiteral("one two three"));
        // Offset 8 is just before "three". Ctrl+Backspace takes "two " on its left and gives "one
        // three", while Ctrl+Del takes "three" on its right and leaves "one two " with its space.
        current().setSelStart(8);
        w->Delete1->setEnabled(c.deleteEnabled);
        QSignalSpy ran(w->Delete1, &QAction::triggered);
        QTest::keyClick(&current(), c.key, Qt::ControlModifier);
        EXPECT_EQ(ran.count(), 0);
        EXPECT_EQ(current().Text(), QString::fromUtf8(c.after));
    }
}

TEST_F(KeyTest, CtrlAOnAPageRunsSelectAll) {
    current().setText(QStringLiteral("all of it"));
    QTest::keyClick(&current(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(current().SelText(), QStringLiteral("all of it"));
    // Selecting with the keyboard inside the text area leaves these items off, so finding them on
    // shows that the window's Select All ran.
    EXPECT_TRUE(cutCopyDeleteEnabled(*w));
}

// A key does what its command does whether the menu item that has it is enabled (the
// window's handler runs) or not (the page runs it): the same command, the same clipboard.
TEST_F(KeyTest, AKeyDoesWhatItsCommandDoesWithTheMenuItemOnOrOff) {
    struct Case {
        const char* name;
        QAction* frmmain::*action;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* before;
        const char* after;
        const char* clipAfter;
    };
    const Case cases[] = {
        {"Ctrl+C, nothing selected: the empty text", &frmmain::Copy1, Qt::Key_C, Qt::ControlModifier, "ab|c", "ab|c",
         ""},
        {"Ctrl+X, nothing selected: the page stays", &frmmain::Cut1, Qt::Key_X, Qt::ControlModifier, "ab|c", "ab|c", ""},
        {"Shift+Del cuts", &frmmain::Cut1, Qt::Key_Delete, Qt::ShiftModifier, "a[bc]|d", "a|d", "bc"},
        {"Ctrl+Ins copies", &frmmain::Copy1, Qt::Key_Insert, Qt::ControlModifier, "a[bc]|d", "a[bc]|d", "bc"},
        {"Shift+Ins pastes", &frmmain::Paste1, Qt::Key_Insert, Qt::ShiftModifier, "a[bc]|d", "a<before>|d",
         "<before>"},
        {"Ctrl+V pastes with CR LF", &frmmain::Paste1, Qt::Key_V, Qt::ControlModifier, "a|", "a<before>|", "<before>"},
    };
    for (const Case& c : cases) {
        // Each row runs by both routes against the same expected page and clipboard, so a change
        // to the window's handler or to the page's own command that makes them differ fails here.
        for (const bool enabled : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (enabled ? ", item enabled" : ", item disabled"));
            clipboard().setText(QStringLiteral("<before>"));
            writePage(current(), QString::fromUtf8(c.before));
            QAction* a = (*w).*c.action;
            a->setEnabled(enabled);
            QSignalSpy ran(a, &QAction::triggered);
            QTest::keyClick(&current(), c.key, c.mods);
            EXPECT_EQ(ran.count(), enabled ? 1 : 0);
            EXPECT_EQ(readPage(current()), QString::fromUtf8(c.after));
            EXPECT_EQ(clipboard().text(), QString::fromUtf8(c.clipAfter));
        }
    }
}

// A clipboard that takes nothing: the page is left as it was and the window says so.
TEST_F(ClipboardTest, AClipboardThatRefusesTheTextLeavesThePageAndIsReported) {
    HeldClipboard refusing;
    refusing.held = QStringLiteral("held");
    refusing.refuses = true;
    for (const edit::Command c : {edit::Command::Cut, edit::Command::Copy}) {
        writePage(current(), QStringLiteral("ab[cd]|ef"));
        w->workspace().setPageSaved(0, true);
        // The expected message is set up before the command, because the window reports the
        // refusal while the command is still running.
        msg.expect(vbOK, QStringLiteral("The clipboard did not take the text: nothing was cut or copied."));
        EXPECT_EQ(current().runCommand(c, refusing), edit::Outcome::Refused);
        EXPECT_TRUE(msg.allScriptUsed());
        // Cut may take the text out only once the clipboard has accepted it. Otherwise a refusal
        // would lose "cd" from both places.
        EXPECT_EQ(readPage(current()), QStringLiteral("ab[cd]|ef"));
        EXPECT_TRUE(state().pages[0].pageSaved);
        // The command was given the refusing clipboard, so the system one must still hold the
        // marker from the set-up.
        EXPECT_EQ(clipboard().text(), QStringLiteral("<before>"));
    }
}

// The page's right-click menu follows its keys: an item runs the window's command while that
// menu item is enabled, else the page's own, and is available whenever either can act.
TEST_F(KeyTest, TheRightClickMenuRunsWhatItsKeyRuns) {
    const struct {
        // Compared with the object name of the menu's action, not with the label on show.
        const char* item;
        QAction* frmmain::*action;
        bool enabled;
        const char* after;
        const char* clipAfter;
    } cases[] = {
        {"Copy", &frmmain::Copy1, false, "a[bc]|d", "bc"},
        {"Copy", &frmmain::Copy1, true, "a[bc]|d", "bc"},
        {"Cut", &frmmain::Cut1, false, "a|d", "bc"},
        {"Cut", &frmmain::Cut1, true, "a|d", "bc"},
        {"Delete", &frmmain::Delete1, false, "a|d", "<before>"},
        {"Paste", &frmmain::Paste1, false, "a<before>|d", "<before>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << (c.enabled ? ", menu item enabled" : ", menu item disabled"));
        clipboard().setText(QStringLiteral("<before>"));
        writePage(current(), QStringLiteral("a[bc]|d"));
        QAction* a = (*w).*c.action;
        a->setEnabled(c.enabled);
        QSignalSpy ran(a, &QAction::triggered);
        bool found = false;
        // Queued before the event is sent, because the menu runs its own event loop and sendEvent
        // does not return until it closes. Code placed after sendEvent would come too late to
        // choose an item.
        QTimer::singleShot(0, [&] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* item : m->actions())
                    if (item->objectName() == QLatin1String(c.item) && item->isEnabled()) {
                        // Set only for an item that is enabled, so an item that is there but
                        // greyed out fails the test like one that is missing.
                        found = true;
                        item->trigger();
                    }
                // Closes the menu even when no item matched. Left open, it would keep its loop
                // going and the test would hang instead of failing.
                m->close();
            }
        });
        const QPoint at(5, 5);
        // The event is sent alone, with no mouse press before it, so no click can clear the
        // selection "bc" that the commands act on.
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, current().viewport()->mapToGlobal(at));
        QApplication::sendEvent(current().viewport(), &ev);
        EXPECT_TRUE(found);
        EXPECT_EQ(ran.count(), c.enabled ? 1 : 0);
        EXPECT_EQ(readPage(current()), QString::fromUtf8(c.after));
        EXPECT_EQ(clipboard().text(), QString::fromUtf8(c.clipAfter));
    }
}
