#pragma once
#include "base/progress.h"
#include "platform/editcontrol.h"
#include "platform/qt/editbehaviour.h"
#include "platform/qt/textview/textview.h"
#include "platform/qt/units.h"
#include <QColor>
#include <functional>

// A page's text area: the view of a page (which it does not own, and which must outlive
// it), spoken to in UTF-16 positions. Line breaks inside it are CR LF (typed, pasted or
// written).
class TextBox : public TextView, public EditControl {
    Q_OBJECT
public:
    explicit TextBox(Page& page, QWidget* parent = nullptr);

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
    bool isUndoAvailable() const { return document().canUndo(); }
    qint64 lines() const { return document().lineCount(); }

    // Adds text after the last character as one undo step; caret and selection stay.
    void appendText(const QString& text);
    // A copy of the document's UTF-8 bytes.
    QByteArray Utf8() const;
    // Puts a batch of replacements gathered on document() in place (text::ReplaceBatch):
    // one undo step and one change notification. None: nothing changes. Failure to
    // allocate throws before the text changes.
    void commitReplacements(text::ReplaceBatch& batch);
    // setText from UTF-8 bytes: one undo step, one change notification when it differs.
    void setUtf8Text(const QByteArray& utf8);
    // The same, the bytes taken over without a copy (text::Document::replaceWhole).
    void takeUtf8Text(QByteArray utf8);
    qint64 Utf8Length() const { return document().byteLength(); }
    // Replaces the whole text from UTF-8 bytes as a fresh document, taken over without a
    // copy: no undo step for the load, one change notification when the text differs.
    // `step` runs between the stages of a large load (comparing, indexing), to repaint say.
    void loadUtf8(const QByteArray& utf8, const std::function<void()>& step = {});
    // The same, `progress` asked (0 of the text's size) before a large fill, which cannot
    // stop half way. When it answers false nothing is loaded and false is returned: the
    // control keeps its text, selection and undo, and notifies nothing.
    // `census`, when given, holds the text's pieces counted already (see text::TextCensus).
    bool loadUtf8(const QByteArray& utf8, const Progress& progress, const text::TextCensus* census = nullptr);
    // The same for a document built elsewhere (text::Document::take): its text taken over
    // whole, nothing copied or counted; `doc` is left empty.
    void takeDocument(text::Document& doc);

    // Told of every edit of the text where the document applies it (typed, written,
    // undone, replaced), with exact 0-based UTF-8 byte positions, and of a load as one
    // reloaded(); see text::EditListener. O(edit). The listener must outlive the page or
    // be removed first.
    void addEditListener(text::EditListener* l) { document().addListener(l); }
    void removeEditListener(text::EditListener* l) { document().removeListener(l); }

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

    // The page's look (PageState::look), read and written there: the area keeps no copy.
    // Each setter changes the one attribute and draws it.
    QColor ForeColor() const { return QColor(look().text); }
    void setForeColor(const QColor& c);
    QColor BackColor() const { return QColor(look().paper); }
    void setBackColor(const QColor& c);
    QString FontName() const { return look().family; }
    void setFontName(const QString& name);
    double FontSize() const { return look().points; }
    void setFontSize(double pt);
    bool FontBold() const { return look().bold; }
    void setFontBold(bool b);
    bool FontItalic() const { return look().italic; }
    void setFontItalic(bool b);
    bool FontUnderline() const { return look().underline; }
    void setFontUnderline(bool b);
    QFont pageFont() const;
    // Draws the page's look where the view draws otherwise (its font, its colours).
    void showLook();

    // Conversions between byte and UTF-16 positions, O(log pieces). A UTF-16 position
    // between the halves of a character beyond 16 bits gives the byte before it.
    qint64 toUtf16(qint64 bytePos) const { return document().byteToUtf16(bytePos); }
    qint64 toBytePos(qint64 utf16) const { return document().utf16ToByte(utf16); }

signals:
    // After every change of the text, typed or written; inside the write.
    void Change();
    void MouseUp(int button, int shift, int x, int y);

protected:
    bool event(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // True when the document holds exactly these bytes (compared span by span).
    bool holds(QByteArrayView utf8) const;
    const PageLook& look() const { return page().state.look; }
    PageLook& look() { return page().state.look; }
};
