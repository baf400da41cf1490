// The journal's records and reader: what is written reads back, and damage of any kind
// gives the sound prefix and a reason, never a crash or a wrong text.
#include "recovery/core/record.h"
#include "recovery/replayed_text.h"
#include <gtest/gtest.h>
#include <limits>

using namespace recovery;

namespace {

// A small journal: a base and edits, with the text after each record for reference.
struct Fixture {
    QByteArray journal;
    std::vector<qint64> ends;           // byte offset after each record
    std::vector<QByteArray> textAfter;  // the page text after each record
};

// The record of a base that copies `text` (an untitled page's: no file).
QByteArray copyingBase(quint64 seq, const QByteArray& text) {
    Base b;
    b.textBytes = text.size();
    b.hasCopy = true;
    b.copy = text;
    return encodeBase(seq, b, false);
}

// Writes a journal record by record from a base that copies `start`; `text` is kept as the
// page's text after each record, which add() notes beside it.
struct Building {
    explicit Building(const QByteArray& start) : text(start) {
        add(copyingBase(++seq, text));
    }
    void add(const QByteArray& rec) {
        f.journal += rec;
        f.ends.push_back(f.journal.size());
        f.textAfter.push_back(text);
    }
    Fixture f;
    QByteArray text;
    quint64 seq = 0;  // the last record's sequence number
};

Fixture smallJournal() {
    Building j("Hello\r\nworld");
    j.text.insert(5, ",");
    j.add(encodeInsert(++j.seq, 5, ","));
    j.text.remove(0, 1);
    j.add(encodeDelete(++j.seq, 0, 1));
    j.text.insert(j.text.size(), "\xE2\x82\xAC!");
    j.add(encodeInsert(++j.seq, j.text.size() - 4, "\xE2\x82\xAC!"));
    return j.f;
}

// The byte array's form of a batch: [pos, pos + removed) of `text` became `inserted`.
struct PlainEdit {
    qint64 pos, removed;
    QByteArray inserted;
};
QByteArray applied(const QByteArray& text, const std::vector<PlainEdit>& edits) {
    QByteArray out;
    qint64 from = 0;
    for (const PlainEdit& e : edits) {
        out += text.mid(from, e.pos - from) + e.inserted;
        from = e.pos + e.removed;
    }
    return out + text.mid(from);
}

// Every kind of step: typing; a Replace All in parts of a few bytes whose edits take each
// form (the shared text, bytes of their own, the shared text twice around an empty gap and
// around a short one); a whole-text step longer than a part, its Undo and the Undo of that;
// typing after.
Fixture stepJournal() {
    Building j("one two, two three two; twotwo two-two end\r\n");
    j.text.insert(0, ">");
    j.add(encodeInsert(++j.seq, 0, ">"));

    std::vector<PlainEdit> edits;
    for (qsizetype at = j.text.indexOf("two"); at >= 0; at = j.text.indexOf("two", at + 3)) edits.push_back({at, 3, "2"});
    // "three" takes bytes of its own; "twotwo" and "two-two" are each one edit of "2" twice.
    edits.insert(edits.begin() + 2, {j.text.indexOf("three"), 5, "3\xE2\x82\xAC"});
    const auto join = [&](qsizetype k, const QByteArray& gap) {
        edits[size_t(k)] = {edits[size_t(k)].pos, qint64(6 + gap.size()), "2" + gap + "2"};
        edits.erase(edits.begin() + k + 1);
    };
    join(4, "");
    join(5, "-");
    BatchEncoder batch(j.seq + 1, "2", 8);
    for (const PlainEdit& e : edits) EXPECT_TRUE(batch.add(e.pos, e.removed, e.inserted));
    batch.finish();
    j.seq = batch.nextSequence() - 1;
    j.text = applied(j.text, edits);
    j.add(batch.take());

    const quint64 whole = j.seq + 1;
    const QByteArray before = j.text;
    j.text = j.text.toUpper();
    BatchEncoder upper(whole, j.text, 8);
    EXPECT_TRUE(upper.add(0, before.size(), j.text));
    upper.finish();
    j.seq = upper.nextSequence() - 1;
    j.add(upper.take());
    j.text = before;
    j.add(encodeUndo(++j.seq, whole));
    j.text = j.text.toUpper();
    ++j.seq;
    j.add(encodeUndo(j.seq, j.seq - 1));
    j.text += "!";
    j.add(encodeInsert(++j.seq, j.text.size() - 1, "!"));
    return j.f;
}

// The text after the records that lie whole in the first `bytes` bytes.
QByteArray expectedAfter(const Fixture& f, qint64 bytes) {
    QByteArray t = "<none>";
    for (size_t i = 0; i < f.ends.size() && f.ends[i] <= bytes; ++i) t = f.textAfter[i];
    return t;
}

EditRecord batchRecord(std::vector<BatchEdit> edits, const QByteArray& shared) {
    auto b = std::make_shared<Batch>();
    b->shared = shared;
    for (const BatchEdit& x : edits) b->push(x);
    EditRecord e;
    e.kind = EditRecord::Kind::Batch;
    e.sequence = 7;
    e.batch = b;
    return e;
}
EditRecord undoRecord(quint64 undoes) {
    EditRecord e;
    e.kind = EditRecord::Kind::Undo;
    e.sequence = 8;
    e.undoes = undoes;
    return e;
}

qint64 boundaryAtOrBefore(const Fixture& f, qint64 bytes) {
    qint64 b = 0;
    for (qint64 e : f.ends)
        if (e <= bytes) b = e;
    return b;
}

// Where each record of a sound journal begins (a batch's parts each one record).
std::vector<qint64> recordStarts(const QByteArray& journal) {
    std::vector<qint64> starts;
    for (qint64 at = 0; at < journal.size();) {
        starts.push_back(at);
        quint32 length = 0;
        for (int i = 0; i < 4; ++i) length |= quint32(quint8(journal[at + 4 + i])) << (8 * i);
        at += recordHeaderBytes + length + recordTrailerBytes;
    }
    return starts;
}

}  // namespace

