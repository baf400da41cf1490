#include "edit/core/keytable.h"

namespace edit {
namespace {
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifier kShift = Qt::ShiftModifier, kCtrl = Qt::ControlModifier;
// The edit commands' keys are read exactly: Ctrl+Shift+Z is not Ctrl+Z.
constexpr Qt::KeyboardModifiers kExact = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// The arrows and Home and End read Shift (the anchor stays) and Ctrl (by words, or to the
// text's ends); Alt and Meta do not change them.
constexpr Qt::KeyboardModifiers kMove = Qt::ShiftModifier | Qt::ControlModifier;
}  // namespace

const std::vector<KeyBinding>& keyTable() {
    using C = Command;
    // The keys of the classic edit control; the ones with Insert are IBM CUA's, which it
    // also takes. Backspace, Del, Return, Enter, Tab and Insert do their work with any
    // modifier the rows before them leave.
    static const std::vector<KeyBinding> table = {
        {Qt::Key_Z, kCtrl, kExact, C::Undo},
        {Qt::Key_X, kCtrl, kExact, C::Cut},
        {Qt::Key_Delete, kShift, kExact, C::Cut},
        {Qt::Key_C, kCtrl, kExact, C::Copy},
        {Qt::Key_Insert, kCtrl, kExact, C::Copy},
        {Qt::Key_V, kCtrl, kExact, C::Paste},
        {Qt::Key_Insert, kShift, kExact, C::Paste},
        {Qt::Key_A, kCtrl, kExact, C::SelectAll},
        {Qt::Key_Backspace, kCtrl, kExact, C::DeleteWordBack},
        {Qt::Key_Delete, kCtrl, kExact, C::DeleteWordForward},
        {Qt::Key_Backspace, kNone, kNone, C::DeleteBack},
        {Qt::Key_Delete, kNone, kNone, C::DeleteForward},
        {Qt::Key_Insert, kNone, kNone, C::Nothing},
        {Qt::Key_Return, kNone, kNone, C::NewLine},
        {Qt::Key_Enter, kNone, kNone, C::NewLine},
        {Qt::Key_Tab, kNone, kNone, C::Tab},
        {Qt::Key_Left, kNone, kMove, C::CharLeft},
        {Qt::Key_Left, kShift, kMove, C::CharLeft, true},
        {Qt::Key_Left, kCtrl, kMove, C::WordLeft},
        {Qt::Key_Left, kCtrl | kShift, kMove, C::WordLeft, true},
        {Qt::Key_Right, kNone, kMove, C::CharRight},
        {Qt::Key_Right, kShift, kMove, C::CharRight, true},
        {Qt::Key_Right, kCtrl, kMove, C::WordRight},
        {Qt::Key_Right, kCtrl | kShift, kMove, C::WordRight, true},
        {Qt::Key_Home, kNone, kMove, C::LineStart},
        {Qt::Key_Home, kShift, kMove, C::LineStart, true},
        {Qt::Key_Home, kCtrl, kMove, C::TextStart},
        {Qt::Key_Home, kCtrl | kShift, kMove, C::TextStart, true},
        {Qt::Key_End, kNone, kMove, C::LineEnd},
        {Qt::Key_End, kShift, kMove, C::LineEnd, true},
        {Qt::Key_End, kCtrl, kMove, C::TextEnd},
        {Qt::Key_End, kCtrl | kShift, kMove, C::TextEnd, true},
        // Ctrl with Up or Down scrolls a line and leaves the caret, Shift or not.
        {Qt::Key_Up, kCtrl, kCtrl, C::ScrollLineUp},
        {Qt::Key_Down, kCtrl, kCtrl, C::ScrollLineDown},
        {Qt::Key_Up, kNone, kShift, C::LineUp},
        {Qt::Key_Up, kShift, kShift, C::LineUp, true},
        {Qt::Key_Down, kNone, kShift, C::LineDown},
        {Qt::Key_Down, kShift, kShift, C::LineDown, true},
        {Qt::Key_PageUp, kNone, kShift, C::PageUp},
        {Qt::Key_PageUp, kShift, kShift, C::PageUp, true},
        {Qt::Key_PageDown, kNone, kShift, C::PageDown},
        {Qt::Key_PageDown, kShift, kShift, C::PageDown, true},
    };
    return table;
}

std::optional<KeyBinding> bindingForKey(int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    for (const KeyBinding& b : keyTable())
        if (b.key == key && (modifiers & b.reads) == b.modifiers) return b;
    return std::nullopt;
}

std::vector<QKeyCombination> keysOf(Command command) {
    std::vector<QKeyCombination> keys;
    for (const KeyBinding& b : keyTable())
        if (b.command == command && !b.extends) keys.emplace_back(b.modifiers, Qt::Key(b.key));
    return keys;
}

}  // namespace edit
