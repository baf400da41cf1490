// The page's edit commands run by a core Page's editing session, no widgets: cases in the page notation
// ("ab[cd]|ef", support/page_notation_core.h) with a clipboard that may refuse the text.
#include "edit/core/session.h"
#include "edit/core/words.h"
#include "support/held_clipboard.h"
#include "support/page_notation_core.h"
#include <gtest/gtest.h>
#include <vector>

namespace {
using edit::Command;
using edit::Outcome;

const char* name(Command c) {
    switch (c) {
    case Command::Undo: return "Undo";
    case Command::Cut: return "Cut";
    case Command::Copy: return "Copy";
    case Command::Paste: return "Paste";
    case Command::Delete: return "Delete";
    case Command::SelectAll: return "SelectAll";
    case Command::DeleteWordBack: return "DeleteWordBack";
    case Command::DeleteWordForward: return "DeleteWordForward";
    default: break;
    }
    return "?";
}

struct Case {
    const char* before;
    const char* clipBefore;
    bool refuses;
    std::vector<Command> steps;
    const char* after;
    const char* clipAfter;
    Outcome last = Outcome::Done;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string trace = c.before;
        for (Command s : c.steps) trace += std::string(" ") + name(s);
        SCOPED_TRACE(trace);
        Page page;
        writePage(page, QString::fromUtf8(c.before));
        HeldClipboard clip;
        clip.held = QString::fromUtf8(c.clipBefore);
        clip.refuses = c.refuses;
        Outcome out = Outcome::Done;
        for (Command s : c.steps) out = page.editing.run(s, clip);
        EXPECT_EQ(readPage(page).toStdString(), c.after);
        EXPECT_EQ(clip.held.toStdString(), c.clipAfter);
        EXPECT_EQ(out, c.last);
        EXPECT_FALSE(page.selection.typing) << "no command joins the typing before it";
    }
}

const Command Undo = Command::Undo, Cut = Command::Cut, Copy = Command::Copy, Paste = Command::Paste,
              Delete = Command::Delete, SelectAll = Command::SelectAll, Back = Command::DeleteWordBack,
              Forward = Command::DeleteWordForward;
}  // namespace

TEST(EditCommands, CutCopyAndDeleteTakeTheSelection) {
    runCases({
        {"hello[ world]|", "<before>", false, {Cut}, "hello|", " world"},
        {"he|[llo] x", "<before>", false, {Cut}, "he| x", "llo"},  // a selection made backwards
        {"he|llo", "<before>", false, {Cut}, "he|llo", ""},       // nothing selected: the empty text
        {"hello [world]|", "<before>", false, {Copy}, "hello [world]|", "world"},
        {"hel|lo", "<before>", false, {Copy}, "hel|lo", ""},
        {"x[\U0001F600]|y", "", false, {Copy}, "x[\U0001F600]|y", "\U0001F600"},
        {"x[\U0001F600]|y", "", false, {Cut}, "x|y", "\U0001F600"},
        {"a[\r\n]|b", "", false, {Cut}, "a|b", "\r\n"},  // a line break at both edges
        {"[a\r\n]|b", "", false, {Cut}, "|b", "a\r\n"},
        {"a[\r\nb]|", "", false, {Cut}, "a|", "\r\nb"},
        {"hello[ world]|", "<before>", false, {Delete}, "hello|", "<before>"},
        {"he|llo", "<before>", false, {Delete}, "he|llo", "<before>"},  // nothing selected: nothing
        {"|[\r\n]", "", false, {Delete}, "|", ""},
    });
}

TEST(EditCommands, AClipboardThatRefusesTheTextLeavesThePageAlone) {
    runCases({
        {"ab[cd]|ef", "<kept>", true, {Cut}, "ab[cd]|ef", "<kept>", Outcome::Refused},
        {"ab|[cd]ef", "<kept>", true, {Cut}, "ab|[cd]ef", "<kept>", Outcome::Refused},
        {"ab|cd", "<kept>", true, {Cut}, "ab|cd", "<kept>", Outcome::Refused},
        {"ab[cd]|ef", "<kept>", true, {Copy}, "ab[cd]|ef", "<kept>", Outcome::Refused},
        // Reading is not refused; the refused Cut keeps the paste as the undo step.
        {"a[b]|c", "X", true, {Paste, SelectAll, Cut}, "[aXc]|", "X", Outcome::Refused},
        {"a[b]|c", "X", true, {Paste, SelectAll, Cut, Undo}, "ab|c", "X"},
        // Outcomes are the last step's: a command after a refusal is done.
        {"a[b]|c", "X", true, {Cut, Delete}, "a|c", "X"},
    });
}