TEST(JournalRecords, CrcIsCastagnoli) {
    // The check value of CRC-32C for "123456789".
    EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
    // Bit by bit from the definition, for every length around the eight-byte steps, every
    // start, and continued from an earlier part.
    auto bitwise = [](QByteArrayView b) {
        quint32 c = ~0u;
        for (char ch : b) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        }
        return ~c;
    };
    QByteArray data;
    for (int i = 0; i < 96; ++i) data += char(i * 37 + 11);
    for (qsizetype from = 0; from < 8; ++from)
        for (qsizetype n = 0; from + n <= data.size(); ++n) {
            const QByteArrayView b = QByteArrayView(data).sliced(from, n);
            ASSERT_EQ(crc32c(b), bitwise(b)) << from << " " << n;
            ASSERT_EQ(crc32c(b.sliced(n / 2), crc32c(b.first(n / 2))), bitwise(b)) << from << " " << n;
        }
}

TEST(JournalRecords, WholeJournalReadsBackEveryEdit) {
    const Fixture f = smallJournal();
    const Replay r = readJournal(f.journal);
    EXPECT_FALSE(r.damaged) << r.problem.toStdString();
    EXPECT_EQ(r.validBytes, f.journal.size());
    EXPECT_EQ(r.lastSequence, f.ends.size());
    EXPECT_EQ(textOf(r), f.textAfter.back());
    EXPECT_TRUE(r.unsaved());
}

TEST(JournalRecords, EveryKindOfStepReadsBackAsWritten) {
    const Fixture f = stepJournal();
    const Replay r = readJournal(f.journal);
    EXPECT_FALSE(r.damaged) << r.problem.toStdString();
    EXPECT_EQ(r.validBytes, f.journal.size());
    EXPECT_EQ(textOf(r), f.textAfter.back());
    EXPECT_EQ(replayedOf(r), f.textAfter.back());
    // Typing, the Replace All, the whole-text step, two Undos, typing: one step each.
    ASSERT_EQ(r.edits.size(), 6u);
    const EditRecord::Kind kinds[] = {EditRecord::Kind::Plain, EditRecord::Kind::Batch, EditRecord::Kind::Batch,
                                      EditRecord::Kind::Undo,  EditRecord::Kind::Undo,  EditRecord::Kind::Plain};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(int(r.edits[k].kind), int(kinds[k])) << k;
    EXPECT_EQ(r.edits[3].undoes, r.edits[2].sequence);
    EXPECT_EQ(r.edits[4].undoes, r.edits[3].sequence);
    const Batch& b = *r.edits[1].batch;
    EXPECT_EQ(b.shared, QByteArray("2"));
    const std::vector<BatchEdit> edits = b.edits();
    ASSERT_EQ(edits.size(), 6u);
    EXPECT_EQ(b.count, 6);
    EXPECT_EQ(b.insertedOf(edits[2]), QByteArrayView("3\xE2\x82\xAC"));
    EXPECT_EQ(b.insertedOf(edits[4]), QByteArrayView("22"));
    EXPECT_EQ(b.insertedOf(edits[5]), QByteArrayView("2-2"));
    EXPECT_EQ(edits[5].removed, 7);
}

