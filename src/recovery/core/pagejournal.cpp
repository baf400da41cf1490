#include "recovery/core/pagejournal.h"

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
    if (!base.hasCopy || base.copy.size() <= baseCopyLimit) {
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
}

void PageJournal::edited(const text::Edit& e, QByteArrayView inserted) {
    if (stale_) {
        setBase(makeBase(FileIdentity{}, snapshot_ ? snapshot_() : QByteArray()), false);
        return;
    }
    QByteArray out;
    if (e.removedBytes > 0) out = encodeDelete(++sequence_, e.bytePos, e.removedBytes);
    for (qsizetype at = 0; at < inserted.size();) {
        const qsizetype n = std::min<qsizetype>(inserted.size() - at, maxPayloadBytes - 8);
        out.append(encodeInsert(++sequence_, e.bytePos + at, inserted.sliced(at, n)));
        at += n;
    }
    if (!out.isEmpty()) writer_.append(name_, std::move(out));
}

}  // namespace recovery
