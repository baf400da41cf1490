// Random sequences of the window's commands on the real window, checked after every step
// against a simple model: the page table and its invariants, every page's text, which pages
// count as changed, the menu's availability, the search state and the files on disk.
// Every message box and dialog the model expects is scripted; an unexpected one fails.
//
// Seeded and reproducible: a failure names its seed and the steps that led to it.
//   SCRIVLET_RANDOM_SEQUENCES=n   sequences in all (default below; fewer under sanitizers)
//   SCRIVLET_RANDOM_SEED=s        run only the sequence of seed s
#include "edit/core/timestamp.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include "platform/qt/closebutton.h"
#include "support/case_reference.h"
#include "support/harness.h"
#include "support/search_reference.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <map>
#include <random>

#ifndef SCRIVLET_RANDOM_SEQUENCES_DEFAULT
// A build may define another number. With 2000, each of the 8 blocks runs 250 sequences of up to
// 40 steps, at most 80,000 steps in all.
#define SCRIVLET_RANDOM_SEQUENCES_DEFAULT 2000
#endif

namespace {

// Serves both as the number of test parameters and as the stride through the seeds, so that each
// seed from 1 to the total belongs to exactly one block.
constexpr int kBlocks = 8;  // the sequences are shared out among this many tests
// Counts attempts: a command that is not available in the current state uses up one of the 40
// without doing anything.
constexpr int kStepsPerSequence = 40;
// The line break inside page texts. Files on disk hold a bare LF, so the model converts on Open
// and back again on a write.
const QString kCrlf = QStringLiteral("\r\n");
const QString kNoMore = QStringLiteral("No More String Found!!");

// Running totals over all blocks. A block notes gSteps at its start and reports the difference at
// its end.
std::atomic<long> gSequences{0}, gSteps{0};

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    // An unset or empty variable gives the fallback. Text that is not a number reads as 0, which
    // for the seed means that no single seed is chosen.
    return v && *v ? std::atoi(v) : fallback;
}

// ---- The plain definitions the model works by ----

QString caption(const QString& fileTitle) {
    QString s = fileTitle;
    // Removes ".txt" wherever it stands, in lower case only, and then measures the length.
    // "notes.txt" becomes "notes", while "Report.TXT" keeps its ten characters and becomes
    // "Report.TX..".
    s.remove(QStringLiteral(".txt"));
    return s.size() > 9 ? s.left(9) + QStringLiteral("..") : s;
}

// The test of the ending is case-sensitive: "b" becomes "b.txt" and "a.txt" stays as it is.
QString withTxt(const QString& p) { return p.endsWith(QStringLiteral(".txt")) ? p : p + QStringLiteral(".txt"); }

// The numbers follow the order of the option buttons listed in changeCase(), so the two have to
// change together.
QString convert(const QString& t, int option) {  // 0 upper, 1 lower, 2 sentence, 3 title
    switch (option) {
    case 0: return reference::upperCase(t);
    case 1: return reference::lowerCase(t);
    case 2: return reference::sentenceCase(t);
    default: return reference::titleCase(t);
    }
}

QString wordCountText(const QString& t) {
    if (t.isEmpty())
        return QStringLiteral("Words =0\r\nCharacters(without spaces) = 0\r\nCharacters(with spaces) =    0");
    // Words are counted as line breaks plus blanks plus one, so two blanks in a row count as an
    // extra word. For "a b\r\nc" that is 1 + 1 + 1 = 3 words, with 5 characters without spaces and
    // 6 with them, as CR and LF count as two. The formula would give an empty text one word, hence
    // the case above.
    const qint64 breaks = t.split(kCrlf).size() - 1, blanks = t.count(QLatin1Char(' '));
    return QStringLiteral("Words =    %1\r\nCharacters(without spaces) = %2  \r\nCharacters(with spaces) =    %3")
        .arg(breaks + blanks + 1)
        .arg(t.size() - blanks)
        .arg(t.size());
}

// ---- The model ----

struct PageModel {
    // A closed page stays in the list with this set to false, so a position in the list is the
    // page's index for good.
    bool open = true;
    QString text;
    QString caption = QStringLiteral("Untitled");
    bool saved = true;
    QString ownFile;  // the file Open loaded or Save wrote
    // Counted from 0 in units of the QString, so a line break takes two.
    qint64 selStart = 0, selLength = 0;
    // The one undo step: Undo puts `stepRemoved` back over the `stepInserted` units at
    // `stepPos`, and keeps the inverse as the step.
    bool hasStep = false;
    // After "abc" is typed on an empty page the step is position 0, 3 units inserted, nothing
    // removed. Undo empties the page and turns the step into position 0, 0 inserted, "abc"
    // removed, so a second Undo brings the text back.
    qint64 stepPos = 0, stepInserted = 0;
    QString stepRemoved;
    // Keys typed since the last other edit or caret move: the next key joins their step.
    bool typing = false;
};

