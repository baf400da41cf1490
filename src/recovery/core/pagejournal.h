#pragma once
// One page's journal: told of every edit where it is applied, it queues a record for the
// writer. Pure: Qt6::Core only. Runs on the UI thread; the cost per edit is the record
// (a copy of the inserted bytes and their CRC) and a mutex: O(edit), never O(page).
//
// Positions are the page's 0-based UTF-8 byte offsets.
#include "recovery/core/record.h"
#include "recovery/core/writer.h"
#include "text/document.h"
#include <functional>

namespace recovery {

// Pages up to this size keep a copy of their text at each base, so an edit still comes
// back when the file changes on disk; larger ones keep only the file's identity.
constexpr qint64 baseCopyLimit = qint64(8) << 20;

// The base for a page whose text is `text`: a copy when small, and the file when known.
Base makeBase(const FileIdentity& file, const QByteArray& text);

class PageJournal : public text::EditListener {
public:
    // `snapshot` gives the page's whole text: asked at the first edit after the text was
    // replaced as a whole and nobody said what it now is. Edits are told once applied, so
    // the snapshot already holds that edit.
    PageJournal(Writer& writer, QString name, std::function<QByteArray()> snapshot);

    // Starts the file afresh from a base; `saved`: the page equals its file.
    void setBase(const Base& base, bool saved);
    // Goes on appending to an existing file whose sound records end at `lastSequence`.
    void continueAfter(quint64 lastSequence) {
        sequence_ = lastSequence;
        stale_ = false;
    }
    // Removes the file; later edits start it again from a snapshot.
    void discard();

    void edited(const text::Edit& edit, QByteArrayView inserted) override;
    void reloaded() override { stale_ = true; }

    const QString& name() const { return name_; }
    quint64 sequence() const { return sequence_; }

private:
    Writer& writer_;
    QString name_;
    std::function<QByteArray()> snapshot_;
    quint64 sequence_ = 0;
    bool stale_ = true;  // no base in the file yet
};

}  // namespace recovery
