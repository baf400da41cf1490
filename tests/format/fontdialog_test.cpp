// The real font dialog behind cdl.ShowFont: it returns the face, styles and a text colour.
#include "platform/commondialog.h"
#include "platform/errors.h"
#include "platform/qt/fontdialog.h"
#include "platform/qt/qtservices.h"
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs `act` on the next modal dialog of type D once it is open (the one a person would
// answer), polling from the event loop that the dialog itself runs.
template <class D>
void whenOpen(std::function<void(D*)> act, QWidget* notThis = nullptr) {
    // whenOpen returns before the dialog exists, so the polling function lives on the heap and the
    // pending timers hold it through the shared pointer. Capturing a local by reference would
    // leave them with a dangling one.
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [=](int left) {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        // A dialog of another type casts to null and is waited out. notThis lets a nested call
        // pass over the dialog that is already open.
        if (d && d != notThis && d->isVisible()) return act(d);
        // 200 further tries at 20 ms give the dialog about four seconds before the test is marked
        // as failed.
        if (left == 0) return ADD_FAILURE() << "dialog did not open";
        QTimer::singleShot(20, [=] { (*poll)(left - 1); });
    };
    QTimer::singleShot(0, [=] { (*poll)(200); });
}

// Falls back to the given family when the machine has no other public one, so the caller still
// runs there, though the face then does not change.
QString someOtherFamily(const QString& than) {
    for (const QString& f : QFontDatabase::families())
        if (f != than && !QFontDatabase::isPrivateFamily(f)) return f;
    return than;
}

}  // namespace

TEST(FontDialog, ColourSitsInTheEffectsGroup) {
    FontColorDialog dlg(QFont(), Qt::red, true);
    ASSERT_NE(dlg.colorButton(), nullptr);
    auto* group = qobject_cast<QGroupBox*>(dlg.colorButton()->parentWidget());
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->findChildren<QCheckBox*>().isEmpty());  // beside strike-out and underline
    EXPECT_EQ(dlg.selectedColor(), QColor(Qt::red));
    EXPECT_EQ(FontColorDialog(QFont(), Qt::red, false).colorButton(), nullptr);
}

TEST(FontDialog, ConfirmedChoiceReachesTheDialogObject) {
    QtDialogs dialogs;
    CommonDialog cdl(&dialogs);
    cdl.CancelError = true;
    cdl.Flags = 259;
    cdl.FontName = QFontDatabase::families().value(0);
    cdl.FontSize = 12;
    cdl.Color = QColor(10, 20, 30);
    const QString chosen = someOtherFamily(cdl.FontName);

    // Queued before ShowFont because that call does not return until the dialog closes; the timer
    // fires from the dialog's own event loop.
    whenOpen<FontColorDialog>([&](FontColorDialog* d) {
        EXPECT_EQ(d->selectedColor(), QColor(10, 20, 30));  // opens on the shared colour
        QFont f(chosen);
        f.setPointSize(17);
        f.setBold(true);
        f.setUnderline(true);
        f.setStrikeOut(true);
        d->fonts()->setCurrentFont(f);
        // The colour answer is queued before the button is clicked, so it is already waiting when
        // the colour dialog opens.
        whenOpen<QColorDialog>(
            [d](QColorDialog* c) {
                c->setCurrentColor(QColor(0, 128, 0));
                c->accept();
                // Accepting the font dialog is put off to the next event loop pass, so the colour
                // dialog can close and hand over its colour first.
                QTimer::singleShot(0, d, &QDialog::accept);
            },
            d);
        d->colorButton()->click();
    });
    cdl.ShowFont();
    EXPECT_EQ(cdl.FontName, chosen);
    EXPECT_EQ(cdl.FontSize, 17.0f);
    EXPECT_TRUE(cdl.FontBold);
    // Italic was not set on the chosen font, so it shows that styles are carried over one by one.
    EXPECT_FALSE(cdl.FontItalic);
    EXPECT_TRUE(cdl.FontUnderline);
    EXPECT_TRUE(cdl.FontStrikethru);
    EXPECT_EQ(cdl.Color, QColor(0, 128, 0));
}

TEST(FontDialog, CancelRaisesTheCancelErrorAndKeepsValues) {
    QtDialogs dialogs;
    CommonDialog cdl(&dialogs);
    cdl.CancelError = true;
    cdl.Flags = 259;
    cdl.FontName = QStringLiteral("Before");
    cdl.Color = QColor(1, 2, 3);
    whenOpen<FontColorDialog>([](FontColorDialog* d) {
        // The colour is changed before rejecting, so the checks after the call prove that a
        // cancelled choice is dropped.
        d->setSelectedColor(Qt::blue);
        d->reject();
    });
    try {
        cdl.ShowFont();
        // Reached when ShowFont returns normally, which is wrong here: with CancelError set,
        // cancelling has to throw.
        ADD_FAILURE() << "no cancel error";
    } catch (const PlatformError& e) { EXPECT_EQ(e.Number, cdlCancel); }
    EXPECT_EQ(cdl.FontName, QStringLiteral("Before"));
    EXPECT_EQ(cdl.Color, QColor(1, 2, 3));
}
