// A page's editing session with no view: edits made on the page's document itself move its
// selection, typing joins the undo step before it as the page's keys always made it, the
// change is told once an operation, and every key runs its command from the one key table.
// Cases in the page notation ("ab[cd]|ef", support/page_notation_core.h).
#include "edit/core/keytable.h"
#include "edit/core/session.h"
#include "support/held_clipboard.h"
#include "support/page_notation_core.h"
#include "text/replace_batch.h"
#include <gtest/gtest.h>
#include <variant>
#include <vector>

namespace {
using edit::Command;

// What the session tells whoever shows the page.
struct Heard : edit::SessionListener {
    int edits = 0, changes = 0;
    std::vector<text::Selection> placedFrom;  // `before` of each selectionPlaced
    std::vector<QString> removed;             // what each edit took out, as told
    qint64 wanted = 0;
    void edited(const text::Edit&, QByteArrayView, const QString& r) override {
        ++edits;
        removed.push_back(r);
    }
    void editedMany(const text::Edit&) override { ++edits; }
    void reloaded() override {}
    void selectionPlaced(const text::Selection& before) override { placedFrom.push_back(before); }
    void changed() override {
        ++changes;
        caretAtChange = sel->caret;
    }
    const text::Selection* sel = nullptr;
    qint64 caretAtChange = -1;
    qint64 removedTextWanted() const override { return wanted; }
};
}  // namespace

TEST(EditingSession, AnEditMadeOnTheDocumentWithNoViewMovesTheSelection) {
    const struct {
        const char* before;
        qint64 at, removed;
        const char* inserted;
        const char* after;
    } cases[] = {
        {"ab[cd]|ef", 0, 0, "zz", "zzab[cd]|ef"},  // before the selection: it moves on
        {"ab[cd]|ef", 6, 0, "zz", "ab[cd]|efzz"},  // after it: it stays
        {"ab[cd]|ef", 2, 0, "X", "ab[Xcd]|ef"},    // at its start: the start stays before the text
        {"ab[cd]|ef", 4, 0, "X", "ab[cd]|Xef"},    // at the caret: the caret stays before it
        {"ab|[cd]ef", 0, 0, "zz", "zzab|[cd]ef"},  // made backwards: the caret stays first
        {"ab[cd]|ef", 3, 1, "", "ab[c]|ef"},       // a part of it removed
        {"ab[cd]|ef", 3, 2, "", "ab[c]|f"},        // across the caret: the caret to the start
        {"ab[cd]|ef", 2, 2, "Q", "ab[Q]|ef"},      // the selection replaced
        {"ab[cd]|ef", 0, 6, "", "|"},              // all of it removed
        {"abc|", 2, 1, "", "ab|"},
        {"x\U0001F600|y", 0, 0, "\r\n", "\r\nx\U0001F600|y"},  // in UTF-16 units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Page page;
        writePage(page, QString::fromUtf8(c.before));
        page.selection.typing = true;
        page.document.replace(c.at, c.removed, QString::fromUtf8(c.inserted));
        EXPECT_EQ(readPage(page).toStdString(), c.after);
        EXPECT_FALSE(page.selection.typing) << "an edit from elsewhere ends the typing";
    }
}

TEST(EditingSession, UndoAReplaceAllAndALoadOnTheDocumentMoveTheSelectionToo) {
    Page page;
    writePage(page, QStringLiteral("ab[cd]|ef"));
    page.document.replace(0, 0, QStringLiteral("zz"));
    EXPECT_EQ(readPage(page), QStringLiteral("zzab[cd]|ef"));
    page.document.undo();
    EXPECT_EQ(readPage(page), QStringLiteral("ab[cd]|ef")) << "the undo's removal before it moves it back";
    // Three replacements before the selection as one step (Replace All), told as one edit.
    writePage(page, QStringLiteral("a a a [x]|"));
    {
        text::ReplaceBatch batch(page.document);
        for (qint64 at : {0, 2, 4}) batch.add(at, 1, "AAA");
        batch.commit();
    }
    EXPECT_EQ(readPage(page), QStringLiteral("AAA AAA AAA [x]|"));
    page.document.load(QByteArray("fresh"));
    EXPECT_EQ(readPage(page), QStringLiteral("|fresh")) << "a fresh text starts at its start";
}

