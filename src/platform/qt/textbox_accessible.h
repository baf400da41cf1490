#pragma once
class QAccessibleInterface;
class QObject;
class QString;

// The accessible text of a page's text area, in UTF-16 offsets through the line index:
// every answer costs time in proportion to the text asked for, never to the page.
// QScintilla's own (installed for every QsciScintillaBase) counts the characters from
// the start of the page on every caret move and repaint.
QAccessibleInterface* textBoxAccessibleFactory(const QString& className, QObject* object);
