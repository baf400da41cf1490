// Font and Background with scripted dialog answers.
#include "support/harness.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <cmath>

namespace {

// What the page's text area really shows, read back from the view.
struct Look {
    QString face;
    int size100;
    bool bold, italic, underline, strike;
    QColor fore, back;
    bool operator==(const Look& o) const {
        return face == o.face && size100 == o.size100 && bold == o.bold && italic == o.italic &&
               underline == o.underline && strike == o.strike && fore == o.fore && back == o.back;
    }
};

Look lookOf(TextBox& t) {
    // The font and colours the page view draws with.
    const QFont f = t.textFont();
    return Look{f.family(),
                int(std::lround(f.pointSizeF() * 100)),
                f.weight() >= QFont::DemiBold,
                f.italic(),
                f.underline(),
                t.pageFont().strikeOut(),
                t.textColor(),
                t.paperColor()};
}

}  // namespace

class FontTest : public WindowTest {
protected:
    // The user picks this face, 14 pt, bold, italic, underlined, struck through, in red.
    void chooseFont() {
        dialogs.expect("font", [this](CommonDialog& cdl) {
            EXPECT_TRUE(cdl.CancelError);
            EXPECT_EQ(cdl.Flags, 259);
            cdl.FontName = face;
            cdl.FontSize = 14;
            cdl.FontBold = cdl.FontItalic = cdl.FontUnderline = cdl.FontStrikethru = true;
            cdl.Color = QColor(200, 0, 0);
            return true;
        });
    }
    const QString face = QStringLiteral("DejaVu Serif");
};

TEST_F(FontTest, FontAndBackgroundReachOnlyTheCurrentPage) {
    w->newtab1->trigger();
    ASSERT_EQ(state().currentPage, 1);
    typeText(QStringLiteral("text"));
    const Look page0 = lookOf(page(0));
    const bool saved0 = state().pages[0].pageSaved;

    chooseFont();
    w->Font1->trigger();
    Look l = lookOf(page(1));
    EXPECT_EQ(l.face, face);  // the face the user chose
    EXPECT_EQ(l.size100, 1400);
    EXPECT_TRUE(l.bold && l.italic && l.underline);
    EXPECT_FALSE(l.strike);
    EXPECT_EQ(l.fore, QColor(200, 0, 0));

    // The colour dialog opens on the colour the font dialog left: one shared value.
    dialogs.expect("color", [](CommonDialog& cdl) {
        EXPECT_TRUE(cdl.CancelError);
        EXPECT_EQ(cdl.Color, QColor(200, 0, 0));
        cdl.Color = QColor(0, 0, 90);
        return true;
    });
    w->background1->trigger();
    l = lookOf(page(1));
    EXPECT_EQ(l.back, QColor(0, 0, 90));
    EXPECT_EQ(l.fore, QColor(200, 0, 0));
    EXPECT_EQ(w->cdl->Flags, 259);

    // Neither the text nor the saved state moved; page 0 kept its own look.
    EXPECT_EQ(page(1).Text(), QStringLiteral("text"));
    EXPECT_FALSE(state().pages[1].pageSaved);
    EXPECT_EQ(state().pages[0].pageSaved, saved0);
    EXPECT_TRUE(lookOf(page(0)) == page0);
    w->SSTabnew->setTab(0);
    ASSERT_EQ(state().currentPage, 0);
    EXPECT_TRUE(lookOf(page(0)) == page0);
    EXPECT_FALSE(lookOf(page(1)) == page0);
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(FontTest, CancelChangesNothing) {
    page(0).setText(QStringLiteral("x"));
    w->workspace().setPageSaved(0, true);
    const Look before = lookOf(page(0));
    dialogs.expect("font", [](CommonDialog& cdl) {
        cdl.FontName = QStringLiteral("DejaVu Serif");  // a dialog may leave values behind
        cdl.FontBold = true;
        cdl.Color = QColor(1, 2, 3);
        return false;
    });
    dialogs.expectCancel("color");
    w->Font1->trigger();
    w->background1->trigger();
    EXPECT_TRUE(lookOf(page(0)) == before);
    EXPECT_TRUE(state().pages[0].pageSaved);
    EXPECT_EQ(page(0).Text(), QStringLiteral("x"));
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(FontTest, NewPagesStartWithPageZerosLook) {
    chooseFont();
    w->Font1->trigger();
    dialogs.expect("color", [](CommonDialog& cdl) {
        cdl.Color = QColor(250, 250, 210);
        return true;
    });
    w->background1->trigger();
    const Look page0 = lookOf(page(0));
    EXPECT_TRUE(state().pages[0].pageSaved);
    w->newtab1->trigger();
    EXPECT_TRUE(lookOf(page(1)) == page0);
}
