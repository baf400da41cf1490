// Edit listeners on the page text area: replaying what they are told onto a plain copy
// gives the text area's bytes after every kind of change, and a load is one reload.
#include "platform/qt/textbox.h"
#include "text/document.h"
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Applies every reported edit to its own copy of the text, as a journal's replay would.
struct Mirror : text::EditListener {
    QByteArray text;
    int reloads = 0;
    QString problem;
    void edited(const text::Edit& e, QByteArrayView inserted) override {
        if (e.bytePos < 0 || e.bytePos + e.removedBytes > text.size()) {
            problem = QStringLiteral("edit at %1 past %2").arg(e.bytePos).arg(text.size());
            return;
        }
        if (e.insertedBytes != inserted.size()) problem = QStringLiteral("inserted length differs");
        // Units and breaks as the text itself counts them.
        const QByteArray removed = text.mid(e.bytePos, e.removedBytes);
        if (e.removedUtf16 != QString::fromUtf8(removed).size() ||
            e.insertedUtf16 != QString::fromUtf8(inserted.toByteArray()).size())
            problem = QStringLiteral("UTF-16 counts differ at %1").arg(e.bytePos);
        if (e.utf16Pos != QString::fromUtf8(text.left(e.bytePos)).size())
            problem = QStringLiteral("UTF-16 position differs at %1").arg(e.bytePos);
        text.remove(e.bytePos, e.removedBytes);
        text.insert(e.bytePos, inserted.toByteArray());
    }
    void reloaded() override { ++reloads; }
};

// Key presses that carry any text, as an input method delivers characters beyond ASCII.
void typeAny(TextBox& t, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(&t, &press);
}

}  // namespace

TEST(TextBoxListeners, ReplayingTheEditsGivesTheTextAfterEveryKindOfChange) {
    struct Step {
        const char* what;
        std::function<void(TextBox&)> act;
    };
    const Step steps[] = {
        {"typing",
         [](TextBox& t) {
             QTest::keyClicks(&t, QStringLiteral("ab"));
             typeAny(t, QStringLiteral("\u00E9"));
             t.setSelText(QStringLiteral("\U0001F600"));
         }},
        {"Enter", [](TextBox& t) { QTest::keyClick(&t, Qt::Key_Return); }},
        {"Backspace over a 4-byte character",
         [](TextBox& t) {
             QTest::keyClick(&t, Qt::Key_Left);
             QTest::keyClick(&t, Qt::Key_Backspace);
         }},
        {"Delete", [](TextBox& t) { QTest::keyClick(&t, Qt::Key_Delete); }},
        {"setText", [](TextBox& t) { t.setText(QStringLiteral("one\r\ntwo\r\nthree")); }},
        {"setSelText over a range",
         [](TextBox& t) {
             t.setSelStart(2);
             t.setSelLength(6);
             t.setSelText(QStringLiteral("\u20AC"));
         }},
        {"appendText", [](TextBox& t) { t.appendText(QStringLiteral(" and more")); }},
        {"Undo", [](TextBox& t) { t.Undo(); }},
        {"Undo again", [](TextBox& t) { t.Undo(); }},
        {"paste",
         [](TextBox& t) {
             QApplication::clipboard()->setText(QStringLiteral("pasted\nlines"));
             t.paste();
         }},
        {"select all and type over",
         [](TextBox& t) {
             t.selectAll();
             QTest::keyClicks(&t, QStringLiteral("x"));
         }},
        {"setText to nothing", [](TextBox& t) { t.setText(QString()); }},
    };
    Page page;
    TextBox t(page);
    t.resize(400, 300);
    t.show();
    QApplication::setActiveWindow(&t);
    t.setFocus();
    Mirror m;
    t.addEditListener(&m);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(t);
        QCoreApplication::processEvents();  // the latest an insertion is told
        EXPECT_TRUE(m.problem.isEmpty()) << m.problem.toStdString();
        EXPECT_EQ(m.text, t.Utf8());
    }
    EXPECT_EQ(m.reloads, 0);
}

TEST(TextBoxListeners, ALoadIsOneReloadAndEditsAfterItArePositionedInTheNewText) {
    Page page;
    TextBox t(page);
    Mirror m, removed;
    t.addEditListener(&m);
    t.addEditListener(&removed);
    t.addEditListener(&m);  // once only
    t.removeEditListener(&removed);
    t.setText(QStringLiteral("before"));
    const QByteArray loaded = QByteArray("line\r\n").repeated(1000);
    t.loadUtf8(loaded);
    EXPECT_EQ(m.reloads, 1);
    EXPECT_EQ(m.text, QByteArray("before"));  // no per-edit detail for the load
    m.text = t.Utf8();
    t.setSelStart(6);
    t.setSelText(QStringLiteral("inserted "));
    EXPECT_EQ(m.text, t.Utf8());
    t.loadUtf8(t.Utf8());  // the same text: nothing happens
    EXPECT_EQ(m.reloads, 1);
    EXPECT_TRUE(removed.text.isEmpty());
    EXPECT_EQ(removed.reloads, 0);
}
