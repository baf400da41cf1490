// The Find Next engine against the plain search of support/search_reference.h (Qt's own
// case-insensitive search), in both of its forms: over UTF-16 (findText) and over a page's
// UTF-8 (findTextUtf8).
#include "fuzz_text.h"
#include "search/core/findtext.h"
#include "support/search_reference.h"
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& text, const QString& needle, qint64 from, qint64 want,
                       qint64 got) {
    std::fprintf(stderr, "%s: text %s needle %s from %lld: expected %lld, got %lld\n", what,
                 fuzztext::units(text).c_str(), fuzztext::units(needle).c_str(), (long long)from, (long long)want,
                 (long long)got);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QString needle = fuzztext::text(in, 8);
    const QString text = fuzztext::text(in, 512);
    const qint64 from = in.ConsumeIntegralInRange<qint64>(-2, text.size() + 2);
    const qint64 want = reference::find(text, needle, from);
    const qint64 got = findText(text, needle, from);
    if (got != want) fail("findText", text, needle, from, want, got);

    // The page's own search works on its UTF-8 from a character's first byte.
    if (needle.isEmpty()) return 0;
    const qint64 start = std::max<qint64>(from, 1);
    if (start > text.size() || text.at(qsizetype(start - 1)).isLowSurrogate()) return 0;
    const QByteArray bytes = text.toUtf8();
    const qint64 startByte = text.left(qsizetype(start - 1)).toUtf8().size();
    const qint64 at = findTextUtf8(bytes, needle, startByte);
    const qint64 got8 = at < 0 ? 0 : QString::fromUtf8(bytes.left(qsizetype(at))).size() + 1;
    if (got8 != want) fail("findTextUtf8", text, needle, from, want, got8);
    return 0;
}
