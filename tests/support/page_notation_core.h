#pragma once
// Editing cases written as one string, the way CodeMirror's tests write them:
//   "ab|cd"      the text "abcd", the caret after "ab", nothing selected
//   "ab[cd]|ef"  "cd" selected, the caret after it (where a selection made forwards ends)
//   "ab|[cd]ef"  "cd" selected, the caret before it (a selection made backwards)
// Positions are UTF-16 units, as the pages count them. '[', ']' and '|' stand for
// themselves nowhere in such a case; a notation without '|' is a test's own mistake and
// fails the test. This part needs Qt Core only: the notation itself, and a core Page
// written and read through it (page_notation.h adds the widgets).
#include "page/page.h"
#include <QString>
#include <algorithm>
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

// The page's text, selection and caret as a notation.
inline QString readPage(const Page& page) {
    const text::Selection& s = page.selection;
    const text::Document& d = page.document;
    return pageNotation({d.text(0, d.utf16Length()), s.start(), s.length(), s.caret < s.anchor});
}

// Puts the notation's text, selection and caret into the page, as a fresh document.
inline void writePage(Page& page, const QString& notation) {
    const PageNotation p = parsePageNotation(notation);
    page.document.load(p.text.toUtf8());
    const qint64 a = p.selStart, b = p.selStart + p.selLength;
    page.selection = p.caretFirst ? text::Selection{b, a, false} : text::Selection{a, b, false};
}
