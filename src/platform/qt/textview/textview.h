#pragma once
// The page's view: a classic multi-line edit control with both scroll bars over a
// text::Document, drawing with QTextLayout only the lines and segments under the viewport.
//
// Units: positions are UTF-16 units from the start of the page (0-based), as QString
// counts them; lines are 0-based; geometry is in viewport pixels.
//
// Costs: a keystroke, a caret move and a repaint cost the segments they touch and the
// lines on screen (O(log pieces) position conversions each), never the length of the line
// or of the page. Only the mouse's word selection and drag, the keyboard's word moves and
// word deletions and the input method's window read up to a few thousand units around the
// caret; a preedit lays out the caret's segment (at most textview::kMaxSegment units) once
// more per change.
//
// Scrolling: a caret moved off an edge brings the view just far enough that it rests a few
// characters inside that edge; a drag moves the view only by its autoscroll timer, the
// selection's end staying at the character under the pointer held to the text's edge.
//
// Failure: an edit that fails (std::bad_alloc from the document) leaves text, caret and
// selection as they were. A command whose text the clipboard refuses leaves the page as it
// was and says so (clipboardRefused).
//
// Edits: the view turns keys (edit/core/keytable.h), the mouse, the input method and the
// right-click menu into the page's commands and writes, which its editing session
// (edit/core/session.h) applies; it makes only the moves by the screen's lines itself. It
// keeps no state of the page: the page's document and selection are the text and the
// selection shown, and the view holds only what it lays out, its scrolling and an input
// method's preedit. The page must outlive the view. It listens to the page's session, which
// tells it of every edit of the page wherever it was made, with the selection already moved,
// and of every placing of the selection (the view repaints from the old one).
#include "edit/core/keytable.h"
#include "edit/core/session.h"
#include "page/page.h"
#include "platform/qt/textview/linelayout.h"
#include "text/document.h"
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <map>

class TextView : public QAbstractScrollArea, private edit::SessionListener {
    Q_OBJECT
public:
    explicit TextView(Page& page, QWidget* parent = nullptr);
    ~TextView() override;

    Page& page() { return page_; }
    const Page& page() const { return page_; }
    text::Document& document() { return doc_; }
    const text::Document& document() const { return doc_; }
    edit::EditingSession& session() { return session_; }

    // The caret and the anchor (the end of the selection that stays when Shift+movement
    // extends it). Programmatic positions are clamped and never split a character beyond
    // 16 bits; the user's movements never stop inside a CR LF either.
    qint64 cursorPosition() const { return sel_.caret; }
    qint64 anchorPosition() const { return sel_.anchor; }
    qint64 selectionStart() const { return sel_.start(); }
    qint64 selectionEnd() const { return sel_.end(); }
    bool hasSelection() const { return !sel_.empty(); }
    void setSelection(qint64 anchor, qint64 caret);
    QString selectedText() const;
    // Replaces the selection as the user's edit does; the caret ends after the new text.
    // Text put at a caret between a CR and its LF goes in after the LF.
    void replaceSelection(const QString& text);

    // Runs one of the page's commands (edit/core/commands.h) on this page as one operation:
    // the keys, the right-click menu and the window's menu all come here. A clipboard that
    // refuses the text leaves the page alone and is told by clipboardRefused().
    edit::Outcome runCommand(edit::Command command, edit::Clipboard& clipboard, bool extends = false);
    // The commands on the system clipboard. Pasted line breaks become CR LF.
    void undo();
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    void selectAll();

    void setTextFont(const QFont& font);
    QFont textFont() const { return style_.font; }
    void setTextColors(const QColor& text, const QColor& paper);
    QColor textColor() const { return fore_; }
    QColor paperColor() const { return paper_; }

    // The caret's place for a position (top-left of its line box) and the position nearest
    // a point, both in viewport pixels. While an input method composes, the text after the
    // caret on its line is drawn after the preedit, and these say where it is drawn.
    QPointF pointOf(qint64 pos);
    qint64 positionAt(QPointF p);
    int lineHeight() const { return lineHeight_; }
    int firstVisibleLine() const;
    double horizontalOffset() const { return xOffset_; }