TEST(EditingSession, TypingJoinsTheUndoStepBeforeItAsThePagesKeysMadeIt) {
    // A step: text typed, a key's command, or an edit made on the document at 0.
    struct Edit0 {};
    using Step = std::variant<const char*, Command, Edit0>;
    const struct {
        const char* before;
        std::vector<Step> steps;
        const char* typed;   // the page after the steps
        const char* undone;  // and after one Undo
    } cases[] = {
        {"|", {"a", "b", "c"}, "abc|", "|"},                                       // one step
        {"x|", {"a", Command::CharLeft, Command::CharRight, "b"}, "xab|", "xa|"},  // a caret move ends it
        {"|", {"a", Command::Tab, "b"}, "a\tb|", "|"},                             // Tab is typed
        {"|", {"a", Command::NewLine, "b"}, "a\r\nb|", "a\r\n|"},                  // Return ends it
        {"|", {"a", Edit0{}, "b"}, "zab|", "za|"},                                 // so does an edit from elsewhere
        {"x|", {"a", Command::Copy, "b"}, "xab|", "x|"},        // a command that changes nothing does not
        {"|", {"a", Command::DeleteForward, "b"}, "ab|", "|"},  // nor Del at the end, which does nothing
        // Backspace starts a step of its own, and typing after it joins that step.
        {"ab|", {Command::DeleteBack, "c"}, "ac|", "ab|"},
        {"|", {"ab", Command::DeleteBack}, "a|", "ab|"},
        {"ab|", {Command::DeleteBack, Command::DeleteBack}, "|", "a|"},
        {"ab|", {Command::DeleteWordBack, "c"}, "c|", "|"},  // a word deletion ends it
        {"a[b]|c", {"x", "y"}, "axy|c", "ab|c"},             // typed over a selection: one step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Page page;
        writePage(page, QString::fromUtf8(c.before));
        HeldClipboard clip;
        for (const Step& s : c.steps) {
            if (const auto* typed = std::get_if<const char*>(&s))
                page.editing.type(QString::fromUtf8(*typed));
            else if (const auto* command = std::get_if<Command>(&s))
                page.editing.run(*command, clip);
            else
                page.document.replace(0, 0, QStringLiteral("z"));
        }
        EXPECT_EQ(readPage(page).toStdString(), c.typed);
        page.editing.run(Command::Undo, clip);
        EXPECT_EQ(readPage(page).toStdString(), c.undone);
    }
}

TEST(EditingSession, TheChangeIsToldOnceAnOperationAndTheSelectionFromWhereTheEditsLeftIt) {
    Page page;
    writePage(page, QStringLiteral("a|b"));
    Heard heard;
    heard.wanted = 100;
    heard.sel = &page.selection;
    page.editing.addListener(&heard);
    HeldClipboard clip;

    page.editing.operation([&] {
        page.document.replace(0, 0, QStringLiteral("x"));
        page.document.replace(0, 0, QStringLiteral("y"));
    });
    EXPECT_EQ(heard.edits, 2);
    EXPECT_EQ(heard.changes, 1) << "two edits, one operation";
    page.document.replace(0, 0, QStringLiteral("w"));
    EXPECT_EQ(heard.changes, 2) << "an edit outside an operation is one of its own";
    EXPECT_EQ(readPage(page), QStringLiteral("wyxa|b"));

    // Paste: the old caret as the paste's edit left it (before the pasted text), then the new.
    clip.held = QStringLiteral("PQ");
    page.editing.run(Command::Paste, clip);
    EXPECT_EQ(readPage(page), QStringLiteral("wyxaPQ|b"));
    ASSERT_EQ(heard.placedFrom.size(), 1u);
    EXPECT_EQ(heard.placedFrom.back(), (text::Selection{4, 4, false}));
    EXPECT_EQ(heard.changes, 3);
    EXPECT_EQ(heard.caretAtChange, 6) << "the change is told with the caret placed, after an edit outside";

    // Cut: the old selection mapped through its removal is where the caret goes.
    page.editing.select(1, 3);
    ASSERT_EQ(heard.placedFrom.size(), 2u);
    EXPECT_EQ(heard.placedFrom.back(), (text::Selection{6, 6, false})) << "select tells where it was";
    page.editing.run(Command::Cut, clip);
    EXPECT_EQ(readPage(page), QStringLiteral("w|aPQb"));
    EXPECT_EQ(heard.placedFrom.back(), (text::Selection{1, 1, false}));
    EXPECT_EQ(heard.removed.back(), QStringLiteral("yx")) << "the removed text, for a screen reader";

    const int changes = heard.changes;
    page.editing.run(Command::Copy, clip);
    page.editing.run(Command::CharRight, clip, true);
    EXPECT_EQ(heard.changes, changes) << "no text changed";
    EXPECT_EQ(readPage(page), QStringLiteral("w[a]|PQb"));
    page.editing.removeListener(&heard);
}

