#include "recovery/sessionjournal.h"
#include "platform/services.h"
#include "files/core/contenthash.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <utility>

using namespace recovery;

std::unique_ptr<SessionJournal> SessionJournal::start(const QString& root, MessageBoxes* msg, QString& error) {
    HeldSession s;
    if (!HeldSession::create(root, s, error)) return nullptr;
    return std::unique_ptr<SessionJournal>(new SessionJournal(std::move(s), msg));
}

SessionJournal::SessionJournal(HeldSession session, MessageBoxes* msg)
    : session_(std::move(session)), msg_(msg), writer_(std::make_unique<Writer>(session_.folder())) {
    typingPause_.setSingleShot(true);
    connect(&typingPause_, &QTimer::timeout, this, &SessionJournal::showWarning);
    QPointer<SessionJournal> self(this);
    writer_->setErrorHandler([self](const QString& text) {
        // From the writer thread: shown on the UI thread, once.
        QMetaObject::invokeMethod(
            self.data(),
            [self, text] {
                if (self) self->warn(text);
            },
            Qt::QueuedConnection);
    });
    copier_ = std::make_unique<BaseCopier>([self, this](const BaseCopier::Job& job, const BaseCopyOutcome& out) {
        // From the copier thread: kept here, taken on the UI thread (or by the destructor).
        {
            std::lock_guard<std::mutex> l(finishedMutex_);
            finished_.emplace_back(job, out);
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->takeFinishedCopies();
            },
            Qt::QueuedConnection);
    });
}

SessionJournal::~SessionJournal() {
    if (!waitingWarning_.isEmpty() && qApp) qApp->removeEventFilter(this);
    stopHashing();
    // A copy under way is stopped (its part file removed), not waited for; one that finished
    // meanwhile is recorded before the writer's last sync.
    copier_.reset();
    takeFinishedCopies();
    for (auto& [i, p] : pages_) detach(p);
    writer_.reset();  // writes and syncs what is queued
}

void SessionJournal::warn(const QString& text) {
    if (warned_ || !msg_) return;
    warned_ = true;
    waitingWarning_ = text;
    if (qApp) qApp->installEventFilter(this);
    typingPause_.start(typingPauseMs);
}

bool SessionJournal::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::InputMethod)
        typingPause_.start(typingPauseMs);
    return QObject::eventFilter(watched, event);
}

void SessionJournal::showWarning() {
    if (qApp) qApp->removeEventFilter(this);
    const QString text = std::exchange(waitingWarning_, QString());
    if (!text.isEmpty()) msg_->MsgBox(text, vbOKOnly);
}

void SessionJournal::wantBaseCopy(int page, quint64 generation, const BaseCopySource& source) {
    if (ended_ || !copier_) return;
    copier_->cancel(journalName(page));
    copier_->start({journalName(page), generation, session_.folder(), newBaseCopyName(), source});
}

void SessionJournal::takeFinishedCopies() {
    std::vector<std::pair<BaseCopier::Job, BaseCopyOutcome>> done;
    {
        std::lock_guard<std::mutex> l(finishedMutex_);
        done.swap(finished_);
    }
    for (const auto& [job, out] : done) {
        if (!out.ok) {
            if (out.cancelled || ended_) continue;
            // A copy for a base that went meanwhile is no loss.
            bool current = false;
            for (auto& [i, p] : pages_)
                current = current || (journalName(i) == job.key && p.journal->baseGeneration() == job.generation);
            if (!current) continue;
            const QString file = QDir::toNativeSeparators(job.source.path);
            const QString untilSaved = QStringLiteral(
                "Until you save the page, what you type in it comes back after a crash only while the file stays as "
                "it is.");
            warn(out.noSpace ? QStringLiteral("There is not enough free space in %1 for the copy of %2 that keeps your "
                                              "typing safe from changes by other programs: %3. %4")
                                   .arg(QDir::toNativeSeparators(job.folder), file, out.error, untilSaved)
                             : QStringLiteral("The copy of %1 that keeps your typing safe from changes by other "
                                              "programs could not be kept in %2: %3. %4")
                                   .arg(file, QDir::toNativeSeparators(job.folder), out.error, untilSaved));
            continue;
        }
        bool recorded = false;
        for (auto& [i, p] : pages_) {
            if (journalName(i) != job.key || !p.journal->baseCopied(job.generation, out.ref)) continue;
            p.copies.push_back(out.ref.name);
            recorded = true;
        }
        // Of a base that went meanwhile: nothing names it.
        if (!recorded) QFile::remove(job.folder + QLatin1Char('/') + out.ref.name);
    }
}

