#include "recovery/sessionjournal.h"
#include "platform/qt/textbox.h"
#include "platform/services.h"
#include "files/core/contenthash.h"
#include <QFile>

using namespace recovery;

std::unique_ptr<SessionJournal> SessionJournal::start(const QString& root, MessageBoxes* msg, QString& error) {
    HeldSession s;
    if (!HeldSession::create(root, s, error)) return nullptr;
    return std::unique_ptr<SessionJournal>(new SessionJournal(std::move(s), msg));
}

SessionJournal::SessionJournal(HeldSession session, MessageBoxes* msg)
    : session_(std::move(session)), msg_(msg), writer_(std::make_unique<Writer>(session_.folder())) {
    hashPool_.setMaxThreadCount(1);  // one file at a time: never more than one core away from typing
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
}

SessionJournal::~SessionJournal() {
    stopHashing();
    for (auto& [i, p] : pages_)
        if (p.box) p.box->removeEditListener(p.journal.get());
    writer_.reset();  // writes and syncs what is queued
}

void SessionJournal::warn(const QString& text) {
    if (msg_) msg_->MsgBox(text, vbOKOnly, QStringLiteral("Scrivlet"));
}

void SessionJournal::attach(int page, TextBox* box) {
    if (ended_) return;
    Page& p = pages_[page];
    if (p.box) p.box->removeEditListener(p.journal.get());
    p.box = box;
    p.journal = std::make_unique<PageJournal>(*writer_, journalName(page), [box] { return box->Utf8(); });
    p.journal->setDocument(&box->document());  // compacted in the background once it outgrows the page
    // Nothing is written for a page until its first edit: an untouched page leaves no file.
    p.journal->reloaded();
    box->addEditListener(p.journal.get());
}

void SessionJournal::stopHashing() {
    cancel_->store(true);
    hashPool_.waitForDone();
}

void SessionJournal::hashInBackground(int page, const QString& path, const FileIdentity& id) {
    if (!id.known) return;
    std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    hashPool_.start([this, cancel, page, path, id] {
        quint64 hash = 0;
        QString error;
        // A file that changed while it was hashed, or cannot be read now, gets no hash:
        // its journal then knows it by identity alone, as before hashing existed. A read
        // that failed says why in the log (a cancel leaves the error empty).
        if (!hashFile(path, hash, error, cancel.get())) {
            if (!error.isEmpty())
                qWarning("scrivlet: %s was not hashed for recovery: %s", qPrintable(path), qPrintable(error));
            return;
        }
        if (fileIdentityOf(path) != id) return;
        // `this` outlives the task: the destructor waits for the pool.
        QMetaObject::invokeMethod(
            this,
            [this, page, id, hash] {
                if (ended_) return;
                auto it = pages_.find(page);
                if (it != pages_.end()) it->second.journal->fileHashed(id, hash);
            },
            Qt::QueuedConnection);
    });
}

void SessionJournal::loaded(int page, const QString& path, const FileIdentity& before, const QByteArray& text) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    it->second.journal->setBase(makeBase(before, text), true);
    hashInBackground(page, path, before);
}

void SessionJournal::saved(int page, const QString& path, quint64 hash) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end() || !it->second.box) return;
    TextBox* box = it->second.box;
    const FileIdentity id = fileIdentityOf(path);
    // Only a page small enough to keep a copy pays for reading its text out.
    const qint64 n = box->Utf8Length();
    Base b;
    b.file = id;
    b.textBytes = n;
    b.hasCopy = !id.known || n <= baseCopyLimit;
    if (b.hasCopy) b.copy = box->Utf8();
    it->second.journal->setBase(b, id.known);
    // The bytes were hashed as they were written: no second reading of the file.
    if (id.known) it->second.journal->fileHashed(id, hash);
}

void SessionJournal::discard(int page) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    it->second.journal->discard();
}

void SessionJournal::forget(int page) {
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    if (it->second.box) it->second.box->removeEditListener(it->second.journal.get());
    if (!ended_) it->second.journal->discard();
    pages_.erase(it);
}

bool SessionJournal::adopt(int page, const QString& journalPath, qint64 validBytes, quint64 lastSequence) {
    if (ended_) return false;
    auto it = pages_.find(page);
    if (it == pages_.end()) return false;
    const QString mine = session_.folder() + QLatin1Char('/') + journalName(page);
    QFile::remove(mine);
    if (!QFile::rename(journalPath, mine)) return false;
    // What follows the sound prefix would hide every record appended after it.
    QFile f(mine);
    if (f.size() != validBytes && !f.resize(validBytes)) return false;
    it->second.journal->continueAfter(lastSequence);
    return true;
}

void SessionJournal::rebase(int page) {
    if (ended_) return;
    auto it = pages_.find(page);
    if (it == pages_.end() || !it->second.box) return;
    it->second.journal->setBase(makeBase(FileIdentity{}, it->second.box->Utf8()), false);
}

void SessionJournal::recordWindow(const Manifest& m) {
    if (!ended_) writer_->writeAtomically(QStringLiteral("manifest"), encodeManifest(m));
}

void SessionJournal::flush() {
    if (writer_) writer_->flush();
}

void SessionJournal::endClean() {
    ended_ = true;
    stopHashing();
    for (auto& [i, p] : pages_)
        if (p.box) p.box->removeEditListener(p.journal.get());
    pages_.clear();
    writer_.reset();
    session_.removeAll();
}