TEST(EditCommands, PasteMakesLineBreaksCrLfAndReplacesTheSelection) {
    runCases({
        {"hello [world]|", "there", false, {Paste}, "hello there|", "there"},
        {"a|b", "XY", false, {Paste}, "aXY|b", "XY"},
        {"hello[ world]|", "", false, {Paste}, "hello|", ""},  // no text: the selection goes
        {"|", "", false, {Paste}, "|", ""},
        {"|", "one\ntwo\rthree\r\nfour", false, {Paste}, "one\r\ntwo\r\nthree\r\nfour|", "one\ntwo\rthree\r\nfour"},
        {"a|b", "\n", false, {Paste}, "a\r\n|b", "\n"},
        {"a|b", "\r", false, {Paste}, "a\r\n|b", "\r"},
        {"|ab", "\nx\r", false, {Paste}, "\r\nx\r\n|ab", "\nx\r"},  // breaks at both ends of the text
        {"ab|", "\r\n\r\n", false, {Paste}, "ab\r\n\r\n|", "\r\n\r\n"},
        {"a\r|\nb", "x", false, {Paste}, "a\r\nx|b", "x"},  // never between a CR and its LF
        {"x[\U0001F600]|y", "\U0001F600", false, {Paste}, "x\U0001F600|y", "\U0001F600"},
        // The same text as the selection moves the caret only: the undo step is the one before.
        {"ab[cd]|", "cd", false, {Paste}, "abcd|", "cd"},
        {"a[b]|c", "X", false, {Paste, SelectAll, Copy, Paste, Undo}, "ab|c", "aXc"},
    });
}

TEST(EditCommands, SelectAllAndUndo) {
    runCases({
        {"ab|c", "", false, {SelectAll}, "[abc]|", ""},
        {"a|[b]c", "", false, {SelectAll}, "[abc]|", ""},
        {"|", "", false, {SelectAll}, "|", ""},
        {"x\r\n|\U0001F600", "", false, {SelectAll}, "[x\r\n\U0001F600]|", ""},
        {"ab|c", "", false, {Undo}, "ab|c", ""},  // a fresh page has no step
        {"ab[cd]|ef", "", false, {Cut, Undo}, "abcd|ef", "cd"},
        {"ab[cd]|ef", "", false, {Cut, Undo, Undo}, "ab|ef", "cd"},  // a second Undo takes the first back
        {"ab[cd]|ef", "", false, {Delete, Undo}, "abcd|ef", ""},
        {"a[b]|c", "XY", false, {Paste, Undo}, "ab|c", "XY"},
        {"a|b", "XY", false, {Paste, Undo, Undo}, "aXY|b", "XY"},
    });
}

TEST(EditCommands, WordDeletionTakesWhatCtrlLeftAndRightGoOver) {
    runCases({
        {"one two|", "", false, {Back}, "one |", ""},
        {"one tw|o", "", false, {Back}, "one |o", ""},
        {"one   |two", "", false, {Back}, "|two", ""},  // blanks, then the word before them
        {"one |two three", "", false, {Forward}, "one |three", ""},  // the word and the blanks after it
        {"one|   two", "", false, {Forward}, "one|two", ""},
        {"a_b9\u00e9|", "", false, {Back}, "|", ""},  // letters, digits, '_' and accents are one word
        {"foo.,|", "", false, {Back}, "foo|", ""},       // punctuation is a run of its own
        {"foo|.,bar", "", false, {Forward}, "foo|bar", ""},
        {"ab\r\n|cd", "", false, {Back}, "ab|cd", ""},  // a line break goes whole
        {"ab|\r\ncd", "", false, {Forward}, "ab|cd", ""},
        {"\r\n|", "", false, {Back}, "|", ""},
        {"|\r\n", "", false, {Forward}, "|", ""},
        {"ab\r\n\r\n|cd", "", false, {Back, Back}, "ab|cd", ""},
        // Characters beyond 16 bits are word characters and stay whole at the word's edge.
        {"a \U0001F600\U0001F600|", "", false, {Back}, "a |", ""},
        {"ab\U0001F600|", "", false, {Back}, "|", ""},
        {".\U0001F600|", "", false, {Back}, ".|", ""},
        {"\U0001F600|.", "", false, {Back}, "|.", ""},
        {"x|\U0001F600 y", "", false, {Forward}, "x|y", ""},
        {"x |\U0001F600.", "", false, {Forward}, "x |.", ""},
        {"\U0001F600|", "", false, {Back}, "|", ""},
        {"|abc", "", false, {Back}, "|abc", ""},  // nothing before the start or after the end
        {"abc|", "", false, {Forward}, "abc|", ""},
        {"a[bc d]|ef", "", false, {Back}, "a|ef", ""},  // a selection goes instead
        {"a|[bc d]ef", "", false, {Forward}, "a|ef", ""},
        {"one two|", "", false, {Back, Undo}, "one two|", ""},
        {"one two three|", "", false, {Back, Back, Undo}, "one two |", ""},  // one undo step each
        {"|one two three", "", false, {Forward, Forward, Undo}, "two |three", ""},
    });
}