void SessionJournal::waitForBaseCopies() {
    if (copier_) copier_->waitIdle();
    takeFinishedCopies();
}

void SessionJournal::dropCopies(int page) {
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    if (copier_) copier_->cancel(journalName(page));
    // Through the writer: after the journal's new base is written, never before.
    for (const QString& name : it->second.copies) writer_->remove(name);
    it->second.copies.clear();
}

void SessionJournal::detach(Kept& k) {
    if (!k.page) return;
    k.page->document.removeListener(k.journal.get());
    if (k.page->journal == this) k.page->journal = nullptr;
    k.page = nullptr;
    k.journal->setDocument(nullptr);
}

void SessionJournal::pageGone(Page& page) {
    for (auto& [i, k] : pages_)
        if (k.page == &page) detach(k);
}

void SessionJournal::attach(int page, Page& shown) {
    if (ended_) return;
    Kept& p = pages_[page];
    if (p.journal) detach(p);
    p.page = &shown;
    shown.journal = this;
    dropCopies(page);
    Kept* kept = &p;  // map entries stay where they are; the journal goes with its entry
    p.journal = std::make_unique<PageJournal>(*writer_, journalName(page),
                                              [kept] { return kept->page ? textOf(*kept->page) : QByteArray(); });
    p.journal->setDocument(&shown.document);  // compacted in the background once it outgrows the page
    p.journal->setBaseCopyHandler([this, page](quint64 generation, const BaseCopySource& source) {
        wantBaseCopy(page, generation, source);
    });
    // Nothing is written for a page until its first edit: an untouched page leaves no file.
    p.journal->reloaded();
    shown.document.addListener(p.journal.get());
}

void SessionJournal::stopHashing() {
    cancel_->store(true);
    hashing_.waitIdle();
}

void SessionJournal::hashInBackground(int page, const QString& path, const FileIdentity& id) {
    if (!id.known) return;
    std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    // A file that changed while it was hashed, or cannot be read now, or finds no thread to
    // be hashed on, gets no hash: its journal then knows it by identity alone, as before
    // hashing existed. A read that failed says why in the log (a cancel leaves the error
    // empty). A base copy waiting for the hash goes on without it.
    const auto notHashed = [this, page, id] {
        QMetaObject::invokeMethod(
            this,
            [this, page, id] {
                if (ended_) return;
                auto it = pages_.find(page);
                if (it != pages_.end()) it->second.journal->fileNotHashed(id);
            },
            Qt::QueuedConnection);
    };
    const bool started = hashing_.post([this, cancel, page, path, id, notHashed] {
        quint64 hash = 0;
        QString error;
        if (!hashFile(path, hash, error, cancel.get())) {
            if (!error.isEmpty())
                qWarning("scrivlet: %s was not hashed for recovery: %s", qPrintable(path), qPrintable(error));
            notHashed();
            return;
        }
        if (fileIdentityOf(path) != id) return notHashed();
        // `this` outlives the task: the destructor waits for the queue.
        QMetaObject::invokeMethod(
            this,
            [this, page, id, hash] {
                if (ended_) return;
                auto it = pages_.find(page);
                if (it != pages_.end()) it->second.journal->fileHashed(id, hash);
            },
            Qt::QueuedConnection);
    });
    if (!started) {
        qWarning("scrivlet: %s was not hashed for recovery: no thread could start", qPrintable(path));
        notHashed();
    }
}

