#pragma once
#include <QString>

// A control that holds editable text: a page's text area or a search box.
// Positions and lengths count UTF-16 units; SelStart is 0-based.
class EditControl {
public:
    virtual ~EditControl() = default;
    virtual QString Text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual qint64 TextLength() const = 0;
    virtual qint64 SelStart() const = 0;
    // Places the caret, nothing selected.
    virtual void setSelStart(qint64 start) = 0;
    virtual qint64 SelLength() const = 0;
    // Selects from SelStart on.
    virtual void setSelLength(qint64 length) = 0;
    virtual QString SelText() const = 0;
    // Replaces the selection; the caret ends after the new text, nothing selected.
    virtual void setSelText(const QString& text) = 0;
    // One level of undo, as a classic edit control keeps: a second Undo takes the
    // first back.
    virtual void Undo() = 0;
};