TEST(KeyTable, EachKeyTakesItsCommandAndShiftKeepsTheAnchorOfAMove) {
    const Qt::KeyboardModifiers N = Qt::NoModifier, S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier,
                                K = Qt::KeypadModifier;
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<Command> command;
        bool extends;
    } cases[] = {
        {Qt::Key_Z, C, Command::Undo, false},
        {Qt::Key_Z, C | S, std::nullopt, false},  // the edit commands' keys are read exactly
        {Qt::Key_X, C, Command::Cut, false},
        {Qt::Key_Delete, S, Command::Cut, false},
        {Qt::Key_Insert, C, Command::Copy, false},
        {Qt::Key_Insert, S, Command::Paste, false},
        {Qt::Key_Insert, N, Command::Nothing, false},
        {Qt::Key_A, C, Command::SelectAll, false},
        {Qt::Key_Backspace, C, Command::DeleteWordBack, false},
        {Qt::Key_Backspace, C | S, Command::DeleteBack, false},  // the character key, any other modifier
        {Qt::Key_Backspace, S, Command::DeleteBack, false},
        {Qt::Key_Delete, C, Command::DeleteWordForward, false},
        {Qt::Key_Delete, N, Command::DeleteForward, false},
        {Qt::Key_Delete, K, Command::DeleteForward, false},  // on the keypad
        {Qt::Key_Delete, A, Command::DeleteForward, false},
        {Qt::Key_Return, S, Command::NewLine, false},
        {Qt::Key_Enter, K, Command::NewLine, false},
        {Qt::Key_Tab, N, Command::Tab, false},
        {Qt::Key_Left, N, Command::CharLeft, false},
        {Qt::Key_Left, S, Command::CharLeft, true},
        {Qt::Key_Left, A, Command::CharLeft, false},  // Alt does not change a move
        {Qt::Key_Left, C | S, Command::WordLeft, true},
        {Qt::Key_Right, C, Command::WordRight, false},
        {Qt::Key_Home, C, Command::TextStart, false},
        {Qt::Key_End, S, Command::LineEnd, true},
        {Qt::Key_Up, C | S, Command::ScrollLineUp, false},  // Ctrl scrolls, Shift or not
        {Qt::Key_Down, S, Command::LineDown, true},
        {Qt::Key_PageDown, C, Command::PageDown, false},
        {Qt::Key_PageUp, S, Command::PageUp, true},
        {Qt::Key_B, N, std::nullopt, false},  // typed, not a command
        {Qt::Key_F3, N, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key << " modifiers " << c.mods.toInt());
        const std::optional<edit::KeyBinding> b = edit::bindingForKey(c.key, c.mods);
        ASSERT_EQ(b.has_value(), c.command.has_value());
        if (!b) continue;
        EXPECT_EQ(b->command, *c.command);
        EXPECT_EQ(b->extends, c.extends);
    }
    // A menu shows a command's first key.
    EXPECT_EQ(edit::keysOf(Command::Cut).front(), QKeyCombination(Qt::ControlModifier, Qt::Key_X));
    EXPECT_EQ(edit::keysOf(Command::Cut).size(), 2u);
}

TEST(KeyTable, KeysRunOnAPageWithNoView) {
    struct Key {
        int key;
        Qt::KeyboardModifiers mods = {};
    };
    const Qt::KeyboardModifiers S = Qt::ShiftModifier, C = Qt::ControlModifier;
    const struct {
        const char* before;
        std::vector<Key> keys;
        const char* after;
    } cases[] = {
        {"ab|c", {{Qt::Key_Left}}, "a|bc"},
        {"ab|c", {{Qt::Key_Left, S}, {Qt::Key_Left, S}}, "|[ab]c"},
        {"a[bc]|", {{Qt::Key_Left}}, "a|bc"},  // a selection collapses to its side
        {"a|[bc]", {{Qt::Key_Right}}, "abc|"},
        {"a|\r\nb", {{Qt::Key_Right}}, "a\r\n|b"},  // CR LF is one step
        {"a\r\n|b", {{Qt::Key_Backspace}}, "a|b"},
        {"x\U0001F600|", {{Qt::Key_Backspace}}, "x|"},
        {"x|\U0001F600y", {{Qt::Key_Delete}}, "x|y"},
        {"one |two three", {{Qt::Key_Right, C | S}}, "one [two ]|three"},
        {"abc\r\nd|e", {{Qt::Key_Home, S}}, "abc\r\n|[d]e"},
        {"ab|c\r\nde", {{Qt::Key_End, C}}, "abc\r\nde|"},
        {"a|b", {{Qt::Key_Return}}, "a\r\n|b"},
        {"a|b", {{Qt::Key_Tab}}, "a\t|b"},
        {"a[bc]|d", {{Qt::Key_Delete}}, "a|d"},
        {"a[bc]|d", {{Qt::Key_Delete, S}, {Qt::Key_V, C}, {Qt::Key_V, C}}, "abcbc|d"},  // Shift+Del cuts
        {"one two|", {{Qt::Key_Backspace, C}}, "one |"},
        {"|abc", {{Qt::Key_Backspace}}, "|abc"},         // nothing before the start
        {"a|bc\r\nde", {{Qt::Key_Down}}, "a|bc\r\nde"},  // a screen move: the view's to make
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Page page;
        writePage(page, QString::fromUtf8(c.before));
        HeldClipboard clip;
        for (const Key& k : c.keys) {
            const std::optional<edit::KeyBinding> b = edit::bindingForKey(k.key, k.mods);
            ASSERT_TRUE(b);
            page.editing.run(b->command, clip, b->extends);
        }
        EXPECT_EQ(readPage(page).toStdString(), c.after);
    }
}