void SessionJournal::loaded(int page, const QString& path, const FileIdentity& before, const QByteArray& text) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    const Base base = makeBase(before, text);
    it->second.journal->setBase(base, true);
    dropCopies(page);
    // The loaded text is shared with the page's document, whose bytes never change: the copy
    // costs no memory. Without a path there is no file another program could change.
    if (!base.hasCopy && !path.isEmpty())
        it->second.journal->offerBaseCopy({path, before, false, 0, text}, before.known);
    hashInBackground(page, path, before);
}

void SessionJournal::saved(int page, const QString& path, quint64 hash) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end() || !it->second.page) return;
    const Page& shown = *it->second.page;
    const FileIdentity id = fileIdentityOf(path);
    // Only a page small enough to keep a copy pays for reading its text out.
    const qint64 n = shown.document.byteLength();
    Base b;
    b.file = id;
    b.textBytes = n;
    b.hasCopy = !id.known || n <= baseCopyLimit;
    if (b.hasCopy) b.copy = textOf(shown);
    it->second.journal->setBase(b, id.known);
    // The bytes were hashed as they were written: no second reading of the file.
    if (id.known) it->second.journal->fileHashed(id, hash);
    dropCopies(page);
    // The saved file is the new base; its copy (a clone, or the file read and checked
    // against this hash) is made only after the next edit.
    if (id.known && !b.hasCopy) it->second.journal->offerBaseCopy({path, id, true, hash, QByteArray()});
}

void SessionJournal::discard(int page) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    it->second.journal->discard();
    dropCopies(page);
}

void SessionJournal::forget(int page) {
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    detach(it->second);
    if (!ended_) {
        it->second.journal->discard();
        dropCopies(page);
    }
    pages_.erase(it);
}

bool SessionJournal::adopt(int page, const QString& journalPath, qint64 validBytes, quint64 lastSequence) {
    if (ended_) return false;
    auto it = pages_.find(page);
    if (it == pages_.end()) return false;
    const QString mine = session_.folder() + QLatin1Char('/') + journalName(page);
    dropCopies(page);
    QFile::remove(mine);
    if (!QFile::rename(journalPath, mine)) return false;
    // What follows the sound prefix would hide every record appended after it.
    QFile f(mine);
    if (f.size() != validBytes && !f.resize(validBytes)) return false;
    it->second.journal->continueAfter(lastSequence);
    // Its base copies come along under their own names (unique across sessions).
    const QString from = QFileInfo(journalPath).absolutePath();
    if (f.open(QIODevice::ReadOnly) && validBytes > 0) {
        const uchar* map = f.map(0, validBytes);
        const QStringList names =
            map ? baseCopyNames(QByteArrayView(reinterpret_cast<const char*>(map), validBytes)) : QStringList();
        if (map) f.unmap(const_cast<uchar*>(map));
        for (const QString& name : names) {
            const QString target = session_.folder() + QLatin1Char('/') + name;
            if (QFileInfo::exists(target) || QFile::rename(from + QLatin1Char('/') + name, target))
                it->second.copies.push_back(name);
        }
    }
    return true;
}

void SessionJournal::rebase(int page) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end() || !it->second.page) return;
    it->second.journal->setBase(makeBase(FileIdentity{}, textOf(*it->second.page)), false);
    dropCopies(page);
}

void SessionJournal::recordWindow(const Manifest& m) {
    if (!ended_) writer_->writeAtomically(QStringLiteral("manifest"), encodeManifest(m));
}

void SessionJournal::flush() {
    if (beforeFlush_) beforeFlush_();
    if (writer_) writer_->flush();
}

void SessionJournal::endClean() {
    ended_ = true;
    stopHashing();
    copier_.reset();  // the folder and every copy in it go below
    for (auto& [i, p] : pages_) detach(p);
    pages_.clear();
    writer_.reset();
    session_.removeAll();
}
