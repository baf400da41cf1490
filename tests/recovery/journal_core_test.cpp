// The journal's records and reader: what is written reads back, and damage of any kind
// gives the sound prefix and a reason, never a crash or a wrong text.
#include "recovery/core/record.h"
#include "recovery/core/replay.h"
#include "support/document_reference.h"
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

Fixture smallJournal() {
    Fixture f;
    QByteArray text = "Hello\r\nworld";
    quint64 seq = 0;
    auto add = [&](const QByteArray& rec) {
        f.journal += rec;
        f.ends.push_back(f.journal.size());
        f.textAfter.push_back(text);
    };
    Base b;
    b.textBytes = text.size();
    b.hasCopy = true;
    b.copy = text;
    add(encodeBase(++seq, b, false));
    text.insert(5, ",");
    add(encodeInsert(++seq, 5, ","));
    text.remove(0, 1);
    add(encodeDelete(++seq, 0, 1));
    text.insert(text.size(), "\xE2\x82\xAC!");
    add(encodeInsert(++seq, text.size() - 4, "\xE2\x82\xAC!"));
    return f;
}

// The text a reader's result stands for, or "<none>" when it restores nothing.
QByteArray textOf(const Replay& r) {
    if (!r.hasBase) return "<none>";
    QByteArray t = r.base.copy;
    QString problem;
    if (!applyEdits(t, r.edits, problem)) return "<bad edit>";
    return t;
}

// The same replayed onto a document model, checked whole against the byte array.
QByteArray replayedOf(const Replay& r) {
    if (!r.hasBase) return "<none>";
    text::Document doc;
    doc.load(r.base.copy);
    QString problem;
    if (!replayOnto(doc, r, {}, problem)) return "<bad edit>";
    reference::Page ref{doc.bytes(0, doc.byteLength())};
    const std::string diff = reference::difference(doc, ref, false);
    if (!diff.empty()) return QByteArray("<model: ") + diff.c_str() + ">";
    return ref.b;
}

// The text after the records that lie whole in the first `bytes` bytes.
QByteArray expectedAfter(const Fixture& f, qint64 bytes) {
    QByteArray t = "<none>";
    for (size_t i = 0; i < f.ends.size() && f.ends[i] <= bytes; ++i) t = f.textAfter[i];
    return t;
}

qint64 boundaryAtOrBefore(const Fixture& f, qint64 bytes) {
    qint64 b = 0;
    for (qint64 e : f.ends)
        if (e <= bytes) b = e;
    return b;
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

TEST(JournalRecords, TruncationAtEveryOffsetKeepsTheWholeRecordsBefore) {
    const Fixture f = smallJournal();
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
    const Fixture f = smallJournal();
    for (qsizetype i = 0; i < f.journal.size(); ++i) {
        for (char mask : {char(0x01), char(0x80), char(0xFF)}) {
            QByteArray bad = f.journal;
            bad[i] = char(bad[i] ^ mask);
            const Replay r = readJournal(bad);
            SCOPED_TRACE(testing::Message() << "byte " << i << " mask " << int(quint8(mask)));
            EXPECT_TRUE(r.damaged);
            EXPECT_EQ(r.validBytes, boundaryAtOrBefore(f, i));
            EXPECT_EQ(textOf(r), expectedAfter(f, i));
        }
    }
}

TEST(JournalRecords, HostileRecordsAreRefusedWithAReason) {
    Base b;
    b.hasCopy = true;
    b.copy = "abc";
    b.textBytes = 3;
    const QByteArray base = encodeBase(1, b, false);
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

TEST(JournalRecords, EditsPastTheEndStopTheReplayAndKeepThePrefix) {
    struct Case {
        const char* what;
        EditRecord bad;
    } cases[] = {
        {"insert past the end", {true, 4, 1, "x"}},
        {"delete starting past the end", {false, 4, 1, {}}},
        {"delete running past the end", {false, 3, 2, {}}},
        {"delete of 2^63-1 bytes", {false, 1, std::numeric_limits<qint64>::max(), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray text = "abc";
        QString problem;
        std::vector<EditRecord> edits{{true, 3, 1, "d"}, c.bad, {true, 0, 1, "z"}};
        // After the first edit the text is "abcd"; the bad one lies past it.
        if (c.bad.insert) edits[1].pos = 5;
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

TEST(JournalReplay, ProgressHearsEveryEditAndItsStopLeavesAPrefix) {
    // 10,000 one-byte inserts at the front of "end", then a stop asked at each report.
    Replay r;
    r.hasBase = true;
    QByteArray expected = "end";
    for (int i = 0; i < 10000; ++i) {
        r.edits.push_back({true, 0, 1, QByteArray(1, char('a' + i % 26))});
        expected.prepend(char('a' + i % 26));
    }
    for (int stopAt : {-1, 0, 1, 2}) {
        SCOPED_TRACE(stopAt);
        text::Document doc;
        doc.load("end");
        std::vector<std::pair<qint64, qint64>> heard;
        QString problem = "stale";
        const bool ok = replayOnto(doc, r, [&](qint64 done, qint64 total) {
            heard.push_back({done, total});
            return int(heard.size()) - 1 != stopAt;
        }, problem);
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
            const qint64 done = heard.back().first;
            EXPECT_EQ(now, expected.right(3 + done));
        }
    }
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
