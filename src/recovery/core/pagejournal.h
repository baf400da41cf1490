#pragma once
// One page's journal: told of every edit where it is applied, it queues a record for the
// writer. Pure: Qt6::Core only. Runs on the UI thread; the cost per edit is the record
// (a copy of the inserted bytes and their CRC) and a mutex: O(edit), never O(page).
//
// Positions are the page's 0-based UTF-8 byte offsets.
#include "recovery/core/basecopy.h"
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

    // Compaction: once the journal holds more than twice the page's bytes, and at least
    // `floorBytes`, a checkpoint of `doc`'s text replaces it in the background
    // (Writer::checkpoint); the UI thread takes a snapshot of the piece list, no copy of the
    // text. Without a document nothing is compacted.
    static constexpr qint64 compactFloorBytes = qint64(1) << 20;
    void setDocument(const text::Document* doc, qint64 floorBytes = compactFloorBytes) {
        doc_ = doc;
        floorBytes_ = floorBytes;
    }
    // Starts the file afresh from a base; `saved`: the page equals its file.
    void setBase(const Base& base, bool saved);
    // Goes on appending to an existing file whose sound records end at `lastSequence`.
    void continueAfter(quint64 lastSequence) {
        sequence_ = lastSequence;
        stale_ = false;
        lastStep_ = 0;
        baseFile_ = FileIdentity{};  // the adopted base is not known here: no hash is added to it
        newBase();
    }

    // The current base (a file without a copy in the journal) can be copied from `source`:
    // at the next edit `wanted` hears it, with the base's generation. Dropped when the base goes.
    // `hashComing`: the file's hash is on its way (fileHashed or fileNotHashed will tell), and
    // the request waits for it, so that a clone can be checked against it.
    void offerBaseCopy(BaseCopySource source, bool hashComing = false);
    // The hash of `file` will not come (it changed, or could not be read).
    void fileNotHashed(const FileIdentity& file);
    void setBaseCopyHandler(std::function<void(quint64 generation, const BaseCopySource&)> wanted) {
        baseCopyWanted_ = std::move(wanted);
    }
    // The base copy asked for at `generation` is whole on disk: recorded when that base is
    // still the current one; false (nothing written) when not.
    bool baseCopied(quint64 generation, const BaseCopyRef& copy);
    // Counts every new base (and discard): a copy asked for an older one is of no use.
    quint64 baseGeneration() const { return generation_; }
    // The bytes of the file `file` names hash to `hash` (computed off the UI thread).
    // Recorded when the current base is that file; false (nothing written) when not.
    bool fileHashed(const FileIdentity& file, quint64 hash);
    // Removes the file; later edits start it again from a snapshot.
    void discard();

    // A whole-text step (a case conversion) is one batch; an Undo of a batch or of an Undo
    // is one record naming it, not the text again; any other edit inserts and deletes.
    void edited(const text::Edit& edit, QByteArrayView inserted) override;
    // Replace All: one batch (BatchEncoder), queued a megabyte at a time.
    void editedMany(const text::Document& doc, const text::Edit& summary,
                    const std::vector<text::ByteEdit>& each) override;
    bool wantsEachEdit() const override { return true; }
    void reloaded() override {
        stale_ = true;
        newBase();
    }

    const QString& name() const { return name_; }
    quint64 sequence() const { return sequence_; }

private:
    void newBase() {
        ++generation_;
        copySource_ = BaseCopySource{};
        copyOffered_ = copyDue_ = hashComing_ = false;
    }
    void askForBaseCopy();
    void encode(qint64 bytePos, qint64 removedBytes, QByteArrayView inserted, QByteArray& out);
    // Hands bytes to the writer, counting them, and asks for a checkpoint when it is time.
    void append(QByteArray bytes);
    Writer& writer_;
    QString name_;
    std::function<QByteArray()> snapshot_;
    quint64 sequence_ = 0;
    bool stale_ = true;      // no base in the file yet
    FileIdentity baseFile_;  // the file the written base names; unknown when none
    // The first sequence of the document's last step when the journal wrote it as one step
    // (a batch or an Undo record): an Undo can then name it. 0 when the last step was
    // anything else (typing extends steps the journal writes edit by edit).
    quint64 lastStep_ = 0;
    const text::Document* doc_ = nullptr;
    qint64 floorBytes_ = compactFloorBytes;
    qint64 journalBytes_ = 0;  // in the file since its base (as far as this journal knows)
    quint64 generation_ = 0;
    bool copyOffered_ = false;  // copySource_ waits for the next edit
    bool hashComing_ = false;   // ... and for the file's hash
    bool copyDue_ = false;      // edited: asked as soon as the hash is in (or will not come)
    BaseCopySource copySource_;
    std::function<void(quint64, const BaseCopySource&)> baseCopyWanted_;
};

}  // namespace recovery
