// The editing session's plumbing: the document's edits heard and the selection mapped
// through them, the operation, the selection's placing, the typing merge and the caret's
// moves. The commands themselves are in commands.cpp.
#include "edit/core/session.h"
#include "edit/core/words.h"
#include "text/linebreak.h"
#include <algorithm>

namespace edit {
namespace {
// Whether UTF-16 position `pos` (> 0) falls between the CR and the LF of a CR LF.
bool insideBreak(const text::Document& doc, qint64 pos) {
    const QString around = doc.text(pos - 1, 2);
    return around.size() == 2 && text::linebreak::isPair(around[0].unicode(), around[1].unicode());
}
}  // namespace

EditingSession::EditingSession(text::Document& document, text::Selection& selection) : doc_(document), sel_(selection) {
    doc_.addListener(this);
}

EditingSession::~EditingSession() { doc_.removeListener(this); }

void EditingSession::addListener(SessionListener* l) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

void EditingSession::removeListener(SessionListener* l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

// ---- edits heard from the document ----

void EditingSession::mapSelection(const text::Edit& e) {
    sel_ = sel_.mapped(e.utf16Pos, e.removedUtf16, e.insertedUtf16);
    if (changing_) before_ = before_.mapped(e.utf16Pos, e.removedUtf16, e.insertedUtf16);
}

void EditingSession::edited(const text::Edit& e, QByteArrayView inserted) {
    mapSelection(e);
    for (SessionListener* l : std::vector<SessionListener*>(listeners_)) l->edited(e, inserted, removed_);
    pending_ = true;
    if (depth_ == 0) endOperation();
}

void EditingSession::editedMany(const text::Document&, const text::Edit& summary, const std::vector<text::ByteEdit>&) {
    mapSelection(summary);
    for (SessionListener* l : std::vector<SessionListener*>(listeners_)) l->editedMany(summary);
    pending_ = true;
    if (depth_ == 0) endOperation();
}

void EditingSession::reloaded() {
    sel_ = {};
    if (changing_) before_ = {};
    for (SessionListener* l : std::vector<SessionListener*>(listeners_)) l->reloaded();
    pending_ = true;
    if (depth_ == 0) endOperation();
}

void EditingSession::endOperation() {
    if (depth_ > 0) --depth_;
    if (depth_ > 0 || !pending_) return;
    pending_ = false;
    for (SessionListener* l : std::vector<SessionListener*>(listeners_)) l->changed();
}

// ---- the selection ----

void EditingSession::tellPlaced(const text::Selection& before) {
    for (SessionListener* l : std::vector<SessionListener*>(listeners_)) l->selectionPlaced(before);
}

void EditingSession::select(qint64 anchor, qint64 caret) {
    anchor = clampPosition(doc_, anchor);
    caret = clampPosition(doc_, caret);
    const text::Selection before = sel_;
    if (anchor != sel_.anchor || caret != sel_.caret) sel_ = {anchor, caret, false};
    if (!changing_) tellPlaced(before);
}

void EditingSession::change(std::pair<qint64, qint64> removed, const std::function<void()>& edits) {
    if (changing_) return operation(edits);  // the outer change tells where the selection went
    operation([&] {
        const auto [from, to] = removed;
        qint64 wanted = 0;
        for (const SessionListener* l : listeners_) wanted = std::max(wanted, l->removedTextWanted());
        if (to - from <= wanted && from < to) removed_ = doc_.text(from, to - from);
        before_ = sel_;
        changing_ = true;
        struct Done {
            EditingSession& s;
            ~Done() {
                s.removed_.clear();
                s.changing_ = false;
            }
        } done{*this};
        edits();
        changing_ = false;
        tellPlaced(before_);
    });
}

// ---- writes and the typing merge ----

void EditingSession::writeRange(qint64 from, qint64 to, QStringView text, Typing typing) {
    // Only typing joins typing: a write or a caret move in between starts a new step.
    doc_.replace(from, to - from, text, typing == Typing::Joins && sel_.typing);
    sel_ = {from + text.size(), from + text.size(), typing != Typing::Ends};
}

void EditingSession::writeSelection(QStringView text, Typing typing) {
    qint64 a = sel_.start(), b = sel_.end();
    if (a == b && !text.isEmpty() && a > 0 && insideBreak(doc_, a)) a = b = a + 1;
    if (a == b && text.isEmpty()) return;
    writeRange(a, b, text, typing);
}

void EditingSession::type(QStringView text) {
    change({sel_.start(), sel_.end()}, [&] { writeSelection(text, Typing::Joins); });
}

void EditingSession::write(QStringView text) {
    change({sel_.start(), sel_.end()}, [&] { writeSelection(text, Typing::Ends); });
}

void EditingSession::replaceSelection(QStringView text) {
    change({sel_.start(), sel_.end()}, [&] {
        const qint64 a = sel_.start(), b = sel_.end();
        if (b - a == text.size() && a < b) {
            // Compared as bytes: a selection of invalid bytes reads as U+FFFD and is not the same.
            const qint64 ba = doc_.utf16ToByte(a), bb = doc_.utf16ToByte(b);
            if (doc_.bytes(ba, bb - ba) == text.toUtf8()) return placeCaret(b);
        }
        writeSelection(text, Typing::Ends);
    });
}

// ---- the caret's moves ----

qint64 EditingSession::moveTarget(Command c) const {
    const qint64 caret = sel_.caret;
    switch (c) {
    case Command::CharLeft: return previousPosition(doc_, caret);
    case Command::CharRight: return nextPosition(doc_, caret);
    case Command::WordLeft: return wordLeft(doc_, caret);
    case Command::WordRight: return wordRight(doc_, caret);
    case Command::LineStart: return doc_.lineStartUtf16(doc_.lineOfUtf16(caret));
    case Command::LineEnd: return lineEnd(doc_, doc_.lineOfUtf16(caret));
    case Command::TextStart: return 0;
    case Command::TextEnd: return doc_.utf16Length();
    default: return caret;
    }
}

void EditingSession::move(Command c, bool extends) {
    if (!extends && !sel_.empty()) {
        if (c == Command::CharLeft || c == Command::WordLeft) return select(sel_.start(), sel_.start());
        if (c == Command::CharRight || c == Command::WordRight) return select(sel_.end(), sel_.end());
    }
    const qint64 pos = moveTarget(c);
    select(extends ? sel_.anchor : pos, pos);
}

Outcome EditingSession::run(Command command, Clipboard& clipboard, bool extends) {
    if (isTextMove(command)) {
        move(command, extends);
        return Outcome::Done;
    }
    if (isScreenMove(command) || command == Command::Nothing) return Outcome::Done;
    // Backspace and Del with nothing selected at the text's edge do nothing at all: not even
    // the typing ends.
    if (sel_.empty() && ((command == Command::DeleteBack && sel_.caret == 0) ||
                         (command == Command::DeleteForward && sel_.caret >= doc_.utf16Length())))
        return Outcome::Done;
    Outcome out = Outcome::Done;
    change(removedBy(command), [&] { out = apply(command, clipboard); });
    return out;
}

}  // namespace edit
