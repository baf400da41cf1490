// The Qt file dialogs behind the common dialog object: the filter in Qt's form, the
// start at the last file name, and no overwrite question of their own.
#include "platform/commondialog.h"
#include "platform/qt/qtservices.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Holds the Qt dialog service to what callers of the common dialog object rely on. Each dialog
// test fills a CommonDialog, queues a timer callback and then makes the blocking show call; the
// callback runs inside the dialog's own event loop, inspects it and closes it. What the callback
// noted, and what the show call wrote back to the object, is checked after the call returns.
const QString pipes = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
}

TEST(QtFileDialogs, FilterInQtsFormWhereAllFilesMeansAll) {
    // "*.*" has to become "*", since Qt would match the dot literally and hide names without one.
    EXPECT_EQ(qtFilterFromPipes(pipes), QStringLiteral("Text files (*.txt);;All files (*)"));
    EXPECT_EQ(qtFilterFromPipes(QStringLiteral("Pictures|*.png;*.jpg")), QStringLiteral("Pictures (*.png *.jpg)"));
    EXPECT_EQ(qtFilterFromPipes(QString()), QString());
}

TEST(QtFileDialogs, SaveStartsAtTheLastFileAndAsksNoQuestionOfItsOwn) {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QtDialogs dialogs;
    CommonDialog cdl(&dialogs);
    cdl.Filter = pipes;
    cdl.FileName = existing;

    QStringList filters, selected;
    QString directory;
    bool noOverwriteQuestion = false, sawDialog = false, sawQuestion = false;
    // Must be queued before showSave, which does not return until the dialog closes.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        sawDialog = true;
        filters = d->nameFilters();
        selected = d->selectedFiles();
        directory = d->directory().absolutePath();
        noOverwriteQuestion = d->testOption(QFileDialog::DontConfirmOverwrite);
        // A question of the dialog's own would be the next modal window: close it.
        QTimer::singleShot(200, [&] {
            // With no question open, the cast gives null and nothing is closed.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                sawQuestion = true;
                box->reject();
                QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
            }
        });
        // Called by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(d, "accept");
    });
    const bool confirmed = dialogs.showSave(cdl);
    ASSERT_TRUE(sawDialog);
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(sawQuestion);
    EXPECT_TRUE(noOverwriteQuestion);
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    EXPECT_EQ(selected, QStringList{existing});
    EXPECT_EQ(cdl.FileName, QDir::toNativeSeparators(existing));
    EXPECT_EQ(cdl.FileTitle, QStringLiteral("notes.txt"));
}

TEST(QtFileDialogs, CancelKeepsTheLastFileName) {
    QtDialogs dialogs;
    CommonDialog cdl(&dialogs);
    cdl.Filter = pipes;
    // The path need not exist: it is a marker that a cancelled dialog must leave alone.
    cdl.FileName = QStringLiteral("/somewhere/a.txt");
    cdl.FileTitle = QStringLiteral("a.txt");
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    EXPECT_FALSE(dialogs.showOpen(cdl));
    EXPECT_EQ(cdl.FileName, QStringLiteral("/somewhere/a.txt"));
    EXPECT_EQ(cdl.FileTitle, QStringLiteral("a.txt"));
}
