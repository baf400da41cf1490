#pragma once
// Editing cases written as one string, the way CodeMirror's tests write them:
//   "ab|cd"      the text "abcd", the caret after "ab", nothing selected
//   "ab[cd]|ef"  "cd" selected, the caret after it (where a selection made forwards ends)
//   "ab|[cd]ef"  "cd" selected, the caret before it (a selection made backwards)
// Positions are UTF-16 units, as the edit controls count them. '[', ']' and '|' stand
// for themselves nowhere in such a case; a notation without '|' is a test's own mistake
// and fails the test. Works on any edit control that is a widget (a page, a search box):
// the selection is read and written through the EditControl calls, the caret's side
// through the input method's cursor and anchor, as an input method sees it.
#include "platform/editcontrol.h"
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

struct PageNotation {
    QString text;
    qint64 selStart = 0, selLength = 0;
    bool caretFirst = false;  // the caret at the selection's start, not its end
};

inline PageNotation parsePageNotation(const QString& notation) {
    PageNotation p;
    qint64 open = -1, close = -1, caret = -1;
    for (QChar c : notation) {
        const qint64 at = p.text.size();
        if (c == QLatin1Char('[') && open < 0) {
            open = at;
        } else if (c == QLatin1Char(']') && open >= 0 && close < 0) {
            close = at;
        } else if (c == QLatin1Char('|') && caret < 0) {
            caret = at;
        } else {
            p.text += c;
        }
    }
    const bool selection = open >= 0 && close >= 0;
    EXPECT_TRUE(caret >= 0 && (open < 0) == (close < 0) && (!selection || caret == open || caret == close))
        << "not a page notation: " << notation.toStdString();
    p.selStart = selection ? open : std::max<qint64>(caret, 0);
    p.selLength = selection ? close - open : 0;
    p.caretFirst = selection && caret == open && close > open;
    return p;
}

inline QString pageNotation(const PageNotation& p) {
    QString s = p.text;
    if (p.selLength == 0) return s.insert(p.selStart, QLatin1Char('|'));
    s.insert(p.selStart + p.selLength, p.caretFirst ? QStringLiteral("]") : QStringLiteral("]|"));
    s.insert(p.selStart, p.caretFirst ? QStringLiteral("|[") : QStringLiteral("["));
    return s;
}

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
