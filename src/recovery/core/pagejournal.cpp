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
    baseFile_ = FileIdentity{};
    if (!base.hasCopy || base.copy.size() <= baseCopyLimit) {
        baseFile_ = base.file;
        writer_.replace(name_, encodeBase(sequence_, base, saved));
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
    writer_.replace(name_, std::move(out));
}

void PageJournal::discard() {
    writer_.remove(name_);
    sequence_ = 0;
    stale_ = true;
    baseFile_ = FileIdentity{};
}

bool PageJournal::fileHashed(const FileIdentity& file, quint64 hash) {
    if (stale_ || !baseFile_.known || file != baseFile_) return false;
    writer_.append(name_, encodeFileHash(++sequence_, file, hash));
    return true;
}

void PageJournal::edited(const text::Edit& e, QByteArrayView inserted) {
    if (stale_) {
        setBase(makeBase(FileIdentity{}, snapshot_ ? snapshot_() : QByteArray()), false);
        return;
    }
    QByteArray out;
    encode(e.bytePos, e.removedBytes, inserted, out);
    if (!out.isEmpty()) writer_.append(name_, std::move(out));
}

void PageJournal::editedMany(const text::Document& doc, const text::Edit&, const std::vector<text::ByteEdit>& each) {
    if (stale_) {
        setBase(makeBase(FileIdentity{}, snapshot_ ? snapshot_() : QByteArray()), false);
        return;
    }
    QByteArray out;
    for (const text::ByteEdit& b : each) {
        encode(b.bytePos, b.removedBytes, doc.bytes(b.bytePos, b.insertedBytes), out);
        if (out.size() >= (qsizetype(1) << 20)) writer_.append(name_, std::exchange(out, QByteArray()));
    }
    if (!out.isEmpty()) writer_.append(name_, std::move(out));
}

void PageJournal::encode(qint64 bytePos, qint64 removedBytes, QByteArrayView inserted, QByteArray& out) {
    if (removedBytes > 0) out.append(encodeDelete(++sequence_, bytePos, removedBytes));
    for (qsizetype at = 0; at < inserted.size();) {
        const qsizetype n = std::min<qsizetype>(inserted.size() - at, maxPayloadBytes - 8);
        out.append(encodeInsert(++sequence_, bytePos + at, inserted.sliced(at, n)));
        at += n;
    }
}

}  // namespace recovery
