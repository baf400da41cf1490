#pragma once
// A page's editing session: the one place where the page's edits are applied and heard.
// Every edit of the page's document, whoever makes it (a key, a command, a handler's write,
// the restore, a test on the document itself), reaches it as the document's listener, and
// it maps the page's selection through the edit, as CodeMirror's state maps its selection
// through each transaction and KTextEditor's buffer moves its own cursors. It owns the
// operation (the text's change told once, after all its edits and the caret's place), the
// typing merge (which writes join the undo step before them) and runs every command
// (commands.h) the keys (keytable.h), the menus and the handlers ask for. Whoever shows the
// page (its view) listens here: it draws and turns input into commands, and never moves the
// selection itself. Pure: Qt6::Core only.
//
// Units: positions are UTF-16 units of the page's text, 0-based (text::Selection).
//
// Costs: a command costs its edit (commands.h); mapping the selection and telling the
// listeners cost O(1) an edit, O(listeners) calls.
//
// Failure: an edit that throws (std::bad_alloc from the document) leaves the text and the
// selection as they were and still ends its operation (the change is told if an earlier
// edit of it went in); a command whose text the clipboard refuses leaves the page alone
// (Outcome::Refused).
#include "edit/core/commands.h"
#include "text/document.h"
#include "text/selection.h"
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <utility>
#include <vector>

namespace edit {

// Who shows the page and hears what becomes of it (its view). Each call comes once the
// session has moved the selection for it.
class SessionListener {
public:
    // An edit in place, the selection mapped through it. `inserted` is its new bytes (valid
    // during the call); `removed` the text it took out when a command removed it and a
    // listener asked for it (removedTextWanted), else empty.
    virtual void edited(const text::Edit& edit, QByteArrayView inserted, const QString& removed) = 0;
    // A step of many edits (Replace All) as one summary, all of them in place.
    virtual void editedMany(const text::Edit& summary) = 0;
    // The whole text was loaded afresh; the selection is at 0.
    virtual void reloaded() = 0;
    // The selection was placed, moved from `before` (the old one as the edits since left it)
    // to the page's selection now; also told when it was placed where it was.
    virtual void selectionPlaced(const text::Selection& before) = 0;
    // Once after an operation that changed the text, its selection placed.
    virtual void changed() = 0;
    // Units of a command's removed text wanted with edited() (a screen reader's); 0: none.
    virtual qint64 removedTextWanted() const { return 0; }

protected:
    ~SessionListener() = default;
};

class EditingSession : private text::EditListener {
public:
    // The page's document and selection, which must outlive the session.
    EditingSession(text::Document& document, text::Selection& selection);
    ~EditingSession() override;
    EditingSession(const EditingSession&) = delete;
    EditingSession& operator=(const EditingSession&) = delete;

    text::Document& document() { return doc_; }
    const text::Document& document() const { return doc_; }
    const text::Selection& selection() const { return sel_; }

    // A listener stays until removed, and must be removed before it goes.
    void addListener(SessionListener* l);
    void removeListener(SessionListener* l);

    // Places the selection, both ends clamped to the text and never between the halves of a
    // character beyond 16 bits; it ends the typing.
    void select(qint64 anchor, qint64 caret);
    // Runs `edits` on the document as one operation: the listeners hear changed() once, at
    // the end of the outermost one, if the text changed.
    template <class F>
    void operation(F edits) {
        ++depth_;
        try {
            edits();
        } catch (...) {
            endOperation();
            throw;
        }
        endOperation();
    }

    // Runs a command on the page as one operation (the screen moves are the view's and do
    // nothing here). `extends` keeps the anchor of a caret move (Shift).
    Outcome run(Command command, Clipboard& clipboard, bool extends = false);
    // [first, second) that `command` would remove from the page as it stands, for a caller
    // that keeps the removed text (accessibility); empty for those that remove nothing and
    // for Undo, whose removal is the document's own step.
    std::pair<qint64, qint64> removedBy(Command command) const;

    // Typed text in place of the selection: it joins the typing step before it while the
    // caret has stayed where that typing left it.
    void type(QStringView text);
    // The selection replaced as the user's edit replaces it (an input method's commit, the
    // primary selection pasted): a step of its own. Text put at a caret between a CR and its
    // LF goes in after the LF; the caret ends after the new text, nothing selected.
    void write(QStringView text);
    // The same as a command writes it (Paste, a handler's SelText): the same text as the
    // selection only moves the caret to its end, no undo step.
    void replaceSelection(QStringView text);

private:
    // How a write meets the typing before it: typed text joins it and goes on typing;
    // Backspace starts a step of its own that typing after it joins; anything else ends it.
    enum class Typing { Ends, Starts, Joins };

    void edited(const text::Edit& edit, QByteArrayView inserted) override;
    void editedMany(const text::Document& doc, const text::Edit& summary,
                    const std::vector<text::ByteEdit>& each) override;
    void reloaded() override;
    void mapSelection(const text::Edit& edit);
    void endOperation();
    // Runs `edits` (which place the selection themselves) as one operation that takes out
    // [removed.first, removed.second); the listeners then hear where the selection went.
    void change(std::pair<qint64, qint64> removed, const std::function<void()>& edits);
    void tellPlaced(const text::Selection& before);
    void move(Command command, bool extends);
    qint64 moveTarget(Command command) const;

    // The edits a command makes, inside change(): the selection placed by each.
    void writeSelection(QStringView text, Typing typing);
    void writeRange(qint64 from, qint64 to, QStringView text, Typing typing);
    void removeRange(qint64 from, qint64 to);
    void placeCaret(qint64 pos);
    Outcome apply(Command command, Clipboard& clipboard);
    Outcome undo();
    Outcome copy(Clipboard& clipboard);
    Outcome cut(Clipboard& clipboard);
    Outcome paste(Clipboard& clipboard);
    Outcome deleteChar(bool back);

    text::Document& doc_;
    text::Selection& sel_;
    std::vector<SessionListener*> listeners_;
    int depth_ = 0;
    bool pending_ = false;    // an edit of the current operation waits to be told
    bool changing_ = false;   // inside change(): it tells where the selection went at its end
    text::Selection before_;  // during change(), the selection as it was, mapped by its edits
    QString removed_;         // during change(), the text it takes out, when wanted
};

}  // namespace edit
