#pragma once
// The page notation "ab[cd]|ef" (support/page_notation_core.h) on any edit control that is
// a widget (a page, a search box): the selection is read and written through the
// EditControl calls, the caret's side through the input method's cursor and anchor, as an
// input method sees it.
#include "platform/editcontrol.h"
#include "support/page_notation_core.h"
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// The control's text, selection and caret as a notation.
template <class Box>
QString readPage(const Box& box) {
    PageNotation p{box.Text(), box.SelStart(), box.SelLength(), false};
    const QWidget& widget = box;  // the controls keep their override protected
    const int cursor = widget.inputMethodQuery(Qt::ImCursorPosition).toInt();
    const int anchor = widget.inputMethodQuery(Qt::ImAnchorPosition).toInt();
    p.caretFirst = p.selLength > 0 && cursor < anchor;
    return pageNotation(p);
}

// Puts the notation's text, selection and caret into the control. A caret before its
// selection is made as a person makes it: from the selection's end with Shift+Left.
template <class Box>
void writePage(Box& box, const QString& notation) {
    const PageNotation p = parsePageNotation(notation);
    box.setText(p.text);
    if (!p.caretFirst) {
        box.setSelStart(p.selStart);
        box.setSelLength(p.selLength);
        return;
    }
    box.setSelStart(p.selStart + p.selLength);
    for (qint64 i = 0; i < p.text.size() && box.SelStart() > p.selStart; ++i)
        QTest::keyClick(&box, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_EQ(box.SelStart(), p.selStart) << notation.toStdString();
}
