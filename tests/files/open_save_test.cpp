// Open, Save, Save As, Page Setup and Print on the real window with real files.
#include "support/harness.h"
#include "support/files.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/qtservices.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPrinter>
#include <QDir>

namespace {

// Expected prompt in both tests that open a file at the page limit. They reach it with nine
// newtab1_Click calls on top of the page the window starts with.
const QString tooMany = QStringLiteral("You can't add more than 10 page in a single window.");

}  // namespace

// Scripted user answers drive the real window. A test queues what the dialogs and message boxes
// will answer, calls a click handler, and then checks page state, captions and the bytes on disk.
// The answers must be queued before the click, because the handler asks for them while it runs,
// and in the order it asks: dialog, replace question, then the dialog again after No.
class FilesTest : public WindowTest {
protected:
    // The handler asks for the file inside the click, so the answer goes in first. A test that
    // also expects a message box from the open has to queue it before calling this.
    void open(const QString& path) {
        dialogs.expectFile("open", path);
        w->Open1_Click();
    }
    // The print dialog chooses a PDF file as the printer; `confirm` false: then Cancel.
    void expectPrintTo(const QString& pdf, bool confirm = true) {
        // The lambda runs later, inside Print1_Click, when this function has already returned, so
        // it captures both arguments by value. The PDF target is set even when confirm is false,
        // so a print that ignored Cancel would leave a file the test can find.
        dialogs.expect("printer", [pdf, confirm](CommonDialog& cdl) {
            qtSurface(cdl).printer().setOutputFormat(QPrinter::PdfFormat);
            qtSurface(cdl).printer().setOutputFileName(pdf);
            return confirm;
        });
    }
    // Besides testing Cancel, this puts the window in a state other tests need: openedFromFile and
    // CancelError are left true and Undo is disabled. The Save tests call it to reach the direct
    // write to a page's own file.
    void openCancelled() {
        dialogs.expectCancel("open");
        w->Open1_Click();
    }
    // The path appears as it was given in the dialog, not as the file to be written: typing
    // "notes" asks about "notes" even when notes.txt is what gets replaced.
    QString replaceQuestion(const QString& path) const {
        return path + QStringLiteral("\r\nDo you want to replace it");
    }
    // For a page with a file this is the full path plus "-Scrivlet", whereas caption() is the
    // short tab name: notes.txt in a folder gives the whole path here and "notes" there.
    QString title() const { return w->windowTitle(); }
    QString caption() const { return w->SSTabnew->Caption(); }
    // Expects the replace question with the given answer and checks how it was asked.
    void answerReplace(const QString& path, int answer) { msg.expect(answer, replaceQuestion(path)); }
    // Looks at the last box shown, so call it straight after the replace question. The ASSERT
    // guards back() on an empty list; it leaves this helper but does not stop the calling test.
    void checkLastBoxWasWarning() const {
        ASSERT_FALSE(msg.shown.empty());
        EXPECT_EQ(msg.shown.back().title, QStringLiteral("Warning"));
        EXPECT_EQ(msg.shown.back().buttons, vbYesNo + vbQuestion);
    }
};

// ---- Open ----

TEST_F(FilesTest, OpenAddsAPageNamedAfterTheFile) {
    // Pages count from 0. The starting page and these two take 0 to 2, so the opened file must
    // land on page 3.
    w->newtab1_Click();
    w->newtab1_Click();
    const QString p = makeFile(QStringLiteral("notes.txt"), "first line\nsecond\n");
    open(p);
    EXPECT_EQ(state().currentPage, 3);
    EXPECT_EQ(state().addedPages, 3);
    EXPECT_EQ(caption(), QStringLiteral("notes"));
    EXPECT_EQ(title(), p + QStringLiteral("-Scrivlet"));
    // The text box holds CR LF whatever the file uses, so LF in the file comes back here as CR LF.
    EXPECT_EQ(current().Text(), QStringLiteral("first line\r\nsecond\r\n"));
    EXPECT_TRUE(state().pages[3].pageSaved);
    // The flag is false after a successful open and true after a cancelled one, which is the
    // reverse of what its name suggests.
    EXPECT_FALSE(state().openedFromFile);
    EXPECT_TRUE(w->Undo1->isEnabled());
    EXPECT_TRUE(w->Find1->isEnabled());
    w->cmdcancel_Click(3);  // saved: closes without a question
    EXPECT_FALSE(w->SSTabnew->TabVisible(3));
}

