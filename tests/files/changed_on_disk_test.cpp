// A file another program changed after the page read it is not replaced without asking.
#include "support/harness.h"
#include "support/files.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `since`: what the page last did with the file, "loaded" or "saved".
QString changedQuestion(const QString& path, const char* since = "loaded") {
    return path + QStringLiteral("\r\nThis file was changed by another program since it was %1 here. Do you want "
                                 "to replace it")
                      .arg(QLatin1String(since));
}

// How another program changes the page's file.
enum class Change { ReplacedByRename, RewrittenInPlaceBehindItsMtime };

}  // namespace

class ChangedOnDiskTest : public WindowTest {
protected:
    // Opens the file, types, and lets another program write a new file in its place.
    QString openAndChangeElsewhere(Change how = Change::ReplacedByRename) {
        const QString p = makeFile(QStringLiteral("shared.txt"), "opened\n");
        dialogs.expectFile("open", p);
        w->Open1_Click();
        typeText(QStringLiteral("mine "));
        if (how == Change::ReplacedByRename)
            replaceElsewhere(p, "another program's text\n");
        else
            rewriteBehindItsMtime(p, "another program's text\n");
        return p;
    }
    // The same file, its bytes rewritten at the same size and its old mtime put back: only
    // its ctime, which no program can set, shows the change.
    void rewriteBehindItsMtime(const QString& p, const QByteArray& bytes) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        ::usleep(25000);  // the file clock may tick only every few ms
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ASSERT_TRUE(QFile::resize(p, qint64(st.st_size)));
        const struct timespec t[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), t, 0), 0);
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &now), 0);
        ASSERT_EQ(now.st_ino, st.st_ino);
        ASSERT_EQ(now.st_size, st.st_size);
        ASSERT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
        ASSERT_EQ(now.st_mtim.tv_sec, st.st_mtim.tv_sec);
    }
    void replaceElsewhere(const QString& p, const QByteArray& bytes) {
        const QString other = tempPath(QStringLiteral("other.tmp"));
        writeBytes(other, bytes);
        ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
    }
    bool saved() const { return state().pages.at(size_t(state().currentPage)).pageSaved; }
    // Save straight back to the page's file: a cancelled Open leaves Save on that way.
    void directSave(const QString& p) {
        dialogs.expectCancel("open");
        w->Open1_Click();
        ASSERT_EQ(w->cdl->FileName, p);
        w->Save1_Click();
    }
};

TEST_F(ChangedOnDiskTest, EverySaveAsksBeforeReplacingAFileChangedElsewhere) {
    const struct {
        const char* how;
        bool replaceQuestion;  // the dialog save asks its own question first
        std::function<void(const QString&)> save;
    } saves[] = {
        {"direct write", false, [&](const QString& p) { directSave(p); }},
        {"Save", true,
         [&](const QString& p) {
             dialogs.expectFile("save", p);
             w->Save1_Click();
         }},
        {"Save As", true,
         [&](const QString& p) {
             dialogs.expectFile("save", p);
             w->Saveas1_Click();
         }},
    };
    const struct {
        const char* what;
        Change how;
        QByteArray other;  // the file as the other program leaves it
    } changes[] = {
        {"replaced by rename", Change::ReplacedByRename, "another program's text\n"},
        {"rewritten in place behind its size and mtime", Change::RewrittenInPlaceBehindItsMtime, "another"},
    };
    for (const auto& change : changes)
    for (const auto& s : saves) {
        for (const int answer : {vbYes, vbNo}) {
            SCOPED_TRACE(testing::Message() << change.what << ", " << s.how << (answer == vbYes ? ", Yes" : ", No"));
            const QString p = openAndChangeElsewhere(change.how);
            const QString title = w->windowTitle();
            if (s.replaceQuestion) msg.expect(vbYes, p + QStringLiteral("\r\nDo you want to replace it"));
            msg.expect(answer, changedQuestion(p));
            s.save(p);
            ASSERT_FALSE(msg.shown.empty());
            EXPECT_EQ(msg.shown.back().title, QStringLiteral("Warning"));
            EXPECT_EQ(msg.shown.back().buttons, vbYesNo + vbQuestion);
            if (s.replaceQuestion) {
                // The replace question keeps its text and its place: first.
                ASSERT_GE(msg.shown.size(), 2u);
                EXPECT_EQ(msg.shown[msg.shown.size() - 2].prompt, p + QStringLiteral("\r\nDo you want to replace it"));
            }
            EXPECT_EQ(current().Text(), QStringLiteral("mine opened\r\n"));
            EXPECT_EQ(w->windowTitle(), title);
            if (answer == vbYes) {
                EXPECT_EQ(readBytes(p), QByteArray("mine opened\n"));
                EXPECT_TRUE(saved());
                // Written here, the file is this page's again: the next save asks nothing.
                typeText(QStringLiteral("more "));
                directSave(p);
                EXPECT_EQ(readBytes(p), QByteArray("mine more opened\n"));
            } else {
                EXPECT_EQ(readBytes(p), change.other);
                EXPECT_FALSE(saved());
            }
            msg.shown.clear();
            // A fresh window: ten pages at most.
            TearDown();
            SetUp();
        }
    }
}

TEST_F(ChangedOnDiskTest, TheQuestionSaysWhetherThePageLoadedOrSavedTheFile) {
    const QString p = openAndChangeElsewhere(Change::RewrittenInPlaceBehindItsMtime);
    msg.expect(vbYes, changedQuestion(p, "loaded"));
    directSave(p);
    EXPECT_EQ(readBytes(p), QByteArray("mine opened\n"));
    // Saved here, then changed by another program again: the question says so.
    typeText(QStringLiteral("again "));
    rewriteBehindItsMtime(p, "0123456789ab");
    msg.expect(vbNo, changedQuestion(p, "saved"));
    directSave(p);
    EXPECT_EQ(readBytes(p), QByteArray("0123456789ab"));
    EXPECT_FALSE(saved());
    EXPECT_TRUE(msg.allScriptUsed());
}

TEST_F(ChangedOnDiskTest, OnlyAChangeByAnotherProgramIsAskedAbout) {
    const QString p = makeFile(QStringLiteral("mine.txt"), "opened\n");
    dialogs.expectFile("open", p);
    w->Open1_Click();
    typeText(QStringLiteral("a "));
    // Untouched since it was read: written without a question.
    directSave(p);
    EXPECT_EQ(readBytes(p), QByteArray("a opened\n"));
    EXPECT_TRUE(msg.shown.empty());

    // Another page of this window writing the same file is no other program either.
    const int first = state().currentPage;
    dialogs.expectFile("open", p);
    w->Open1_Click();
    typeText(QStringLiteral("b "));
    dialogs.expectFile("save", p);
    msg.expect(vbYes, p + QStringLiteral("\r\nDo you want to replace it"));
    w->Saveas1_Click();
    EXPECT_EQ(readBytes(p), QByteArray("b a opened\n"));
    w->SSTabnew->setTab(first);
    ASSERT_EQ(state().currentPage, first);
    current().setSelStart(0);
    typeText(QStringLiteral("c "));
    directSave(p);
    EXPECT_EQ(readBytes(p), QByteArray("c a opened\n"));

    // Deleted meanwhile: written anew, nothing of anybody's to lose.
    ASSERT_TRUE(QFile::remove(p));
    current().setSelStart(0);
    typeText(QStringLiteral("d "));
    directSave(p);
    EXPECT_EQ(readBytes(p), QByteArray("d c a opened\n"));
    EXPECT_EQ(msg.shown.size(), 1u);  // the replace question of the Save As only
}