// What removedBy names is exactly what the command takes out.
TEST(EditCommands, TheRangeACommandRemovesIsNamedBeforeItRuns) {
    const struct {
        const char* before;
        Command command;
    } cases[] = {
        {"ab[cd]|ef", Cut},          {"ab|[cd]ef", Delete},       {"ab[cd]|ef", Paste},
        {"one two|", Back},          {"|one two", Forward},       {"ab\r\n|cd", Back},
        {"x|\U0001F600 y", Forward}, {"a[bc d]|ef", Forward},     {"ab|cd", Delete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Page page;
        writePage(page, QString::fromUtf8(c.before));
        const QString text = page.document.text(0, page.document.utf16Length());
        const auto [from, to] = page.editing.removedBy(c.command);
        HeldClipboard clip;
        page.editing.run(c.command, clip);
        EXPECT_EQ(page.document.text(0, page.document.utf16Length()), text.left(from) + text.mid(to));
    }
}

// A word longer than a word step reads: the step stops at its reach, never inside a
// character beyond 16 bits, whether the reach falls between two characters or inside one.
TEST(EditCommands, WordDeletionStopsAtItsReachWithCharactersWhole) {
    QString word;
    for (qint64 i = 0; i < edit::kWordReach / 2 + 50; ++i) word += QStringLiteral("\U0001F600");
    for (const QString& text : {QStringLiteral("x ") + word, QStringLiteral("x ") + word + QLatin1Char('q'),
                                word + QStringLiteral(" x"), QLatin1Char('q') + word + QStringLiteral(" x")}) {
        const bool back = text.startsWith(QLatin1Char('x'));
        SCOPED_TRACE(back ? "back" : "forward");
        Page page;
        writePage(page, back ? text + QLatin1Char('|') : QLatin1Char('|') + text);
        HeldClipboard clip;
        page.editing.run(back ? Command::DeleteWordBack : Command::DeleteWordForward, clip);
        const QString after = page.document.text(0, page.document.utf16Length());
        const qint64 removed = text.size() - after.size();
        EXPECT_GE(removed, edit::kWordReach - 1);
        EXPECT_LE(removed, edit::kWordReach + 1);
        EXPECT_TRUE(QStringView(after).isValidUtf16()) << "a character cut in two";
        EXPECT_EQ(page.selection.caret, back ? after.size() : 0);
    }
}

// The steps the word rule is made of, at characters beyond 16 bits side by side, marks,
// CR LF and the page's ends.
TEST(EditCommands, CharacterStepsKeepCharactersAndLineBreaksWhole) {
    const struct {
        const char* text;
        qint64 pos, clamped, previous, next;
    } cases[] = {
        {"\U0001F600\U0001F600\U0001F600", 2, 2, 0, 4},  // between two pairs
        {"\U0001F600\U0001F600\U0001F600", 3, 2, 0, 4},  // inside one: the pair's start
        {"\U0001F600\U0001F600", 4, 4, 2, 4},
        {"e\u0301x", 2, 2, 0, 3},  // a letter with its mark is one step
        {"a\r\nb", 3, 3, 1, 4},    // a line break is one step
        {"a\r\nb", 1, 1, 0, 3},
        {"ab", 0, 0, 0, 1},
        {"ab", 9, 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.pos);
        text::Document d;
        d.load(QByteArray(c.text));
        const qint64 at = edit::clampPosition(d, c.pos);
        EXPECT_EQ(at, c.clamped);
        EXPECT_EQ(edit::previousPosition(d, at), c.previous);
        EXPECT_EQ(edit::nextPosition(d, at), c.next);
    }
}
