#pragma once
// A list of replacements handed to a batch in parts (tests and fuzzers of the parts path).
#include "text/document.h"
#include "text/replace_batch.h"
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace reference {

// The replacements cut into parts, each read by a source of its own on whichever thread
// fills it: before every `every`-th replacement, only where it begins 8 bytes or more after
// the end of the one before (`clear`), or wherever the count falls.
struct ListParts : text::ReplaceBatch::Parts {
    const std::vector<text::Replacement>& rs;
    std::vector<size_t> starts{0};
    const std::thread::id caller = std::this_thread::get_id();
    mutable std::atomic<int> elsewhere{0};  // parts read on another thread
    ListParts(const std::vector<text::Replacement>& r, size_t every, bool clear) : rs(r) {
        for (size_t i = 1; i < rs.size(); ++i) {
            const text::Replacement& before = rs[i - 1];
            const bool clearOf = rs[i].bytePos - (before.bytePos + before.byteLength) >= 8;
            if (i - starts.back() >= every && (clearOf || !clear)) starts.push_back(i);
        }
    }
    qsizetype count() const override { return qsizetype(starts.size()); }
    size_t end(qsizetype k) const { return size_t(k) + 1 < starts.size() ? starts[size_t(k) + 1] : rs.size(); }
    qint64 edits(qsizetype k) const override { return qint64(end(k) - starts[size_t(k)]); }
    std::unique_ptr<text::ReplaceBatch::Source> open(qsizetype k) const override {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        struct Range : text::ReplaceBatch::Source {
            const std::vector<text::Replacement>& rs;
            size_t at, end;
            Range(const std::vector<text::Replacement>& r, size_t a, size_t e) : rs(r), at(a), end(e) {}
            bool next(qint64& pos, qint64& length, QByteArrayView& utf8) override {
                if (at == end) return false;
                pos = rs[at].bytePos;
                length = rs[at].byteLength;
                utf8 = rs[at].utf8;
                ++at;
                return true;
            }
        };
        return std::make_unique<Range>(rs, starts[size_t(k)], end(k));
    }
};

}  // namespace reference