TEST_F(FilesTest, CancelledOpenAddsNothingAndOnlyDisablesUndo) {
    // Typing enables Undo first, so finding it disabled later shows that the cancelled open did
    // it.
    typeText(QStringLiteral("x"));
    ASSERT_TRUE(w->Undo1->isEnabled());
    openCancelled();
    EXPECT_EQ(w->SSTabnew->Tabs(), 1);
    EXPECT_EQ(title(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_FALSE(w->Undo1->isEnabled());
    EXPECT_TRUE(state().openedFromFile);
    EXPECT_EQ(current().Text(), QStringLiteral("x"));
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(FilesTest, OpenWithTenPagesOpenLeavesTheCurrentPageAlone) {
    // With the starting page this makes ten, indexes 0 to 9, so the last one is current when the
    // open is refused.
    for (int i = 0; i < 9; ++i) w->newtab1_Click();
    typeText(QStringLiteral("unsaved work"));
    const QString p = makeFile(QStringLiteral("other.txt"), "file text");
    msg.expect(vbOK, tooMany);
    open(p);
    EXPECT_EQ(state().currentPage, 9);
    EXPECT_EQ(current().Text(), QStringLiteral("unsaved work"));
    EXPECT_EQ(caption(), QStringLiteral("Untitled"));
    EXPECT_EQ(title(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_FALSE(state().pages[9].pageSaved);
    EXPECT_EQ(msg.shown.size(), 1u);
}

TEST_F(FilesTest, OpenWithTenPagesOpenSaysSoRightAfterTheDialogAndReadsNothing) {
    // Whatever the file, as New Tab says it: not after a read with its progress window,
    // nor a message about a file that would not have opened anyway.
    for (int i = 0; i < 9; ++i) w->newtab1_Click();
    // The inner block closes the file before the window is asked to open it. Resizing sets the
    // length without writing data, and the cast is needed because shifting a plain int by 42 is
    // undefined.
    const QString sparse = tempPath(QStringLiteral("larger than memory.log"));
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 42));  // 4 TB, taking no room on the disk
    }
    // Four paths that would behave very differently if they were read: the first is 15 bytes times
    // 350000, or 5,250,000 bytes, and the others are missing, a folder, or too big to load. The
    // limit message must be the same for them all.
    const std::pair<const char*, QString> files[] = {
        {"a file of 5 MB", makeFile(QStringLiteral("five.txt"), QByteArray("line of a file\n").repeated(350000))},
        {"a missing file", tempPath(QStringLiteral("missing.txt"))},
        {"a folder", dir.path()},
        {"a file larger than memory", sparse},
    };
    for (const auto& [what, path] : files) {
        SCOPED_TRACE(what);
        // A copy taken on each pass, so the comparison below is with the state just before this
        // open.
        const WorkspaceState before = state();
        msg.shown.clear();
        msg.expect(vbOK, tooMany);
        open(path);
        EXPECT_TRUE(msg.allScriptUsed());
        EXPECT_EQ(msg.shown.size(), 1u);
        // The list is not cleared between passes, so it must stay empty for the whole loop.
        EXPECT_TRUE(progress.begun.empty()) << "read before the limit was checked";
        EXPECT_EQ(state().lastPageIndex, before.lastPageIndex);
        EXPECT_EQ(state().pageTitle, before.pageTitle);
    }
}

TEST_F(FilesTest, TheSameFileTwiceGivesTwoPages) {
    // The name without .txt has 13 characters. The tab shows the first nine and two dots,
    // "meeting-n..", and both pages get the same caption.
    const QString p = makeFile(QStringLiteral("meeting-notes.txt"), "agenda");
    open(p);
    open(p);
    EXPECT_EQ(w->SSTabnew->TabCaption(1), QStringLiteral("meeting-n.."));
    EXPECT_EQ(w->SSTabnew->TabCaption(2), QStringLiteral("meeting-n.."));
    EXPECT_EQ(page(1).Text(), QStringLiteral("agenda"));
    EXPECT_EQ(page(2).Text(), QStringLiteral("agenda"));
}

TEST_F(FilesTest, AnEmptyFileLeavesUndoDisabled) {
    // Undo is on before the open, so the check below proves that loading empty text turns it off.
    // A file with text leaves it on, as the first test shows.
    typeText(QStringLiteral("x"));
    open(makeFile(QStringLiteral("empty.txt"), QByteArray()));
    EXPECT_EQ(state().currentPage, 1);
    EXPECT_TRUE(current().Text().isEmpty());
    EXPECT_FALSE(w->Undo1->isEnabled());
    EXPECT_TRUE(state().pages[1].pageSaved);
}

TEST_F(FilesTest, OpenWhileNoPageIsOpenBringsThePageCommandsBack) {
    // The untouched page closes without a question. It was the last one open, so pagesOpen turns
    // false.
    w->cmdcancel_Click(0);
    ASSERT_FALSE(state().pagesOpen);
    open(makeFile(QStringLiteral("a.txt"), "text"));
    EXPECT_TRUE(state().pagesOpen);
    // The page opened into an empty window takes the place of the starting page and is not counted
    // as added.
    EXPECT_EQ(state().addedPages, 0);
    for (QAction* a : {w->Save1, w->Saveas1, w->Print1, w->PageSetup1, w->Paste1}) EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(current().Text(), QStringLiteral("text"));
}

TEST_F(FilesTest, HiddenFilesOpenLikeAnyOther) {
    // The leading dot must not be taken for the start of an extension, which would leave the tab
    // with an empty caption.
    const QString p = makeFile(QStringLiteral(".profile"), "export A=1\n");
    open(p);
    EXPECT_EQ(caption(), QStringLiteral(".profile"));
    EXPECT_EQ(current().Text(), QStringLiteral("export A=1\r\n"));
}

// A file that cannot be read: see the table in disk_faults_test.cpp.

// ---- Save and Save As ----

TEST_F(FilesTest, SaveOnANewPageWritesTheChosenFile) {
    typeText(QStringLiteral("hello\nworld"));
    const QString p = tempPath(QStringLiteral("a.txt"));
    dialogs.expectFile("save", p);
    w->Save1_Click();
    EXPECT_EQ(readBytes(p), QByteArray("hello\nworld"));  // a new page saves UTF-8 with LF here
    EXPECT_EQ(caption(), QStringLiteral("a"));
    EXPECT_EQ(title(), p + QStringLiteral("-Scrivlet"));
    EXPECT_TRUE(state().pages[0].pageSaved);
    // One dialog and no message box: the chosen file does not exist yet, so there is nothing to
    // replace.
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{"save"});
    w->cmdcancel_Click(0);  // no question
    EXPECT_FALSE(state().pagesOpen);
}

TEST_F(FilesTest, ReplaceQuestionYesReplacesTheFile) {
    // The old content is longer than the new on purpose: a write that did not truncate the file
    // would leave its tail behind and fail the byte check.
    const QString p = makeFile(QStringLiteral("b.txt"), "old content that is longer");
    typeText(QStringLiteral("new"));
    dialogs.expectFile("save", p);
    answerReplace(p, vbYes);
    w->Saveas1_Click();
    checkLastBoxWasWarning();
    // The answer is kept as text, and vbYes is 6.
    EXPECT_EQ(state().answer, QStringLiteral("6"));
    EXPECT_EQ(readBytes(p), QByteArray("new"));
    EXPECT_EQ(caption(), QStringLiteral("b"));
    EXPECT_TRUE(state().pages[0].pageSaved);
}

TEST_F(FilesTest, ReplaceQuestionNoAsksAgainAndCancelLeavesEverything) {
    // The closing question is answered with Cancel, so the first pass leaves its page open and the
    // second works on another new page. makeFile puts "old" back in b.txt for each pass.
    for (bool isSave : {true, false}) {
        SCOPED_TRACE(isSave ? "Save" : "Save As");
        const QString p = makeFile(QStringLiteral("b.txt"), "old");
        w->newtab1_Click();
        typeText(QStringLiteral("changed"));
        const QString oldTitle = title();
        dialogs.expectFile("save", p);
        answerReplace(p, vbNo);
        // No returns to the save dialog, so a second dialog answer is needed. Cancel there is what
        // ends the command.
        dialogs.expectCancel("save");
        if (isSave)
            w->Save1_Click();
        else
            w->Saveas1_Click();
        EXPECT_EQ(readBytes(p), QByteArray("old"));
        EXPECT_EQ(caption(), QStringLiteral("Untitled"));
        EXPECT_EQ(title(), oldTitle);
        EXPECT_EQ(state().pageTitle, QStringLiteral("Untitled"));
        EXPECT_FALSE(state().pages[size_t(state().currentPage)].pageSaved);
        // The close question names the page as it is still named.
        msg.expect(vbCancel,
                   QStringLiteral("The text in the Untitled has changed.\r\nDo you want to save the changes?"));
        w->cmdcancel_Click(state().currentPage);
    }
}

TEST_F(FilesTest, ReplaceQuestionNoThenAnotherName) {
    const QString b = makeFile(QStringLiteral("b.txt"), "old");
    const QString c = tempPath(QStringLiteral("c.txt"));
    typeText(QStringLiteral("text"));
    dialogs.expectFile("save", b);
    answerReplace(b, vbNo);
    // The second choice does not exist on disk, so no second replace question is queued.
    dialogs.expectFile("save", c);
    w->Save1_Click();
    EXPECT_EQ(readBytes(b), QByteArray("old"));
    EXPECT_EQ(readBytes(c), QByteArray("text"));
    EXPECT_EQ(caption(), QStringLiteral("c"));
    EXPECT_EQ(title(), c + QStringLiteral("-Scrivlet"));
}

// With "notes" typed, the file written is notes.txt. The existence check has to use that name, or
// the old file would be overwritten without a question. The title keeps the path as typed, and no
// file with the bare name appears.
TEST_F(FilesTest, TypedNameWithoutTxtAsksAboutTheFileThatWouldBeWritten) {
    const QString written = makeFile(QStringLiteral("notes.txt"), "old");
    const QString typed = tempPath(QStringLiteral("notes"));
    typeText(QStringLiteral("new"));
    dialogs.expectFile("save", typed);
    answerReplace(typed, vbYes);
    w->Save1_Click();
    EXPECT_EQ(readBytes(written), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(typed));
    EXPECT_EQ(title(), typed + QStringLiteral("-Scrivlet"));
    EXPECT_EQ(caption(), QStringLiteral("notes"));
}

TEST_F(FilesTest, CancelledSaveMakesASavedPageCountAsChanged) {
    typeText(QStringLiteral("text"));
    dialogs.expectFile("save", tempPath(QStringLiteral("a.txt")));
    w->Save1_Click();
    ASSERT_TRUE(state().pages[0].pageSaved);
    dialogs.expectCancel("save");
    w->Save1_Click();
    // Cancelling Save clears the saved mark although the text has not changed since the last save,
    // so closing asks again.
    EXPECT_FALSE(state().pages[0].pageSaved);
    EXPECT_EQ(caption(), QStringLiteral("a"));
    msg.expect(vbCancel);
    w->cmdcancel_Click(0);
    EXPECT_TRUE(w->SSTabnew->TabVisible(0));

    // Save As cancelled changes nothing.
    dialogs.expectFile("save", tempPath(QStringLiteral("a.txt")));
    // a.txt exists from the first save, so this time the replace question comes up and needs an
    // answer.
    msg.expect(vbYes);
    w->Save1_Click();
    ASSERT_TRUE(state().pages[0].pageSaved);
    dialogs.expectCancel("save");
    w->Saveas1_Click();
    EXPECT_TRUE(state().pages[0].pageSaved);
}

TEST_F(FilesTest, SaveWritesStraightBackToThePagesOwnFile) {
    const QString p = makeFile(QStringLiteral("own.txt"), "line one\nline two\n");
    open(p);
    // An opened file starts with the caret at the front, so it is moved to the end before typing.
    current().setSelStart(current().TextLength());
    typeText(QStringLiteral("added\n"));
    openCancelled();   // leaves openedFromFile set, the dialog still naming own.txt
    w->Save1_Click();  // no dialog, no question
    EXPECT_EQ(readBytes(p), QByteArray("line one\nline two\nadded\n"));
    EXPECT_TRUE(state().pages[1].pageSaved);
    EXPECT_EQ(caption(), QStringLiteral("own"));
    EXPECT_TRUE(dialogs.script.empty());

    // Save As in the same state still asks where.
    dialogs.expectCancel("save");
    // The direct write belongs to Save alone. Save As must show the dialog even with the same flag
    // and file name in place.
    w->Saveas1_Click();
    EXPECT_EQ(dialogs.shown.back(), "save");
}

TEST_F(FilesTest, SaveNeverWritesDirectlyToAnotherPagesFile) {
    const QString a = makeFile(QStringLiteral("a.txt"), "A");
    const QString b = makeFile(QStringLiteral("b.txt"), "B");
    open(a);
    open(b);
    w->SSTabnew->setTab(1);  // page of a.txt; the dialog last named b.txt
    ASSERT_EQ(state().currentPage, 1);
    typeText(QStringLiteral("edit "));
    openCancelled();
    // The flag is set, but the dialog's last name is b.txt and this page belongs to a.txt. Save
    // must fall back to asking, or the text of one page would land in the other's file.
    dialogs.expectCancel("save");
    w->Save1_Click();
    EXPECT_EQ(readBytes(b), QByteArray("B"));
    EXPECT_EQ(readBytes(a), QByteArray("A"));
    EXPECT_FALSE(state().pages[1].pageSaved);
}

TEST_F(FilesTest, NoToTheReplaceQuestionNeverLeadsToADirectWrite) {
    const QString a = makeFile(QStringLiteral("a.txt"), "A");
    const QString b = makeFile(QStringLiteral("b.txt"), "B");
    open(a);
    open(b);
    w->SSTabnew->setTab(1);
    typeText(QStringLiteral("edit "));
    // Sets the flag for a direct write. Once a.txt is picked below, the dialog also names the
    // page's own file, which is the state in which Save writes without asking. After No it must go
    // back to the dialog instead.
    openCancelled();
    // The user picks the page's own file, declines to replace it, then cancels.
    dialogs.expectFile("save", a);
    answerReplace(a, vbNo);
    dialogs.expectCancel("save");
    w->Save1_Click();
    EXPECT_EQ(readBytes(a), QByteArray("A"));
}

TEST_F(FilesTest, AFailedSaveIsReportedAndThePageKeepsItsNameAndChanges) {
    const QString own = makeFile(QStringLiteral("own.txt"), "original");
    open(own);
    typeText(QStringLiteral("edit "));
    // The parent folder does not exist, so the file cannot be created. It is not there to be
    // replaced either, so the failure message is the one box expected.
    const QString bad = tempPath(QStringLiteral("no-such-folder/x.txt"));
    dialogs.expectFile("save", bad);
    msg.expect(vbOK);
    w->Save1_Click();
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_TRUE(msg.shown[0].prompt.contains(bad)) << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(msg.shown[0].title, applicationTitle());
    EXPECT_EQ(caption(), QStringLiteral("own"));
    EXPECT_EQ(title(), own + QStringLiteral("-Scrivlet"));
    EXPECT_EQ(state().pageTitle, own);
    EXPECT_FALSE(state().pages[1].pageSaved);
    EXPECT_EQ(readBytes(own), QByteArray("original"));

    // Closing still asks; Yes with a save that fails again keeps the page open.
    msg.expect(vbYes);
    dialogs.expectFile("save", bad);
    msg.expect(vbOK);
    w->cmdcancel_Click(1);
    EXPECT_TRUE(w->SSTabnew->TabVisible(1));
    EXPECT_EQ(state().currentPage, 1);
    EXPECT_EQ(current().Text(), QStringLiteral("edit original"));
}

TEST_F(FilesTest, AFailedDirectWriteIsReported) {
    // The folder must exist before makeFile can put a file in it.
    QDir(dir.path()).mkdir(QStringLiteral("d"));
    const QString p = makeFile(QStringLiteral("d/own.txt"), "original");
    open(p);
    typeText(QStringLiteral("edit "));
    // Makes the next Save write straight to the page's own file, which is why no dialog answer is
    // queued below.
    openCancelled();
    // The file's place is taken by a folder: the write cannot happen.
    QFile::remove(p);
    QDir(dir.path()).mkdir(QStringLiteral("d/own.txt"));
    msg.expect(vbOK);
    w->Save1_Click();
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_TRUE(msg.shown[0].prompt.contains(p));
    EXPECT_FALSE(state().pages[1].pageSaved);
}

// Each file must survive a load into a CR LF text box and a save with its own line breaks,
// encoding and byte order mark restored. The entries containing zero bytes give their length,
// because QByteArray would otherwise stop at the first zero. Eight files and the starting page
// make nine pages, so only one more case fits under the limit of ten.
TEST_F(FilesTest, OpenedFilesSaveBackByteForByte) {
    const std::pair<const char*, QByteArray> files[] = {
        {"lf.txt", QByteArray("one\ntwo\n")},
        {"cr.txt", QByteArray("one\rtwo\r")},
        {"crlf.txt", QByteArray("one\r\ntwo")},
        {"mixed.txt", QByteArray("a\r\nb\nc\rd")},
        {"latin.txt", QByteArray("caf\xE9\n\x80\x81\x9D")},
        {"utf16.txt", QByteArray("\xFF\xFEh\0\n\0i\0", 8)},
        {"bom.txt", QByteArray("\xEF\xBB\xBFmark\n")},
        {"nul.txt", QByteArray("a\0b\n", 4)},
    };
    for (const auto& [name, bytes] : files) {
        const QString p = makeFile(QString::fromLatin1(name), bytes);
        open(p);
        dialogs.expectFile("save", p);
        msg.expect(vbYes);
        w->Saveas1_Click();
        // Compared as hex so that a failure shows control bytes and line breaks readably.
        EXPECT_EQ(readBytes(p).toHex(' ').toStdString(), bytes.toHex(' ').toStdString()) << name;
    }
}

// Typed line breaks must take the file's own style: "new\n" added to "x\r" is saved as "x\rnew\r".
// In the Latin file, é must stay the single byte E9 after the edit.
TEST_F(FilesTest, EditedFilesKeepTheirLineBreaksAndEncoding) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"lf.txt", "x\n", "x\nnew\n"},
        {"cr.txt", "x\r", "x\rnew\r"},
        {"latin.txt", "caf\xE9\n", "caf\xE9\nnew\n"},
    };
    for (const Case& c : cases) {
        const QString p = makeFile(QString::fromLatin1(c.name), c.before);
        open(p);
        current().setSelStart(current().TextLength());
        typeText(QStringLiteral("new\n"));
        dialogs.expectFile("save", p);
        msg.expect(vbYes);
        w->Save1_Click();
        EXPECT_EQ(readBytes(p).toHex(' ').toStdString(), c.after.toHex(' ').toStdString()) << c.name;
    }
}

