#pragma once
#include "app/core/progress.h"
#include "platform/editcontrol.h"
#include "platform/qt/editbehaviour.h"
#include "platform/units.h"
#include <Qsci/qsciscintilla.h>
#include <QColor>
#include <functional>

// A page's text area: QScintilla in UTF-8 mode, spoken to in UTF-16 positions.
// Line breaks inside it are CR LF (typed, pasted or written).
class TextBox : public QsciScintilla, public EditControl {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    // EditControl
    QString Text() const override;
    void setText(const QString& text) override;
    qint64 TextLength() const override;
    qint64 SelStart() const override;
    void setSelStart(qint64 start) override;
    qint64 SelLength() const override;
    void setSelLength(qint64 length) override;
    QString SelText() const override;
    void setSelText(const QString& text) override;
    void Undo() override;

    // Adds text after the last character as one undo step; caret and selection stay.
    void appendText(const QString& text);
    // The document's UTF-8 bytes, without a copy through QString.
    QByteArray Utf8() const;
    // setText from UTF-8 bytes: one undo step, one change notification when it differs.
    void setUtf8Text(const QByteArray& utf8);
    qint64 Utf8Length() const { return sci(SCI_GETLENGTH); }
    // The document's UTF-8 bytes from byte `from` to the end, in place: no copy, valid
    // until the text next changes.
    QByteArrayView Utf8From(qint64 from) const;
    // Replaces the whole text from UTF-8 bytes as a fresh document: no undo step for
    // the load, one change notification when the text differs.
    // `step` runs between pieces of a large text (to repaint, say).
    void loadUtf8(const QByteArray& utf8, const std::function<void()>& step = {});
    // The same, `progress` hearing the bytes loaded of the text's size. When it answers
    // false the load stops and returns false, and the control has its old document back
    // (text, selection, undo) with no change notification.
    bool loadUtf8(const QByteArray& utf8, const Progress& progress);

    // The control's own visibility; the tab strip shows it only while its tab is selected.
    bool Visible() const { return !isHidden(); }
    TwipsGeometry geometryTwips{this};
    int Left() const { return geometryTwips.Left(); }
    int Top() const { return geometryTwips.Top(); }
    int Width() const { return geometryTwips.Width(); }
    int Height() const { return geometryTwips.Height(); }
    void setLeft(int t) { geometryTwips.setLeft(t); }
    void setTop(int t) { geometryTwips.setTop(t); }
    void setWidth(int t) { geometryTwips.setWidth(t); }
    void setHeight(int t) { geometryTwips.setHeight(t); }
    void SetFocus();

    QColor ForeColor() const { return fore_; }
    void setForeColor(const QColor& c);
    QColor BackColor() const { return back_; }
    void setBackColor(const QColor& c);
    QString FontName() const { return font_.family(); }
    void setFontName(const QString& name);
    double FontSize() const { return font_.pointSizeF(); }
    void setFontSize(double pt);
    bool FontBold() const { return font_.bold(); }
    void setFontBold(bool b);
    bool FontItalic() const { return font_.italic(); }
    void setFontItalic(bool b);
    bool FontUnderline() const { return font_.underline(); }
    void setFontUnderline(bool b);
    QFont pageFont() const { return font_; }

    // Copies the look of another text area (control-array Load).
    void copyLookFrom(const TextBox& other);

    qint64 toUtf16(qint64 bytePos) const;
    qint64 toBytePos(qint64 utf16) const;

signals:
    // After every change of the text, typed or written; inside the write.
    void Change();
    void MouseUp(int button, int shift, int x, int y);

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // Gives the control a new empty document with room for `bytes` bytes.
    void freshDocument(qint64 bytes);
    // Keeps the document's UTF-16 line index, which every position conversion uses.
    void indexLines();
    void applyFont();
    void emitIfChanged(bool changed);
    // Sends the Change that a user's edit left pending.
    void flushChange();
    // Tells assistive technology where the caret is, when one listens.
    void tellCaret();
    long sci(unsigned msg, unsigned long w = 0, long l = 0) const {
        return const_cast<TextBox*>(this)->SendScintilla(msg, w, l);
    }
    bool writing_ = false;
    bool pendingChange_ = false;
    OneLevelUndo undo_;
    QColor fore_{0, 0, 0};
    QColor back_{255, 255, 255};
    QFont font_;
};