// Drives one window and its model side by side. A command method draws its data from rng_, scripts
// the boxes and dialogs it expects before the action that shows them, brings the model to the
// predicted state and returns a description for the log, or an empty string when the command is
// not available. run() then lets check() compare the whole window with the model, so a wrong
// prediction shows at the step that caused it.
class Sequence {
public:
    // All random choices come from rng_, so the same seed and number of steps replay the same
    // choices as long as the commands draw in the same order.
    Sequence(unsigned seed, int steps) : seed_(seed), steps_(steps), rng_(seed) {}

    // False when a check failed; the log then says how the window got there.
    bool run() {
        if (!dir_.isValid()) return false;
        w_ = std::make_unique<frmmain>(Services{&msg_, &dialogs_, &shell_, &clock_, &ender_});
        w_->Form_Load();
        w_->show();
        QApplication::setActiveWindow(w_.get());
        // The clipboard outlives a window, so text left by an earlier sequence would differ from
        // the model's empty clipboard_.
        QGuiApplication::clipboard()->setText(QString());
        // Worked out once for the whole sequence, which relies on clock_.at not moving while the
        // sequence runs.
        stamp_ = timeDateStamp(clock_.at, QLocale::system());
        pages_.resize(1);
        // The set covers a plain name, a file without content, and an ending in capitals that the
        // ".txt" rule does not recognise.
        for (const char* name : {"a.txt", "notes.txt", "empty.txt", "Report.TXT"}) {
            const QByteArray bytes =
                std::string(name) == "empty.txt" ? QByteArray() : QByteArray("line one\nab AB aB\n") + name;
            const QString p = dir_.filePath(QString::fromLatin1(name));
            QFile f(p);
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write(bytes);
            disk_[p] = bytes;
        }
        // Makes the first check compare the folder with disk_, so the starting files are verified
        // before a command touches them.
        diskTouched_ = true;
        if (!check("start")) return false;
        for (int i = 0; i < steps_; ++i) {
            const QString what = step();
            if (what.isEmpty()) continue;  // not available in this state: nothing was done
            ++gSteps;
            log_ << what;
            // Exit ends the sequence early, since the window is not to be used after it. The
            // return value then depends on whether that last check passed.
            if (!check(what) || ended_) return !::testing::Test::HasFailure();
        }
        return true;
    }
    QString log() const { return log_.join(QStringLiteral("\n  ")); }

private:
    // ---- Commands ----
    QString step() {
        // Typing holds three of the twenty numbers and the other commands one each, so pages tend
        // to have text for them to work on. Reordering the cases changes what a seed replays.
        switch (pick(20)) {
        case 0: return newTab();
        case 1:
        case 2:
        case 3: return type();
        case 4: return tabClick();
        case 5: return open();
        case 6: return save(true);
        case 7: return save(false);
        case 8: return close();
        case 9: return findCommand();
        case 10: return findNext();
        case 11: return replaceCommand();
        case 12: return replaceOnce();
        case 13: return replaceAll();
        case 14: return changeCase();
        case 15: return wordCount();
        case 16: return clipboardCommand();
        case 17: return undo();
        case 18: return timeDate();
        default: return exitCommand();
        }
    }

    QString newTab() {
        // A count of 9 means ten open pages. The refusal then changes nothing in the model, as
        // addPage() is skipped.
        if (added_ >= 9)
            msg_.expect(vbOK, QStringLiteral("You can't add more than 10 page in a single window."));
        else
            addPage();
        w_->newtab1->trigger();
        return QStringLiteral("New Tab");
    }

    void addPage() {
        // The index and the list grow together, which keeps pages_ one longer than lastIndex_. The
        // flags for Undo, Find and Cut are left alone: a new page does not change those menu
        // items.
        ++lastIndex_;
        ++added_;
        pages_.emplace_back();
        current_ = lastIndex_;
        pageTitle_ = QStringLiteral("Untitled");
        openedFromFile_ = false;
        pagesOpen_ = true;
    }