TEST_F(FilesTest, TextTheFilesEncodingCannotHoldIsSavedAsUtf8) {
    const QString p = makeFile(QStringLiteral("latin.txt"), "caf\xE9\n");
    open(p);
    current().setSelStart(current().TextLength());
    current().setSelText(QString::fromUtf8("\xE4\xB8\xAD"));  // 中
    dialogs.expectFile("save", p);
    msg.expect(vbYes);
    w->Save1_Click();
    // The whole file changes encoding, not just the new character: é grows from E9 to C3 A9. The
    // LF line break stays as it was.
    EXPECT_EQ(readBytes(p), QByteArray("caf\xC3\xA9\n\xE4\xB8\xAD"));
}

// ---- Page Setup and Print ----

TEST_F(FilesTest, PageSetupAsksAndNoFocusesThePage) {
    const QString question = QStringLiteral(
        "Before you can perform printer-related tasks such as page setup and printing a document, you need to "
        "install a printer.\r\n Do you want to install a printer now?");
    for (int answer : {vbYes, vbNo}) {
        // Takes the focus off the page first, so finding it there after No shows that the handler
        // moved it. After Yes it must not be on the page.
        w->menuBar()->setFocus();
        msg.expect(answer, question);
        w->PageSetup1_Click();
        EXPECT_EQ(msg.shown.back().title, QStringLiteral("Scrivlet"));
        EXPECT_EQ(msg.shown.back().buttons, vbYesNo + vbQuestion);
        EXPECT_EQ(state().answer, QString::number(answer));
        if (answer == vbNo)
            EXPECT_EQ(QApplication::focusWidget(), &current());
        else
            EXPECT_NE(QApplication::focusWidget(), &current());
    }
}