    // What has been handed to QTextLayout since the view was made or reset.
    const textview::LayoutStats& layoutStats() const { return stats_; }
    void resetLayoutStats() { stats_ = {}; }
    QString preeditText() const { return preedit_; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // After every change of the text, once the operation that made it is complete
    // (caret placed); never for a write that leaves the text as it was.
    void textChanged();
    void selectionChanged();
    // A command's text was not taken by the clipboard; nothing was cut or copied.
    void clipboardRefused();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    class DocLine;
    struct Frame;
    struct Composing;
    friend class TextViewAccessible;
    // The session's news (edit/core/session.h).
    void edited(const text::Edit& edit, QByteArrayView inserted, const QString& removed) override;
    // Replace All: the summary alone, one change of the layout and one pair of accessibility
    // events for all its edits, not a pair for each edit.
    void editedMany(const text::Edit& summary) override;
    void reloaded() override;
    void selectionPlaced(const text::Selection& before) override;
    void changed() override;
    qint64 removedTextWanted() const override;
    void showEdit(const text::Edit& edit, QByteArrayView inserted, const QString& removed);
    // A key's command: the screen's moves here, the others the session's.
    void runKey(const edit::KeyBinding& key);
    textview::LineLayout& lineLayout(qint64 line, const DocLine* src = nullptr);
    void setCaret(qint64 pos, bool extend);
    void moveVertically(qint64 lines, bool extend);
    void ensureCaretVisible();
    // px of the viewport's width the text may use: the caret within it shows unscrolled.
    double textWidth() const;
    // A viewport point held to the text area the caret shows in without scrolling.
    QPoint insideText(QPoint p) const;
    void updateScrollBars();
    void noteWidth(double width);
    void setXOffset(double x);
    void updateTextRows();  // repaints the viewport's rows that hold lines
    // One line of a frame, `c` the preedit when it is on that line.
    void paintLine(const Frame& f, qint64 line, const DocLine& src, const Composing* c);
    QRect caretRect() { return caretRect(sel_.caret); }
    QRect caretRect(qint64 caret);  // where the caret at `caret` is drawn
    void restartBlink();
    void tellCaret();
    // The steps of edit/core/words.h on this page, which the session's moves share.
    qint64 lineEnd(qint64 line) const;
    qint64 clampPosition(qint64 pos) const;
    std::pair<qint64, qint64> wordAt(qint64 pos) const;
    // [start, end) of pos's line, its break included.
    std::pair<qint64, qint64> lineAt(qint64 pos) const;
    // The caret follows the mouse to pos: by units, or after a double or triple click by
    // whole words or lines, the first one clicked staying selected.
    void dragTo(qint64 pos);
    void dragByPointer(qint64 pos);  // dragTo with the view held sideways
    void toPrimarySelection();
    int visibleLines() const;

    Page& page_;
    text::Document& doc_;            // page_.document
    const text::Selection& sel_;     // page_.selection, which the session moves
    edit::EditingSession& session_;  // page_.editing
    textview::LayoutStyle style_;
    textview::LayoutStats stats_;
    std::map<qint64, std::unique_ptr<textview::LineLayout>> lines_;  // laid-out lines by number
    double desiredX_ = -1;  // the column Up and Down keep, px; -1 when not set
    double xOffset_ = 0;    // px scrolled sideways
    double hScale_ = 1;     // px per step of the horizontal scroll bar
    double maxWidth_ = 0;   // widest line laid out so far, px
    bool settingBars_ = false;
    int lineHeight_ = 16;
    QColor fore_{0, 0, 0}, paper_{255, 255, 255};
    // The caret last told to assistive technology: an edit moves the caret without a call to
    // setSelection (Backspace, Delete, undo), and the step's end tells the new place.
    qint64 toldCaret_ = 0;
    bool dragging_ = false;
    bool byPointer_ = false;  // the caret follows a drag: the view keeps its place sideways
    QPoint lastMouse_;
    QBasicTimer autoScroll_;
    QTimer blink_;
    bool caretShown_ = true;
    enum class DragUnit { Character, Word, Line };
    DragUnit dragUnit_ = DragUnit::Character;
    std::pair<qint64, qint64> dragFirst_;  // the word or line the double or triple click chose
    QElapsedTimer sinceDoubleClick_;       // a press soon after a double-click is a triple click
    QPoint doubleClickAt_;

    // The input method's composition, drawn at the caret and pushing the text after it
    // aside: the caret's segment is laid out again with the preedit in it.
    struct Composing {
        qint64 at = 0;  // the caret it was laid out at
        qint64 line = 0;
        std::size_t segment = 0;
        int column = 0;    // the caret's column in the segment
        double grow = 0;   // px the preedit adds to the segment
        QTextLayout layout;
        std::vector<textview::ControlMark> marks;  // the segment's, columns as in `layout`
    };
    // Null when there is no preedit; else laid out at `caret` unless laid out already.
    Composing* composing(qint64 caret);
    Composing* composing() { return composing(sel_.caret); }
    // x of a column of a laid-out line as drawn, the preedit counted; px from the line's left.
    double drawnX(qint64 line, qint64 col, const DocLine& src);
    QString preedit_;
    int preeditCursor_ = 0;  // in the preedit, UTF-16 units
    bool preeditCursorShown_ = true;
    QList<QTextLayout::FormatRange> preeditFormats_;  // from the preedit's start
    std::unique_ptr<Composing> composing_;
};
