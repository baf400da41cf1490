#include "recovery/core/pagejournal.h"
#include <utility>

namespace recovery {

Base makeBase(const FileIdentity& file, const QByteArray& text) {
    Base b;
    b.file = file;
    b.textBytes = text.size();
    b.hasCopy = !file.known || text.size() <= baseCopyLimit;
    if (b.hasCopy) b.copy = text;
    return b;
}

PageJournal::PageJournal(Writer& writer, QString name, std::function<QByteArray()> snapshot)
    : writer_(writer), name_(std::move(name)), snapshot_(std::move(snapshot)) {}

void PageJournal::setBase(const Base& base, bool saved) {
    sequence_ = 1;
    stale_ = false;
    lastStep_ = 0;
    baseFile_ = FileIdentity{};
    newBase();
    if (!base.hasCopy || base.copy.size() <= baseCopyLimit) {
        baseFile_ = base.file;
        QByteArray record = encodeBase(sequence_, base, saved);
        journalBytes_ = record.size();
        writer_.replace(name_, std::move(record));
        return;
    }
    // No record may be longer than a reader believes: a large copy goes as an empty base
    // and the text in inserts after it.
    Base empty = base;
    empty.copy.clear();
    empty.textBytes = 0;
    empty.file = FileIdentity{};
    QByteArray out = encodeBase(sequence_, empty, false);
    const qsizetype piece = maxPayloadBytes - 8;
    for (qsizetype at = 0; at < base.copy.size(); at += piece)
        out.append(encodeInsert(++sequence_, at,
                                QByteArrayView(base.copy).sliced(at, std::min(piece, base.copy.size() - at))));
    journalBytes_ = out.size();
    writer_.replace(name_, std::move(out));
}

void PageJournal::append(QByteArray bytes) {
    journalBytes_ += bytes.size();
    writer_.append(name_, std::move(bytes));
    if (!doc_ || journalBytes_ <= std::max(2 * doc_->byteLength(), floorBytes_) || writer_.compacting()) return;
    // The checkpoint holds the text as these records left it; it is no base an Undo can go
    // behind, nor the file a hash would be of.
    writer_.checkpoint(name_, sequence_, doc_->snapshot());
    journalBytes_ = doc_->byteLength();
    lastStep_ = 0;
    baseFile_ = FileIdentity{};
}

void PageJournal::discard() {
    writer_.remove(name_);
    sequence_ = 0;
    stale_ = true;
    baseFile_ = FileIdentity{};
    lastStep_ = 0;
    newBase();
}

void PageJournal::offerBaseCopy(BaseCopySource source, bool hashComing) {
    if (stale_ || !baseFile_.known || source.file != baseFile_) return;
    copySource_ = std::move(source);
    copyOffered_ = true;
    hashComing_ = hashComing && !copySource_.hashKnown;
}

void PageJournal::fileNotHashed(const FileIdentity& file) {
    if (!copyOffered_ || copySource_.file != file) return;
    hashComing_ = false;
    if (copyDue_) askForBaseCopy();
}

void PageJournal::askForBaseCopy() {
    if (!copyOffered_) return;
    // The hash decides whether a clone is the base: a second at most for a gigabyte.
    if (hashComing_) {
        copyDue_ = true;
        return;
    }
    copyOffered_ = copyDue_ = false;
    // The handler gets the source; the page holds it no longer (its text may be large).
    const BaseCopySource source = std::exchange(copySource_, BaseCopySource{});
    if (baseCopyWanted_) baseCopyWanted_(generation_, source);
}

bool PageJournal::baseCopied(quint64 generation, const BaseCopyRef& copy) {
    if (stale_ || generation != generation_ || !baseFile_.known) return false;
    append(encodeBaseCopy(++sequence_, baseFile_, copy));
    return true;
}

bool PageJournal::fileHashed(const FileIdentity& file, quint64 hash) {
    if (stale_ || !baseFile_.known || file != baseFile_) return false;
    QByteArray record = encodeFileHash(++sequence_, file, hash);
    journalBytes_ += record.size();
    writer_.append(name_, std::move(record));
    if (copyOffered_ && copySource_.file == file) {
        copySource_.hashKnown = true;
        copySource_.hash = hash;
        hashComing_ = false;
        if (copyDue_) askForBaseCopy();
    }
    return true;
}

void PageJournal::edited(const text::Edit& e, QByteArrayView inserted) {
    if (stale_) {
        setBase(makeBase(FileIdentity{}, snapshot_ ? snapshot_() : QByteArray()), false);
        return;
    }
    if (e.origin == text::Edit::Origin::Undo && lastStep_ != 0) {
        const quint64 undone = lastStep_;
        lastStep_ = ++sequence_;
        append(encodeUndo(sequence_, undone));
        askForBaseCopy();
        return;
    }
    if (e.origin == text::Edit::Origin::Whole) {
        BatchEncoder batch(sequence_ + 1, inserted);
        batch.add(e.bytePos, e.removedBytes, inserted);
        batch.finish();
        lastStep_ = sequence_ + 1;
        sequence_ = batch.nextSequence() - 1;
        append(batch.take());
        askForBaseCopy();
        return;
    }
    lastStep_ = 0;
    QByteArray out;
    encode(e.bytePos, e.removedBytes, inserted, out);
    if (!out.isEmpty()) append(std::move(out));
    askForBaseCopy();
}

void PageJournal::editedMany(const text::Document& doc, const text::Edit&, const std::vector<text::ByteEdit>& each) {
    if (stale_) {
        setBase(makeBase(FileIdentity{}, snapshot_ ? snapshot_() : QByteArray()), false);
        return;
    }
    if (each.empty()) return;
    // The shared text: a lone match's new bytes, the shortest among the first edits (an edit
    // that joined neighbours holds it twice or more).
    const size_t probe = std::min<size_t>(each.size(), 64);
    size_t shortest = 0;
    for (size_t k = 1; k < probe; ++k)
        if (each[k].insertedBytes < each[shortest].insertedBytes) shortest = k;
    const QByteArray shared = doc.bytes(each[shortest].bytePos, each[shortest].insertedBytes);
    // Parts go to the writer a megabyte at a time.
    BatchEncoder batch(sequence_ + 1, shared);
    lastStep_ = sequence_ + 1;
    size_t i = 0;
    qint64 shift = 0;  // bytes the edits before add: their positions become the old text's
    auto record = [&](QByteArrayView inserted) {
        const text::ByteEdit& b = each[i++];
        batch.add(b.bytePos - shift, b.removedBytes, inserted);
        shift += b.insertedBytes - b.removedBytes;
        if (batch.pending() >= BatchEncoder::defaultPartBytes) {
            journalBytes_ += batch.pending();
            writer_.append(name_, batch.take());
        }
    };
    // The edits' new bytes lie in increasing order in the text as it is now: one pass over
    // its spans reads them all, not a lookup in the tree for each.
    {
        const qint64 first = each.front().bytePos;
        const qint64 last = each.back().bytePos + each.back().insertedBytes;
        qint64 at = first;
        QByteArray pending;  // the part of edit i's bytes read from earlier spans
        doc.forEachChunk(first, last, [&](QByteArrayView span) {
            const qint64 spanEnd = at + span.size();
            while (i < each.size()) {
                const text::ByteEdit& b = each[i];
                const qint64 from = b.bytePos + pending.size(), to = b.bytePos + b.insertedBytes;
                if (b.insertedBytes == 0) {
                    record({});
                } else if (from < at) {  // out of order: not what the document tells, but safe
                    pending.clear();
                    record(doc.bytes(b.bytePos, b.insertedBytes));
                } else if (from >= spanEnd) {
                    break;
                } else if (to <= spanEnd) {
                    const QByteArrayView part = span.sliced(from - at, to - from);
                    if (pending.isEmpty()) {
                        record(part);
                    } else {
                        pending.append(part);
                        record(pending);
                        pending.clear();
                    }
                } else {
                    pending.append(span.sliced(from - at));
                    break;
                }
            }
            at = spanEnd;
            return i < each.size();
        });
        // Whatever the spans did not reach (edits of no new bytes at the end).
        for (; i < each.size(); pending.clear()) record(doc.bytes(each[i].bytePos, each[i].insertedBytes));
    }
    batch.finish();
    sequence_ = batch.nextSequence() - 1;
    append(batch.take());
    askForBaseCopy();
}

void PageJournal::encode(qint64 bytePos, qint64 removedBytes, QByteArrayView inserted, QByteArray& out) {
    if (removedBytes > 0) appendDelete(out, ++sequence_, bytePos, removedBytes);
    for (qsizetype at = 0; at < inserted.size();) {
        const qsizetype n = std::min<qsizetype>(inserted.size() - at, maxPayloadBytes - 8);
        appendInsert(out, ++sequence_, bytePos + at, inserted.sliced(at, n));
        at += n;
    }
}

}  // namespace recovery