TEST_F(FilesTest, PrintSendsThePageToThePrinterChosen) {
    typeText(QStringLiteral("Printed words\nsecond line"));
    const QString pdf = tempPath(QStringLiteral("out.pdf"));
    expectPrintTo(pdf);
    w->Print1_Click();
    const QByteArray out = readBytes(pdf);
    EXPECT_TRUE(out.startsWith("%PDF")) << out.left(20).toStdString();
    // A font is embedded only when text was drawn.
    EXPECT_TRUE(out.contains("/FontFile"));
    // Reading the text back checks that the words and the line break reached the paper, which the
    // font check alone cannot show.
    const QString paper = pdfText(pdf);
    EXPECT_TRUE(paper.contains(QStringLiteral("Printed words\nsecond line"))) << paper.toStdString();
    EXPECT_TRUE(msg.shown.empty());
    // Printing is not saving: the typed text still counts as changed.
    EXPECT_FALSE(state().pages[0].pageSaved);
    EXPECT_EQ(current().Text(), QStringLiteral("Printed words\r\nsecond line"));
}

TEST_F(FilesTest, CancelInThePrintProgressLeavesNoFileAndNoMessage) {
    // 42 characters times 4000 is 168,000, a print job long enough to be cancelled while it runs.
    current().setText(QStringLiteral("a line of about forty characters of text\r\n").repeated(4000));
    const QString pdf = tempPath(QStringLiteral("out.pdf"));
    expectPrintTo(pdf);
    // Taken before the print and compared as a difference, so cancels counted earlier do not
    // matter.
    const int cancels = progress.cancels;
    progress.cancelAt(1);
    w->Print1_Click();
    EXPECT_EQ(progress.cancels, cancels + 1);
    EXPECT_EQ(progress.begun.back(), QStringLiteral("Printing..."));
    // A cancelled job must not leave a partly written PDF behind.
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(FilesTest, APrinterThatCannotStartIsReported) {
    typeText(QStringLiteral("text"));
    // The PDF's folder is missing, so the printer has nowhere to write and the job cannot begin.
    const QString pdf = tempPath(QStringLiteral("no such folder/out.pdf"));
    expectPrintTo(pdf);
    msg.expect(vbOK, QStringLiteral("The page could not be printed."));
    w->Print1_Click();
    EXPECT_TRUE(msg.allScriptUsed());
    EXPECT_EQ(msg.shown.back().title, applicationTitle());
    EXPECT_EQ(current().Text(), QStringLiteral("text"));
}

TEST_F(FilesTest, CancelledPrintPrintsNothing) {
    typeText(QStringLiteral("text"));
    const QString pdf = tempPath(QStringLiteral("out.pdf"));
    // Before and after a command that sets CancelError.
    expectPrintTo(pdf, false);  // PDF chosen, then Cancel
    w->Print1_Click();
    openCancelled();
    // Confirms the state the second half depends on; without it the second print would only repeat
    // the first.
    ASSERT_TRUE(w->cdl->CancelError);
    expectPrintTo(pdf, false);  // PDF chosen, then Cancel
    w->Print1_Click();
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(msg.shown.empty());
    // A cancelled print must leave the flag as it found it.
    EXPECT_TRUE(w->cdl->CancelError);
}