    QString type() {
        if (!pagesOpen_) return QString();
        static const QString pieces[] = {QStringLiteral("a"),      QStringLiteral("b"),   QStringLiteral("A"),
                                         QStringLiteral(" "),      QStringLiteral("ab "), QStringLiteral("\n"),
                                         QStringLiteral("\u00e9"), QStringLiteral("B a")};
        QString typed;
        // Joins one to four pieces, so one step can mix letters, blanks and line breaks.
        for (int n = 1 + pick(4); n > 0; --n) typed += pieces[pick(8)];
        TextBox& t = *w_->txtcurrent[size_t(current_)];
        t.setFocus();
        for (QChar c : typed) {
            if (c == QLatin1Char('\n'))
                QTest::keyClick(&t, Qt::Key_Return);
            else if (c.unicode() < 0x80)
                QTest::keyClicks(&t, QString(c));
            else
                QTest::sendKeyEvent(QTest::Click, &t, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        // Each key replaces the selection; keys in a row are one step, Return one of its own.
        for (QChar c : typed) {
            // Return writes CR LF and is passed as not typed. That closes the run of keys before
            // it, and the key after it begins a step of its own.
            if (c == QLatin1Char('\n'))
                edit(kCrlf, false);
            else
                edit(QString(c), true);
        }
        return QStringLiteral("type \"%1\"").arg(typed);
    }

    QString tabClick() {
        if (!pagesOpen_) return QString();
        // Hidden tabs cannot be clicked, so the pick is made among the open pages. There is at
        // least one, as pagesOpen_ was tested above.
        std::vector<int> open;
        for (int i = 0; i <= lastIndex_; ++i)
            if (pages_[size_t(i)].open) open.push_back(i);
        const int i = open[size_t(pick(int(open.size())))];
        QTabBar* bar = w_->SSTabnew->bar();
        const QRect r = w_->SSTabnew->tabRect(i);
        if (bar->rect().contains(r.center()))
            QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
        else
            w_->SSTabnew->setTab(i);  // scrolled out of sight
        // A click on the current tab changes nothing, so a full path that Open or Save put in the
        // title stays there. Going to another page replaces it with that page's short caption.
        if (i != current_) {
            current_ = i;
            pageTitle_ = page().caption;
        }
        return QStringLiteral("click tab %1").arg(i);
    }

    QString open() {
        // Both flags change before the dialog is answered, so a cancelled Open also switches Undo
        // off and counts as opened from a file.
        openedFromFile_ = true;
        undoEnabled_ = false;
        if (pick(4) == 0) {
            dialogs_.expectCancel("open");
            w_->Open1->trigger();
            return QStringLiteral("Open, cancelled");
        }
        auto it = disk_.begin();
        std::advance(it, pick(int(disk_.size())));
        const QString p = it->first;
        dialogs_.expectFile("open", p);
        // The chosen name is remembered even when the page limit then refuses the file, and a
        // later Save compares it with the page's own file.
        cdlFileName_ = p;
        if (added_ >= 9) {
            msg_.expect(vbOK, QStringLiteral("You can't add more than 10 page in a single window."));
        } else {
            addPage();
            PageModel& pg = page();
            pg.caption = caption(QFileInfo(p).fileName());
            pageTitle_ = p;
            pg.text = QString::fromUtf8(it->second).replace(QLatin1Char('\n'), kCrlf);
            pg.ownFile = p;
            // Loading text runs the change handler, which switches Undo and Find on and marks the
            // page unsaved. The next line must therefore come after it. An empty file causes no
            // change, so Undo stays off.
            if (!pg.text.isEmpty()) changed();
            pg.saved = true;
        }
        w_->Open1->trigger();
        return QStringLiteral("Open %1").arg(QFileInfo(p).fileName());
    }

    // Scripts the dialogs and questions of Save (or Save As) and predicts what it does.
    void predictSave(bool isSave) {
        PageModel& pg = page();
        // Save writes without asking when the last file command was an Open, the page has a file
        // of its own, and the name last chosen in a dialog is that file. The name is shared by all
        // pages, so a dialog used for another page can make Save ask again. The second comparison
        // covers a name chosen without its ending: "b" chosen, "b.txt" owned.
        if (isSave && openedFromFile_ && !pg.ownFile.isEmpty() && !cdlFileName_.isEmpty() &&
            (cdlFileName_ == pg.ownFile || withTxt(cdlFileName_) == pg.ownFile)) {
            // Written under the ".txt" rule, as every write: Report.TXT goes to Report.TXT.txt.
            pg.ownFile = withTxt(cdlFileName_);
            write(pg.ownFile, pg.text);
            pg.saved = true;
            return;
        }
        static const char* names[] = {"a.txt", "b", "notes.txt", "Report.TXT", "x y.txt", "new"};
        // A No to the replace question brings the dialog up again. After three names the model
        // forces a cancel, so the loop ends.
        for (int round = 0;; ++round) {
            if (round >= 3 || pick(5) == 0) {
                dialogs_.expectCancel("save");
                // A cancelled Save marks the page unsaved even if it counted as saved before. A
                // cancelled Save As leaves the mark alone.
                if (isSave) pg.saved = false;
                return;
            }
            const QString p = dir_.filePath(QString::fromLatin1(names[pick(6)]));
            dialogs_.expectFile("save", p);
            // Set before the replace question, so the name stays remembered when the answer is No.
            cdlFileName_ = p;
            if (disk_.count(withTxt(p))) {
                const int a = pick(3) ? vbYes : vbNo;
                // The question shows the name as chosen, while the test above looks for the file
                // with its ending added: choosing "b" asks about "b" when "b.txt" exists.
                msg_.expect(a, p + QStringLiteral("\r\nDo you want to replace it"));
                if (a == vbNo) continue;
            }
            write(withTxt(p), pg.text);
            pg.caption = caption(QFileInfo(p).fileName());
            pageTitle_ = p;
            pg.saved = true;
            pg.ownFile = withTxt(p);
            return;
        }
    }

    // The text is taken by value because replace() alters it in place, and the page must keep its
    // CR LF breaks.
    void write(const QString& path, QString text) {
        disk_[path] = text.replace(kCrlf, QStringLiteral("\n")).toUtf8();
        diskTouched_ = true;
    }

    QString save(bool isSave) {
        if (!pagesOpen_) return QString();
        // The prediction has to come first: it fills the scripts from which the dialogs are
        // answered during the trigger.
        predictSave(isSave);
        (isSave ? w_->Save1 : w_->Saveas1)->trigger();
        return isSave ? QStringLiteral("Save") : QStringLiteral("Save As");
    }

    QString close() {
        if (!pagesOpen_) return QString();
        // Kept because current_ moves to the next page before the button of the closing page is
        // clicked.
        const int c = current_;
        QString what = QStringLiteral("close page %1").arg(c);
        if (!page().saved) {
            const int answers[] = {vbYes, vbNo, vbCancel};
            const int a = answers[pick(3)];
            // The question names the window's title, which may be a full path, and not the tab's
            // caption.
            msg_.expect(a, QStringLiteral("The text in the ") + pageTitle_ +
                               QStringLiteral(" has changed.\r\nDo you want to save the changes?"));
            what += a == vbYes  ? QStringLiteral(", Yes")
                    : a == vbNo ? QStringLiteral(", No")
                                : QStringLiteral(", Cancel");
            // Yes goes through the same path as the Save command, so it may write straight away,
            // ask for a name or be cancelled.
            if (a == vbYes) predictSave(true);
            // Nothing closes after Cancel, or after a Yes whose save did not go through. The
            // button is still clicked, so that the window has to reach the same result.
            if (a == vbCancel || (a == vbYes && !page().saved)) {
                w_->cmdcancel[size_t(c)]->click();
                return what;
            }
        }
        pages_[size_t(c)].open = false;
        int next = -1;  // the tab strip shows the next open page to the right, else to the left
        // With pages 0, 1 and 3 open, closing 1 selects 3 and closing 3 selects 1. The second loop
        // runs only when the first found nothing.
        for (int i = c + 1; i <= lastIndex_ && next < 0; ++i)
            if (pages_[size_t(i)].open) next = i;
        for (int i = c - 1; i >= 0 && next < 0; --i)
            if (pages_[size_t(i)].open) next = i;
        // A count other than 0 means that another page is open, so next has been found and can be
        // used as an index.
        if (added_ != 0) {
            --added_;
            current_ = next;
            pageTitle_ = page().caption;
        } else {
            pagesOpen_ = false;
            // With the last page gone, current_ and pageTitle_ keep their values: the window still
            // shows the closed page's title.
            added_ = -1;
            undoEnabled_ = findEnabled_ = cutCopyEnabled_ = false;
        }
        w_->cmdcancel[size_t(c)]->click();
        return what;
    }

    QString needle() {
        // The list holds a capital E with an acute accent, where type() enters the small letter,
        // and an empty string for a search without a needle.
        static const QString needles[] = {QStringLiteral("a"),
                                          QStringLiteral("ab"),
                                          QStringLiteral("B"),
                                          QStringLiteral("a b"),
                                          QStringLiteral("\u00c9"),
                                          QStringLiteral("zz"),
                                          QString()};
        return needles[pick(7)];
    }

    QString findCommand() {
        if (!w_->Find1->isEnabled()) return QString();
        w_->Find1->trigger();
        searchFrom_ = 1;
        const QString n = needle();
        // Setting a box to the text it already holds is no change, so findWhat_ then keeps what it
        // had. If Find holds "a" and the Replace box was since set to "ab", asking Find for "a"
        // again still searches for "ab".
        if (n != findBox_) findWhat_ = findBox_ = n;
        w_->txttoFind->setText(n);
        QString what = QStringLiteral("Find \"%1\"").arg(n);
        // One value uses the button, one the Enter key, and the third leaves the panel open
        // without searching. Enter is expected to search whatever the button's state.
        const int how = pick(3);
        if (how == 0 && w_->cmdFindNext->isEnabled()) {
            search();
            w_->cmdFindNext->click();
            what += QStringLiteral(", Find Next");
        } else if (how == 1) {
            search();
            QTest::keyClick(w_->txttoFind, Qt::Key_Return);
            what += QStringLiteral(", Enter");
        }
        return what;
    }

    QString findNext() {
        if (!w_->FindNext1->isEnabled()) return QString();
        // Runs the model's search first, since that scripts the message for the case where nothing
        // is found.
        search();
        w_->FindNext1->trigger();
        return QStringLiteral("Find Next (F3)");
    }

    // The Find Next engine; true when it found something.
    bool search() {
        // Positions are counted from 1 and 0 means not found. In "abab" the needle "ab" is found
        // at 1, which selects from 0 and sets searchFrom_ to 2, then at 3. The third search finds
        // nothing, shows the message and starts over at 1. Going on from m + 1 rather than past
        // the match lets overlapping matches be found.
        const qint64 m = pagesOpen_ ? reference::find(page().text, findWhat_, searchFrom_) : 0;
        if (m == 0) {
            msg_.expect(vbOK, kNoMore);
            searchFrom_ = 1;
            return false;
        }
        select(m - 1, findWhat_.size());
        searchFrom_ = m + 1;
        return true;
    }

    QString replaceCommand() {
        if (!w_->Replace1->isEnabled()) return QString();
        w_->Replace1->trigger();
        searchFrom_ = 1;
        const QString n = needle();
        // The same rule as in findCommand(), but measured against this box's own last text. Both
        // boxes feed the one findWhat_.
        if (n != replaceFindBox_) findWhat_ = replaceFindBox_ = n;
        w_->txtFind->setText(n);
        static const QString withs[] = {QStringLiteral("x"), QString(), QStringLiteral("ab"), QStringLiteral("AAB"),
                                        QStringLiteral("\u00e9 ")};
        with_ = withs[pick(5)];
        w_->txtreplaceWith->setText(with_);
        return QStringLiteral("Replace \"%1\" with \"%2\"").arg(n, with_);
    }

    QString replaceOnce() {
        if (!w_->frmeFindReplace->isVisible() || !w_->cmdReplace->isEnabled()) return QString();
        // An empty needle can be found but selects nothing, and then nothing is replaced. The
        // search goes on from just after the start of the match, whatever the length of the new
        // text.
        if (search() && page().selLength > 0) setSelText(with_);
        w_->cmdReplace->click();
        return QStringLiteral("Replace");
    }

    QString replaceAll() {
        if (!w_->frmeFindReplace->isVisible() || !w_->cmdReplaceAll->isEnabled()) return QString();
        if (pagesOpen_) {
            // Starts at the current search position, so matches before it are left as they are.
            const reference::ReplaceAllOutcome r = reference::replaceAll(page().text, findWhat_, with_, searchFrom_);
            PageModel& pg = page();
            if (r.changedFrom >= 0) {
                // One step from the first changed stretch to the end of the last.
                const qint64 keptAfter = pg.text.size() - r.changedTo;
                newStep(r.changedFrom, pg.text.mid(qsizetype(r.changedFrom), qsizetype(r.changedTo - r.changedFrom)),
                        r.text.size() - keptAfter - r.changedFrom);
                pg.text = r.text;
                changed();
            }
            if (r.found) select(r.caret, 0);
        }
        // Replace All ends with this message even when it replaced something, and the search
        // position returns to the start.
        msg_.expect(vbOK, kNoMore);
        searchFrom_ = 1;
        w_->cmdReplaceAll->click();
        return QStringLiteral("Replace All");
    }

    QString changeCase() {
        if (!w_->changecase->isEnabled()) return QString();
        w_->changecase->trigger();
        QRadioButton* options[] = {w_->opup, w_->oplp, w_->opsc, w_->optc};
        // One time in three no option is clicked, so the choice left from an earlier use applies,
        // or none at all. The loop below reads the real buttons to find out which.
        if (pick(3)) options[pick(4)]->click();
        int option = -1;
        for (int i = 0; i < 4; ++i)
            if (options[i]->isChecked()) option = i;
        if (option >= 0) writeWhole(convert(page().text, option));
        w_->cmdok->click();
        return QStringLiteral("Change Case %1").arg(option);
    }

    QString wordCount() {
        if (!w_->wordcount1->isEnabled()) return QString();
        // The expected text comes from the model's copy of the page, so this also checks that the
        // window counts the text the model holds.
        msg_.expect(vbOK, wordCountText(page().text));
        w_->wordcount1->trigger();
        return QStringLiteral("Word Count");
    }

    QString clipboardCommand() {
        if (!pagesOpen_) return QString();
        PageModel& pg = page();
        switch (pick(4)) {
        case 0:
            // On an empty page there is nothing to select, yet Cut and Copy are switched on all
            // the same.
            if (!pg.text.isEmpty()) select(0, pg.text.size());
            cutCopyEnabled_ = true;
            w_->SelectAll1->trigger();
            return QStringLiteral("Select All");
        case 1:
            if (!cutCopyEnabled_) return QString();
            clipboard_ = pg.text.mid(qsizetype(pg.selStart), qsizetype(pg.selLength));
            w_->Copy1->trigger();
            return QStringLiteral("Copy");
        case 2:
            if (!cutCopyEnabled_) return QString();
            clipboard_ = pg.text.mid(qsizetype(pg.selStart), qsizetype(pg.selLength));
            setSelText(QString());
            w_->Cut1->trigger();
            return QStringLiteral("Cut");
        default:
            setSelText(clipboard_);
            // Paste marks the page unsaved in any case, also when the text stayed the same or
            // ended up empty. It has to follow setSelText(), which may set the mark the other way.
            pg.saved = false;
            w_->Paste1->trigger();
            return QStringLiteral("Paste");
        }
    }

    QString undo() {
        if (!undoEnabled_) return QString();
        PageModel& pg = page();
        TextBox& t = *w_->txtcurrent[size_t(current_)];
        t.setFocus();
        if (pg.hasStep) {
            // The step's inverse becomes the step: a second Undo takes the first back.
            const QString restored = pg.stepRemoved;
            const QString taken = pg.text.mid(qsizetype(pg.stepPos), qsizetype(pg.stepInserted));
            pg.text.replace(qsizetype(pg.stepPos), qsizetype(pg.stepInserted), restored);
            pg.stepRemoved = taken;
            pg.stepInserted = restored.size();
            pg.selStart = pg.stepPos + restored.size();
            pg.selLength = 0;
            pg.typing = false;
            // If the restored text equals the text taken out, the page did not change and the
            // change handler does not run.
            if (restored != taken) changed();
        }
        w_->Undo1->trigger();
        // Applies without a step too. A freshly opened file has Undo enabled but no step, so Undo
        // leaves its text alone and still marks it unsaved.
        pg.saved = pg.text.isEmpty();
        return QStringLiteral("Undo");
    }

    QString timeDate() {
        if (!pagesOpen_) return QString();
        // Appended as a step of its own; the caret and the selection stay where they were.
        PageModel& pg = page();
        const QString stamp = QLatin1Char(' ') + stamp_;
        // Must come before the text grows, because the step's position is the old end of the text.
        newStep(pg.text.size(), QString(), stamp.size());
        pg.text += stamp;
        pg.typing = false;
        changed();
        w_->TimeDate1->trigger();
        return QStringLiteral("Time/Date");
    }

    QString exitCommand() {
        bool unsaved = false;
        // Closed pages do not count, even if they were closed with unsaved text.
        for (const PageModel& pg : pages_) unsaved = unsaved || (pg.open && !pg.saved);
        if (!pagesOpen_ || !unsaved) {
            const int ends = ender_.ends;
            w_->Exit1->trigger();
            EXPECT_EQ(ender_.ends, ends + 1) << "Exit with nothing unsaved ends at once";
            ended_ = true;
            return QStringLiteral("Exit, ends");
        }
        // Yes is left out of the picks. Both other answers keep the window open and change nothing
        // in the model, so the sequence can go on.
        const int a = pick(2) ? vbNo : vbCancel;
        msg_.expect(a, QStringLiteral("Do you want to close application without saving any file?"));
        w_->Exit1->trigger();
        return a == vbNo ? QStringLiteral("Exit, No") : QStringLiteral("Exit, Cancel");
    }

    // ---- Model helpers ----
    PageModel& page() { return pages_[size_t(current_)]; }

    // Typing or pasting at a caret between the CR and the LF of a line break goes past the LF.
    qint64 caretAt(qint64 p) {
        const QString& t = page().text;
        // In "a\r\nb" the position 2 lies between CR and LF and becomes 3. Positions at either end
        // of the text are returned as they are.
        return p > 0 && p < t.size() && t.at(qsizetype(p - 1)) == QLatin1Char('\r') &&
                       t.at(qsizetype(p)) == QLatin1Char('\n')
                   ? p + 1
                   : p;
    }

    // A change of the current page's text, as the change handler sees it.
    void changed() {
        PageModel& pg = page();
        // A page emptied by an edit counts as saved and switches Find off, while Undo comes on for
        // any change.
        pg.saved = pg.text.isEmpty();
        findEnabled_ = !pg.text.isEmpty();
        undoEnabled_ = true;
    }

    // The selection set: a change of it (not the same one again) ends a run of typing.
    void select(qint64 start, qint64 length) {
        PageModel& pg = page();
        // Selecting the same range again leaves the run of typing open, so the next key still
        // joins the step before it.
        if (start != pg.selStart || length != pg.selLength) pg.typing = false;
        pg.selStart = start;
        pg.selLength = length;
    }

    void newStep(qint64 pos, const QString& removed, qint64 inserted) {
        PageModel& pg = page();
        // There is one step per page, so the one before it is lost. The mark for typing is left to
        // the callers.
        pg.hasStep = true;
        pg.stepPos = pos;
        pg.stepRemoved = removed;
        pg.stepInserted = inserted;
    }

    // The text area's edit of its selection: `s` written over it, the caret after it. A key
    // (`typed`) joins the step of the keys before it while nothing else came between and it
    // touches that step's text.
    void edit(const QString& s, bool typed) {
        PageModel& pg = page();
        // The edit replaces the units from a up to b. With nothing selected the two are equal, and
        // then the caret may first have to move past a line break.
        qint64 a = pg.selStart, b = pg.selStart + pg.selLength;
        if (a == b && !s.isEmpty()) a = b = caretAt(a);
        if (a == b && s.isEmpty()) return;
        const QString removed = pg.text.mid(qsizetype(a), qsizetype(b - a));
        const qint64 stepEnd = pg.stepPos + pg.stepInserted;
        // The edit joins the last step when its range overlaps or touches what that step inserted.
        // With "xyz" selected, "a" makes a step that removed "xyz" and inserted 1 unit. "b" then
        // joins it and makes that 2, so one Undo brings "xyz" back.
        if (typed && pg.typing && pg.hasStep && a <= stepEnd && b >= pg.stepPos) {
            // What this edit removed outside the step's own text joins the step's removed text.
            const QString joined = removed.left(qsizetype(std::max<qint64>(0, pg.stepPos - a))) + pg.stepRemoved +
                                   removed.mid(qsizetype(std::max<qint64>(0, stepEnd - a)));
            const qint64 from = std::min(pg.stepPos, a), spanEnd = std::max(stepEnd, b);
            // The joined stretch, less what this edit removed, plus what it wrote. With "ab" typed
            // at 5 and "c" following at 7, that is 7 - 5 - 0 + 1 = 3 units.
            pg.stepInserted = spanEnd - from - (b - a) + s.size();
            pg.stepPos = from;
            pg.stepRemoved = joined;
        } else {
            newStep(a, removed, s.size());
        }
        pg.text.replace(qsizetype(a), qsizetype(b - a), s);
        pg.selStart = a + s.size();
        pg.selLength = 0;
        pg.typing = typed;
        changed();
    }

    // The page's SelText written (Cut, Paste, Replace): the same text as the selection
    // only moves the caret to its end.
    void setSelText(const QString& s) {
        PageModel& pg = page();
        // Replacing "ab" with "ab", or cutting with nothing selected, makes no new step and does
        // not mark the page unsaved.
        if (pg.text.mid(qsizetype(pg.selStart), qsizetype(pg.selLength)) == s) {
            select(pg.selStart + pg.selLength, 0);
            return;
        }
        edit(s, false);
    }

    // The whole text replaced as one step (Change Case): each end of the selection goes to
    // the new end when it stood at the old end, else to the start.
    void writeWhole(const QString& s) {
        PageModel& pg = page();
        if (s == pg.text) return;
        const qint64 oldEnd = pg.text.size();
        // With an old length of 5 and a new one of 6, a selection from 2 to 5 becomes 0 to 6, and
        // a caret at 2 goes to 0. The test for p > 0 keeps a caret at 0 in an empty text at the
        // start.
        const auto moved = [&](qint64 p) { return p >= oldEnd && p > 0 ? qint64(s.size()) : qint64(0); };
        const qint64 a = moved(pg.selStart), b = moved(pg.selStart + pg.selLength);
        newStep(0, pg.text, s.size());
        pg.text = s;
        pg.selStart = a;
        pg.selLength = b - a;
        pg.typing = false;
        changed();
    }

    // Gives 0 to n - 1, so n must be above 0. Each call uses up one number of the sequence, so an
    // added or removed call shifts all later choices of a seed.
    int pick(int n) { return int(rng_() % unsigned(n)); }

    // ---- Checks ----
    bool check(const QString& after) {
        SCOPED_TRACE(("after " + after).toStdString());
        frmmain& w = *w_;
        // Catches boxes and dialogs that were predicted but did not come up.
        EXPECT_TRUE(msg_.allScriptUsed()) << "an expected message box was not shown";
        EXPECT_TRUE(dialogs_.script.empty()) << "an expected dialog was not shown";
        msg_.script.clear();
        dialogs_.script.clear();

        // The window's state, read as one snapshot, against the model's.
        const WorkspaceState st = w.workspace().snapshot();
        EXPECT_EQ(st.lastPageIndex, lastIndex_);
        EXPECT_EQ(w.SSTabnew->Tabs(), lastIndex_ + 1);
        EXPECT_EQ(int(w.txtcurrent.size()), lastIndex_ + 1);
        EXPECT_EQ(int(w.cmdcancel.size()), lastIndex_ + 1);
        EXPECT_EQ(int(st.pages.size()), lastIndex_ + 1);
        int open = 0;
        // The checks above do not stop at a mismatch, so the loop is bounded by the real sizes as
        // well and cannot read past a list that came out too short.
        for (int i = 0;
             i <= lastIndex_ && i < w.SSTabnew->Tabs() && i < int(w.txtcurrent.size()) && i < int(st.pages.size());
             ++i) {
            const PageModel& pg = pages_[size_t(i)];
            open += pg.open;
            EXPECT_EQ(w.SSTabnew->TabVisible(i), pg.open) << "page " << i;
            EXPECT_EQ(st.pages[size_t(i)].open, pg.open) << "page " << i;
            // Compared for closed pages too, as their text must stay untouched. The checks after
            // the next line are for open pages.
            EXPECT_EQ(w.txtcurrent[size_t(i)]->Text().toStdString(), pg.text.toStdString()) << "page " << i;
            if (!pg.open) continue;
            EXPECT_EQ(st.pages[size_t(i)].pageSaved, pg.saved) << "page " << i << " counted as saved";
            EXPECT_EQ(st.pages[size_t(i)].pageFile.path.toStdString(), pg.ownFile.toStdString()) << "page " << i;
            EXPECT_EQ(w.SSTabnew->TabCaption(i).toStdString(), pg.caption.toStdString()) << "page " << i;
            EXPECT_EQ(st.pages[size_t(i)].caption.toStdString(), pg.caption.toStdString())
                << "page " << i << " caption";
        }
        EXPECT_LE(open, 10);
        // First tests the window's own count against its open pages, then against the model. A
        // mistake made in both counts alike would still fail here.
        EXPECT_EQ(st.addedPages, open - 1);
        EXPECT_EQ(st.addedPages, added_);
        EXPECT_EQ(st.pagesOpen, open > 0);
        EXPECT_EQ(st.pagesOpen, pagesOpen_);
        EXPECT_EQ(st.currentPage, current_);
        EXPECT_TRUE(st.currentPage >= 0 && st.currentPage <= st.lastPageIndex);
        // With no page open the strip's selected tab is not compared.
        if (pagesOpen_) EXPECT_EQ(w.SSTabnew->Tab(), current_);
        EXPECT_EQ(st.pageTitle.toStdString(), pageTitle_.toStdString());
        EXPECT_EQ(w.windowTitle(), st.pageTitle + QStringLiteral("-Scrivlet"));
        EXPECT_EQ(st.openedFromFile, openedFromFile_);
        EXPECT_EQ(st.search.findWhat, findWhat_);
        EXPECT_EQ(st.search.searchFrom, searchFrom_);

        EXPECT_EQ(w.Undo1->isEnabled(), undoEnabled_) << "Undo";
        EXPECT_EQ(w.Find1->isEnabled(), findEnabled_) << "Find";
        EXPECT_EQ(w.FindNext1->isEnabled(), findEnabled_) << "Find Next";
        for (QAction* a : {w.Cut1, w.Copy1, w.Delete1})
            EXPECT_EQ(a->isEnabled(), cutCopyEnabled_) << a->objectName().toStdString();
        for (QAction* a :
             {w.Paste1, w.Replace1, w.SelectAll1, w.TimeDate1, w.Save1, w.Saveas1, w.wordcount1, w.changecase})
            EXPECT_EQ(a->isEnabled(), pagesOpen_) << a->objectName().toStdString();

        if (pagesOpen_ && current_ < int(w.txtcurrent.size())) {
            const TextBox& t = *w.txtcurrent[size_t(current_)];
            EXPECT_EQ(t.SelStart(), page().selStart) << "selection start";
            EXPECT_EQ(t.SelLength(), page().selLength) << "selection length";
        }
        if (QGuiApplication::clipboard()->text() != clipboard_)
            ADD_FAILURE() << "clipboard: " << QGuiApplication::clipboard()->text().toStdString();

        // Set at the start and by write(), so the folder is read back after steps that predict a
        // write to it.
        if (diskTouched_) {
            diskTouched_ = false;
            QStringList want;
            for (const auto& [p, bytes] : disk_) {
                want << QFileInfo(p).fileName();
                QFile f(p);
                EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << p.toStdString();
                EXPECT_EQ(f.readAll(), bytes) << p.toStdString();
            }
            want.sort();
            // The listing has to match exactly, so a file too many fails just as a missing one
            // does.
            EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), want)
                << "files on disk (a temporary file left behind?)";
        }
        return !::testing::Test::HasFailure();
    }