TEST(JournalRecords, TruncationAtEveryOffsetKeepsTheWholeRecordsBefore) {
    for (const Fixture& f : {smallJournal(), stepJournal()})
        for (qint64 n = 0; n <= f.journal.size(); ++n) {
            const Replay r = readJournal(QByteArrayView(f.journal).first(n));
            SCOPED_TRACE(n);
            EXPECT_EQ(r.validBytes, boundaryAtOrBefore(f, n));
            EXPECT_EQ(r.damaged, r.validBytes != n);
            EXPECT_EQ(textOf(r), expectedAfter(f, n));
            EXPECT_EQ(replayedOf(r), expectedAfter(f, n));
        }
}

TEST(JournalRecords, AnyByteChangedStopsAtTheRecordItIsIn) {
    for (const Fixture& f : {smallJournal(), stepJournal()})
        for (qsizetype i = 0; i < f.journal.size(); ++i) {
            for (char mask : {char(0x01), char(0x80), char(0xFF)}) {
                QByteArray bad = f.journal;
                bad[i] = char(bad[i] ^ mask);
                const Replay r = readJournal(bad);
                SCOPED_TRACE(testing::Message() << "byte " << i << " mask " << int(quint8(mask)));
                EXPECT_TRUE(r.damaged);
                EXPECT_EQ(r.validBytes, boundaryAtOrBefore(f, i));
                EXPECT_EQ(textOf(r), expectedAfter(f, i));
                EXPECT_EQ(replayedOf(r), expectedAfter(f, i));
            }
        }
}

// A record lost from the middle (a block the disk never wrote) leaves the one after it out
// of order, its frame sound: the read stops where the lost one began, with the steps that
// lie whole before it.
TEST(JournalRecords, ARecordDroppedStopsTheReadWhereItBegan) {
    for (const Fixture& f : {smallJournal(), stepJournal()}) {
        const std::vector<qint64> starts = recordStarts(f.journal);
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            QByteArray bytes = f.journal;
            bytes.remove(starts[k], starts[k + 1] - starts[k]);
            const Replay r = readJournal(bytes);
            SCOPED_TRACE(testing::Message() << "record " << k << " of " << starts.size());
            EXPECT_TRUE(r.damaged);
            EXPECT_EQ(r.validBytes, boundaryAtOrBefore(f, starts[k]));
            EXPECT_EQ(textOf(r), expectedAfter(f, starts[k]));
            EXPECT_EQ(replayedOf(r), expectedAfter(f, starts[k]));
        }
    }
}