    unsigned seed_;
    int steps_;
    std::mt19937 rng_;
    QTemporaryDir dir_;
    ScriptedMessageBoxes msg_;
    ScriptedDialogs dialogs_;
    RecordingShell shell_;
    FixedClock clock_;
    RecordingEnder ender_;
    // The window holds pointers to the objects declared above it. Members are destroyed in reverse
    // order, so it goes before them, and this order has to stay.
    std::unique_ptr<frmmain> w_;
    QStringList log_;
    QString stamp_;

    std::vector<PageModel> pages_;
    // added_ is the number of open pages less one: 0 with one page, 9 at the limit, -1 with none.
    int current_ = 0, lastIndex_ = 0, added_ = 0;
    bool pagesOpen_ = true, openedFromFile_ = false;
    QString pageTitle_ = QStringLiteral("Untitled");
    // The name last chosen in an Open or Save dialog for any page. A cancelled dialog leaves it
    // unchanged.
    QString cdlFileName_;
    // findWhat_ is what a search uses. The two box members hold the text last put in each box and
    // tell whether setting it again is a change.
    QString findWhat_, findBox_, replaceFindBox_, with_;
    qint64 searchFrom_ = 1;
    QString clipboard_;
    bool undoEnabled_ = false, findEnabled_ = false, cutCopyEnabled_ = false;
    bool diskTouched_ = false, ended_ = false;
    // Full path to expected bytes. The keys share one folder, so their order depends on the file
    // names alone, and a seed picks the same file whatever the temporary folder is called.
    std::map<QString, QByteArray> disk_;
};

// The parameter is the number of the block, not a seed.
class RandomSequences : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(RandomSequences, KeepThePageTableAndEveryPageTextInStepWithTheModel) {
    const int total = envInt("SCRIVLET_RANDOM_SEQUENCES", SCRIVLET_RANDOM_SEQUENCES_DEFAULT);
    const int only = envInt("SCRIVLET_RANDOM_SEED", 0);
    const int block = GetParam();
    long sequences = 0, before = gSteps;
    // Block 2 runs seeds 3, 11, 19 and so on. A single chosen seed runs in the one block that
    // reaches it, and it must not be above the total.
    for (int s = 1 + block; s <= total; s += kBlocks) {
        if (only && s != only) continue;
        SCOPED_TRACE("seed " + std::to_string(s) + " (rerun: SCRIVLET_RANDOM_SEED=" + std::to_string(s) + ")");
        Sequence seq(unsigned(s), kStepsPerSequence);
        const bool ok = seq.run();
        ++sequences;
        ++gSequences;
        if (!ok) {
            ADD_FAILURE() << "steps:\n  " << seq.log().toStdString();
            // The block stops at its first failing sequence. HasFailure() stays true for the rest
            // of the test, so later sequences would be reported as failing too.
            return;
        }
    }
    RecordProperty("sequences", int(sequences));
    RecordProperty("steps", int(gSteps - before));
    std::printf("[ random   ] %ld sequences, %ld steps checked\n", sequences, gSteps - before);
}

// Range() leaves out its upper end, so the blocks are 0 to 7, which matches the offsets the seed
// loop starts from.
INSTANTIATE_TEST_SUITE_P(Blocks, RandomSequences, ::testing::Range(0, kBlocks));