TEST(JournalRecords, HostileRecordsAreRefusedWithAReason) {
    const QByteArray base = copyingBase(1, "abc");
    auto withLength = [](quint32 length) {
        QByteArray r = encodeInsert(2, 0, "x");
        for (int i = 0; i < 4; ++i) r[4 + i] = char((length >> (8 * i)) & 0xFF);
        return r;
    };
    struct Case {
        const char* what;
        QByteArray tail;  // after a sound base of "abc"
    } cases[] = {
        {"length of 2^32-1", withLength(std::numeric_limits<quint32>::max())},
        {"length just above the limit", withLength(quint32(maxPayloadBytes) + 1)},
        {"length past the end of the file", withLength(1000)},
        {"unknown record type", encodeRecord(2, 99, "future")},
        {"sequence gap", encodeInsert(3, 0, "x")},
        {"sequence repeated", encodeInsert(1, 0, "x")},
        {"delete payload too short", encodeRecord(2, quint8(RecordType::Delete), QByteArray(9, '\0'))},
        {"insert without a position", encodeRecord(2, quint8(RecordType::Insert), "abc")},
        {"base copy of the wrong length", encodeRecord(2, quint8(RecordType::Checkpoint), QByteArray(41, '\2'))},
        {"zero bytes of garbage", QByteArray(64, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Replay r = readJournal(base + c.tail);
        EXPECT_TRUE(r.damaged);
        EXPECT_FALSE(r.problem.isEmpty());
        EXPECT_EQ(r.validBytes, base.size());
        EXPECT_EQ(textOf(r), QByteArray("abc"));
    }
}

// A whole, sound record at the payload limit is read; one byte past it is refused for its
// length, though its CRC is right and the journal holds all of it.
TEST(JournalRecords, ASoundRecordIsReadUpToThePayloadLimitAndNotAByteBeyond) {
    const QByteArray base = copyingBase(1, "abc");
    for (const qsizetype beyond : {0, 1}) {
        SCOPED_TRACE(beyond);
        const QByteArray typed(qsizetype(maxPayloadBytes) - 8 + beyond, 'x');  // 8: the position
        const Replay r = readJournal(base + encodeInsert(2, 3, typed));
        EXPECT_EQ(r.damaged, beyond > 0);
        if (beyond == 0) {
            EXPECT_TRUE(textOf(r) == "abc" + typed);
        } else {
            EXPECT_EQ(r.validBytes, base.size());
            EXPECT_EQ(textOf(r), QByteArray("abc"));
            EXPECT_TRUE(r.problem.contains(QStringLiteral("claims"))) << r.problem.toStdString();
        }
    }
}

TEST(JournalRecords, HostileStepRecordsAreRefusedWithAReason) {
    const QByteArray base = copyingBase(1, "abc");
    auto part = [](quint64 seq, const QByteArray& payload) {
        return encodeRecord(seq, quint8(RecordType::Batch), payload);
    };
    auto batchOf = [](quint64 seq, QByteArrayView shared, qint64 pos, qint64 removed, QByteArrayView inserted) {
        BatchEncoder e(seq, shared);
        e.add(pos, removed, inserted);
        e.finish();
        return e.take();
    };
    // An edit: gap 0, one byte removed, the shared text (flags, then an empty shared text).
    const QByteArray edit("\x00\x01\x00", 3);
    struct Case {
        const char* what;
        QByteArray sound;  // records after the base that hold
        QByteArray bad;    // the first one that does not, and what follows
        QByteArray text;   // the sound prefix's text
    } cases[] = {
        {"a part without its first", {}, part(2, QByteArray("\x02\x00", 2) + edit), "abc"},
        {"a first part inside a step",
         {},
         part(2, QByteArray("\x01\x00", 2)) + part(3, QByteArray("\x03\x00", 2) + edit),
         "abc"},
        {"unknown flags", {}, part(2, QByteArray("\x07\x00", 2) + edit), "abc"},
        {"the shared text after an edit",
         {},
         part(2, QByteArray("\x01\x01x", 3) + edit) + part(3, QByteArray("\x02\x01y", 3)),
         "abc"},
        {"a shared text past the payload", {}, part(2, QByteArray("\x03\x09x", 3)), "abc"},
        {"an unknown form", {}, part(2, QByteArray("\x03\x00\x00\x01\x09", 5)), "abc"},
        {"a varint of ten bytes",
         {},
         part(2, QByteArray("\x03\x00", 2) + QByteArray(9, '\xFF') + "\x01\x01\x00"),
         "abc"},
        {"a position of 2^62", {}, part(2, QByteArray("\x03\x00", 2) + QByteArray(8, '\x80') + "\x40\x01\x00"), "abc"},
        {"a literal past the payload",
         {},
         part(2, QByteArray("\x03\x00\x00\x01\x01\x05"
                            "ab",
                            8)),
         "abc"},
        {"gaps of a pattern past the payload", {}, part(2, QByteArray("\x03\x01x\x00\x01\x02\x07", 7)), "abc"},
        {"a step that changes nothing", {}, part(2, QByteArray("\x03\x00\x00\x00\x01\x00", 6)), "abc"},
        {"a step cut before its last part", {}, part(2, QByteArray("\x01\x00", 2) + edit), "abc"},
        {"a record inside a step", {}, part(2, QByteArray("\x01\x00", 2) + edit) + encodeInsert(3, 0, "x"), "abc"},
        {"an Undo right after the base", {}, encodeUndo(2, 1), "abc"},
        {"an Undo of a typed edit", encodeInsert(2, 0, "x"), encodeUndo(3, 2), "xabc"},
        {"an Undo of a step not the last", batchOf(2, "Z", 0, 1, "Z") + encodeInsert(3, 0, "x"), encodeUndo(4, 2),
         "xZbc"},
        {"an Undo naming itself", batchOf(2, "Z", 0, 1, "Z"), encodeUndo(3, 3), "Zbc"},
        {"an Undo of the wrong length", batchOf(2, "Z", 0, 1, "Z"),
         encodeRecord(3, quint8(RecordType::Undo), QByteArray("\x02\0\0\0\0\0\0\0\0", 9)), "Zbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Replay r = readJournal(base + c.sound + c.bad);
        EXPECT_TRUE(r.damaged);
        EXPECT_FALSE(r.problem.isEmpty());
        EXPECT_EQ(r.validBytes, base.size() + c.sound.size());
        EXPECT_EQ(r.lastSequence, readJournal(base + c.sound).lastSequence);
        EXPECT_EQ(textOf(r), c.text);
        EXPECT_EQ(replayedOf(r), c.text);
    }
}

TEST(JournalRecords, EditsPastTheEndStopTheReplayAndKeepThePrefix) {
    struct Case {
        const char* what;
        EditRecord bad;
    } cases[] = {
        {"insert past the end", {true, 4, 1, "x"}},
        {"delete starting past the end", {false, 4, 1, {}}},
        {"delete running past the end", {false, 3, 2, {}}},
        {"delete of 2^63-1 bytes", {false, 1, std::numeric_limits<qint64>::max(), {}}},
        {"a batch running past the end", batchRecord({{2, 3, 1, -1}}, "x")},
        {"a batch starting past the end", batchRecord({{0, 1, 1, -1}, {5, 0, 1, -1}}, "x")},
        {"an Undo of a typed edit", undoRecord(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray text = "abc";
        QString problem;
        std::vector<EditRecord> edits{{true, 3, 1, "d"}, c.bad, {true, 0, 1, "z"}};
        // After the first edit the text is "abcd"; the bad one lies past it.
        if (c.bad.insert && c.bad.kind == EditRecord::Kind::Plain) edits[1].pos = 5;
        EXPECT_FALSE(applyEdits(text, edits, problem));
        EXPECT_EQ(text, QByteArray("abcd"));
        EXPECT_TRUE(problem.contains(QStringLiteral("2 of 3"))) << problem.toStdString();

        // Onto the document model: the same stop, the same prefix kept.
        Replay r;
        r.hasBase = true;
        r.edits = edits;
        text::Document doc;
        doc.load("abc");
        problem.clear();
        EXPECT_FALSE(replayOnto(doc, r, {}, problem));
        EXPECT_EQ(doc.bytes(0, doc.byteLength()), QByteArray("abcd"));
        EXPECT_TRUE(problem.contains(QStringLiteral("2 of 3"))) << problem.toStdString();
    }
}

TEST(JournalReplay, TypedRunsComeBackAsTheEditsOneByOneLeaveThem) {
    // The replay gathers typing into one edit: every shape of a run, and of what ends it,
    // against the edits applied one by one to a byte array; the model checked whole.
    const EditRecord batch = batchRecord({{1, 1, 1, -1}}, "#");
    const EditRecord ins = {true, 0, 0, {}};
    auto insert = [&](qint64 pos, const QByteArray& b) {
        EditRecord e = ins;
        e.pos = pos;
        e.length = b.size();
        e.bytes = b;
        return e;
    };
    auto erase = [](qint64 pos, qint64 n) { return EditRecord{false, pos, n, {}}; };
    struct Case {
        const char* what;
        QByteArray base;
        std::vector<EditRecord> edits;
    } cases[] = {
        {"typed forward in the middle", "abcdef", {insert(2, "h"), insert(3, "e"), insert(4, "y")}},
        {"typed with Backspaces of its own bytes",
         "abc",
         {insert(0, "x"), insert(1, "y"), insert(2, "z"), erase(2, 1), erase(1, 1), insert(1, "Q")}},
        {"every byte of the run taken back, then typing on", "abc", {insert(1, "x"), erase(1, 1), insert(1, "y")}},
        {"a Backspace reaching before the run", "abc", {insert(1, "x"), insert(2, "y"), erase(0, 3)}},
        {"a delete inside the run, not at its end", "abc", {insert(1, "xyz"), erase(2, 1), insert(3, "!")}},
        {"Delete of the run's last byte then past it", "abc", {insert(0, "xy"), erase(1, 1), erase(1, 1)}},
        {"a jump elsewhere and typing there",
         "abcdef",
         {insert(1, "x"), insert(2, "y"), insert(6, "z"), insert(7, "w")}},
        {"typed at the end of the text", "ab", {insert(2, "c"), insert(3, "d")}},
        {"a character typed in two records", "ab", {insert(1, "\xE2\x82"), insert(3, "\xAC")}},
        {"a CR then its LF typed as two records", "ab", {insert(1, "\r"), insert(2, "\n"), insert(3, "c")}},
        {"an LF typed after a CR of the text", "a\rb", {insert(2, "\n"), insert(3, "x")}},
        {"a Backspace splitting a CR LF typed", "ab", {insert(1, "\r\n"), erase(2, 1)}},
        {"typing, a batch, typing where the run ended",
         "abcd",
         {insert(0, "x"), insert(1, "y"), batch, insert(2, "z")}},
        {"typing then an edit past the end", "ab", {insert(2, "c"), insert(3, "d"), insert(9, "e")}},
        {"typing then a delete past the end", "ab", {insert(2, "c"), erase(3, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replay r;
        r.hasBase = true;
        r.base.hasCopy = true;
        r.base.copy = c.base;
        r.edits = c.edits;
        QByteArray want = c.base;
        QString wantProblem;
        const bool wantOk = applyEdits(want, c.edits, wantProblem);

        text::Document doc;
        doc.load(c.base);
        QString problem;
        EXPECT_EQ(replayOnto(doc, r, {}, problem), wantOk);
        EXPECT_EQ(problem, wantProblem);
        reference::Page ref{want};
        EXPECT_EQ(reference::difference(doc, ref), "");
    }
    // A paste past what a run gathers (1 MiB), typing after it, Backspaces into it.
    const QByteArray paste(qsizetype(1) << 20, 'p');
    Replay r;
    r.hasBase = true;
    r.edits = {insert(1, "ab"),
               insert(3, paste),
               insert(3 + paste.size(), "x"),
               erase(3 + paste.size(), 1),
               erase(2 + paste.size(), 2),
               insert(1 + paste.size(), "\r\n")};
    QByteArray want = "abc";
    QString problem;
    ASSERT_TRUE(applyEdits(want, r.edits, problem));
    text::Document doc;
    doc.load("abc");
    EXPECT_TRUE(replayOnto(doc, r, {}, problem));
    EXPECT_EQ(doc.bytes(0, doc.byteLength()), want);
    EXPECT_EQ(doc.lineCount(), 2);
    EXPECT_EQ(doc.utf16Length(), want.size());
}

TEST(JournalReplay, ProgressHearsEveryEditAndItsStopLeavesAPrefix) {
    // 10,000 one-byte inserts into "end", each at the front or each after the one before
    // (a run of typing, gathered into one edit), then a stop asked at each report.
    for (const bool forward : {false, true})
        for (int stopAt : {-1, 0, 1, 2}) {
            SCOPED_TRACE(forward ? "typed forward" : "typed at the front");
            SCOPED_TRACE(stopAt);
            Replay r;
            r.hasBase = true;
            // The text after the first k edits.
            auto after = [&](qint64 k) {
                QByteArray t = "end";
                QString none;
                const std::vector<EditRecord> some(r.edits.begin(), r.edits.begin() + k);
                applyEdits(t, some, none);
                return t;
            };
            for (int i = 0; i < 10000; ++i)
                r.edits.push_back({true, forward ? i : 0, 1, QByteArray(1, char('a' + i % 26))});
            const QByteArray expected = after(10000);
            text::Document doc;
            doc.load("end");
            std::vector<std::pair<qint64, qint64>> heard;
            QString problem = "stale";
            const bool ok = replayOnto(
                doc, r,
                [&](qint64 done, qint64 total) {
                    heard.push_back({done, total});
                    return int(heard.size()) - 1 != stopAt;
                },
                problem);
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            ASSERT_FALSE(heard.empty());
            for (size_t k = 1; k < heard.size(); ++k) EXPECT_GT(heard[k].first, heard[k - 1].first);
            for (const auto& h : heard) EXPECT_EQ(h.second, 10000);
            const QByteArray now = doc.bytes(0, doc.byteLength());
            if (stopAt < 0) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(heard.back().first, 10000);
                EXPECT_EQ(now, expected);
            } else {
                EXPECT_FALSE(ok);
                ASSERT_EQ(int(heard.size()), stopAt + 1);
                // What was replayed is exactly the edits done when the stop came.
                EXPECT_EQ(now, after(heard.back().first));
            }
        }
}

// A Replace All large enough to be replayed in parts, each filled on a thread of its own:
// the shared text and literals, neighbours near enough to be joined, edits that cut a CR LF
// or a character (inside a run of copied gaps they need no widening), far ones whose gaps
// stay pieces. The page is what the edits applied one
// by one give, and its one step goes back whole; a stop heard in it leaves the text before.
TEST(JournalReplay, ALargeStepInPartsGivesWhatTheEditsOneByOneGive) {
    const QByteArray line = "a line with a word \xC3\xA9 in it\r\n";
    const QByteArray base = line.repeated(70000);
    std::vector<PlainEdit> edits;
    for (qsizetype k = 0, at = 0; k < 70000; ++k, at += line.size()) {
        const qsizetype word = at + 14;
        if (k % 5000 == 4999) continue;                       // a gap of two lines, copied
        if (k > 40000 && k < 40006) continue;                 // one of six, kept as pieces
        if (k % 1000 == 7) {
            edits.push_back({word, 2, "X"});      // two near neighbours, joined
            edits.push_back({word + 4, 1, "Y"});
        } else if (k % 700 == 3) {
            edits.push_back({at + line.size() - 2, 1, ""});  // the CR of a CR LF
        } else if (k % 900 == 5) {
            edits.push_back({at + line.size() - 1, 0, "\n"});  // an LF between a CR and its LF
        } else if (k % 800 == 6) {
            edits.push_back({at + 20, 1, "\x82\xAC"});  // continuation bytes after a lead byte
        } else {
            edits.push_back({word, 4, k % 97 == 0 ? QByteArray("w\xE2\x82\xAC") : QByteArray("W")});
        }
    }
    BatchEncoder enc(2, "W");
    for (const PlainEdit& e : edits) ASSERT_TRUE(enc.add(e.pos, e.removed, e.inserted));
    enc.finish();
    const QByteArray journal = copyingBase(1, base) + enc.take();
    const Replay r = readJournal(journal);
    ASSERT_FALSE(r.damaged) << r.problem.toStdString();
    ASSERT_EQ(r.edits.size(), 1u);
    ASSERT_GE(r.edits[0].batch->marks.size(), 2u) << "too few edits to be replayed in parts";
    const QByteArray want = applied(base, edits);

    for (const int stopAt : {-1, 1}) {
        SCOPED_TRACE(stopAt);
        text::Document doc;
        doc.load(base);
        QString problem;
        int reports = 0;
        const bool ok = replayOnto(doc, r, [&](qint64, qint64) { return reports++ != stopAt; }, problem);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        if (stopAt >= 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(doc.bytes(0, doc.byteLength()), base);
            EXPECT_FALSE(doc.canUndo());
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_GT(reports, 2) << "the step reports as it goes";
        reference::Page ref{want};
        ASSERT_EQ(reference::difference(doc, ref, false), "");
        doc.undo();
        EXPECT_EQ(doc.bytes(0, doc.byteLength()), base);
    }
}

// Marks every few edits for the length of a test (Batch::setMarkSpacing), so that a short
// step is replayed in parts.
struct MarkSpacing {
    explicit MarkSpacing(qint64 edits) { Batch::setMarkSpacing(edits); }
    ~MarkSpacing() { Batch::setMarkSpacing(Batch::markEvery); }
};

// Found by the journal's fuzzer once batches were read in parts: a step whose first part
// removes the bytes typed inside a character (an insert that cut it), joining its halves
// again, and whose second part holds an edit that changes nothing.
TEST(JournalReplay, AStepInPartsThatJoinsACutCharacterCountsItOnce) {
    const QByteArray base = "\r\xF0\x9F\x98\x80" "ba \xF0\x9F\x98\x80" "aa\r\r\xF0\x9F\x98\x80" "ba ";
    QByteArray journal = copyingBase(1, base) + encodeInsert(2, 4, "\r\r\r\r");
    const std::vector<PlainEdit> edits = {{4, 4, ""}, {13, 4, ""}, {25, 0, ""}};
    BatchEncoder enc(3, "");
    for (const PlainEdit& e : edits) ASSERT_TRUE(enc.add(e.pos, e.removed, e.inserted));
    enc.finish();
    journal += enc.take();
    const MarkSpacing spacing(1);
    const Replay r = readJournal(journal);
    ASSERT_FALSE(r.damaged) << r.problem.toStdString();
    ASSERT_EQ(r.edits.size(), 2u);
    ASSERT_EQ(r.edits[1].batch->marks.size(), 1u) << "not replayed in parts";
    QByteArray typed = base;
    typed.insert(4, "\r\r\r\r");
    EXPECT_EQ(replayedOf(r), applied(typed, edits));
}

TEST(JournalRecords, ALaterBaseReplacesEverythingBefore) {
    Base untitled;
    untitled.hasCopy = true;
    untitled.copy = "old";
    untitled.textBytes = 3;
    Base file;
    file.file.known = true;
    file.file.inode = 42;
    file.file.size = 7;
    file.textBytes = 7;
    const QByteArray j =
        encodeBase(1, untitled, false) + encodeInsert(2, 0, "x") + encodeBase(3, file, true) + encodeInsert(4, 7, "!");
    const Replay r = readJournal(j);
    ASSERT_FALSE(r.damaged) << r.problem.toStdString();
    ASSERT_TRUE(r.hasBase);
    EXPECT_TRUE(r.baseSaved);
    EXPECT_EQ(r.base.file, file.file);
    EXPECT_FALSE(r.base.hasCopy);
    ASSERT_EQ(r.edits.size(), 1u);
    EXPECT_EQ(r.edits[0].pos, 7);
    EXPECT_EQ(r.edits[0].bytes, QByteArray("!"));
}

TEST(JournalRecords, NothingUnsavedAfterASavedBaseAlone) {
    Base file;
    file.file.known = true;
    file.textBytes = 5;
    const Replay r = readJournal(encodeBase(1, file, true));
    EXPECT_FALSE(r.damaged);
    EXPECT_FALSE(r.unsaved());
    EXPECT_FALSE(readJournal(QByteArray()).unsaved());
    EXPECT_FALSE(readJournal(QByteArray()).damaged);  // an empty journal is simply empty
}

namespace {
QByteArray le64(quint64 v) {
    QByteArray b;
    for (int i = 0; i < 8; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
// A file's identity laid out as every record has named one from the start: device, inode,
// size, mtime.
QByteArray identityBytes(const FileIdentity& id) {
    return le64(id.device) + le64(id.inode) + le64(quint64(id.size)) + le64(quint64(id.mtimeNs));
}
}  // namespace

// Journals written before the file's ctime was kept, byte for byte as that program wrote
// them: they read, their identities without a ctime, and match the file's identity now
// by the rest of it; the ctime a new journal writes reads back in every record that names
// a file.
TEST(JournalRecords, RecordsFromBeforeTheCtimeStillReadAndNewOnesKeepIt) {
    FileIdentity id;
    id.known = true;
    id.device = 0x801;
    id.inode = 123456789;
    id.size = 9;
    id.mtimeNs = 1700000000123456789;
    const QByteArray text = "old\r\npage";
    struct Case {
        const char* what;
        QByteArray hashPayload;  // after the identity
        HashKind kind;
    } cases[] = {
        {"a hash before the kinds", le64(77), HashKind::Whole},
        {"a hash of the Parts kind", le64(77) + QByteArray(1, char(HashKind::Parts)), HashKind::Parts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray journal =
            encodeRecord(1, quint8(RecordType::Saved), QByteArray(1, char(1 | 2)) + identityBytes(id) +
                                                            le64(quint64(text.size())) + text) +
            encodeRecord(2, quint8(RecordType::FileHash), identityBytes(id) + c.hashPayload) +
            encodeRecord(3, quint8(RecordType::BaseCopy),
                         identityBytes(id) + QByteArray(1, char(1 | 0x80)) + le64(9) + le64(88) + "base-0001") +
            encodeInsert(4, text.size(), "!");
        const Replay r = readJournal(journal);
        ASSERT_FALSE(r.damaged) << r.problem.toStdString();
        ASSERT_TRUE(r.hasBase);
        EXPECT_TRUE(r.baseSaved);
        EXPECT_TRUE(r.base.file.known);
        EXPECT_FALSE(r.base.file.ctimeKnown);
        EXPECT_EQ(r.base.file.device, id.device);
        EXPECT_EQ(r.base.file.inode, id.inode);
        EXPECT_EQ(r.base.file.size, id.size);
        EXPECT_EQ(r.base.file.mtimeNs, id.mtimeNs);
        EXPECT_EQ(r.base.copy, text);
        EXPECT_TRUE(r.base.hashKnown);
        EXPECT_EQ(r.base.hash, 77u);
        EXPECT_EQ(int(r.base.hashKind), int(c.kind));
        ASSERT_TRUE(r.base.baseCopy.known);
        EXPECT_EQ(r.base.baseCopy.name, QStringLiteral("base-0001"));
        EXPECT_EQ(r.base.baseCopy.hash, 88u);
        ASSERT_EQ(r.edits.size(), 1u);
        // The file as it is now, ctime and all, is the file that journal knew.
        FileIdentity now = id;
        now.ctimeKnown = true;
        now.ctimeNs = 1700000000999999999;
        EXPECT_EQ(r.base.file, now);
        now.mtimeNs += 1;
        EXPECT_NE(r.base.file, now);
    }

    FileIdentity withCtime = id;
    withCtime.ctimeKnown = true;
    withCtime.ctimeNs = 1700000000555555555;
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "a base with its copy" : "a base without a copy");
        Base b;
        b.file = withCtime;
        b.textBytes = text.size();
        b.hasCopy = copy;
        if (copy) b.copy = text;
        BaseCopyRef ref;
        ref.known = true;
        ref.kind = BaseCopyRef::Kind::FileBytes;
        ref.size = 9;
        ref.hash = 88;
        ref.name = QStringLiteral("base-0002");
        const Replay r = readJournal(encodeBase(1, b, true) + encodeFileHash(2, withCtime, 77) +
                                     encodeBaseCopy(3, withCtime, ref));
        ASSERT_FALSE(r.damaged) << r.problem.toStdString();
        EXPECT_TRUE(r.base.file.ctimeKnown);
        EXPECT_EQ(r.base.file.ctimeNs, withCtime.ctimeNs);
        EXPECT_EQ(r.base.copy, copy ? text : QByteArray());
        EXPECT_TRUE(r.base.hashKnown) << "the hash names the base's file, ctime and all";
        EXPECT_TRUE(r.base.baseCopy.known);
        EXPECT_EQ(r.base.baseCopy.name, ref.name);
        // A hash of the same file as another program left it (another ctime) is not this base's.
        FileIdentity rewritten = withCtime;
        rewritten.ctimeNs += 1;
        const Replay other = readJournal(encodeBase(1, b, true) + encodeFileHash(2, rewritten, 77) +
                                         encodeBaseCopy(3, rewritten, ref));
        ASSERT_FALSE(other.damaged) << other.problem.toStdString();
        EXPECT_FALSE(other.base.hashKnown);
        EXPECT_FALSE(other.base.baseCopy.known);
    }
}
