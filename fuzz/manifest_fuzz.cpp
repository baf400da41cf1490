// The session manifest's decoder on any bytes, and on manifests the encoder wrote from the
// fuzz input.
//  1. A refused input leaves the manifest as it was; an accepted one names journals that
//     are plain names in the session folder and a current page among its pages.
//  2. What the encoder wrote decodes to the same manifest, field by field.
#include "recovery/core/session.h"
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The drawn bytes need not be UTF-8: fromUtf8 puts U+FFFD in place of invalid sequences, so the
// text has no lone surrogates, though it may be empty or hold NULs and line breaks.
QString anyText(FuzzedDataProvider& in, size_t most) {
    const std::string s = in.ConsumeRandomLengthString(most);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Serves both checks below, so a manifest field left out here can be lost or changed without
// either noticing. The page counts are compared first because the loop indexes b.pages by the size
// of a.pages.
bool same(const recovery::Manifest& a, const recovery::Manifest& b) {
    if (a.windowTitle != b.windowTitle || a.currentPage != b.currentPage || a.pages.size() != b.pages.size())
        return false;
    for (size_t k = 0; k < a.pages.size(); ++k) {
        const recovery::ManifestPage &p = a.pages[k], &q = b.pages[k];
        if (p.journal != q.journal || p.caption != q.caption || p.file.path != q.file.path ||
            p.file.format.encoding != q.file.format.encoding || p.file.format.bom != q.file.format.bom ||
            p.file.format.lineBreaks != q.file.format.lineBreaks)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // FuzzedDataProvider takes integers from the end of the data, so the last byte picks the
    // branch: odd decodes all bytes before it as they stand, even (or an empty input) builds a
    // manifest.
    if (in.ConsumeBool()) {
        const std::string raw = in.ConsumeRemainingBytesAsString();
        recovery::Manifest m;
        // Values a fresh manifest would not be expected to hold, so that a decoder resetting the
        // result before refusing is caught too.
        m.windowTitle = QStringLiteral("untouched");
        m.currentPage = 7;
        const recovery::Manifest before = m;
        if (!recovery::decodeManifest(QByteArray(raw.data(), qsizetype(raw.size())), m)) {
            if (!same(m, before)) fail("a refused manifest changed the result");
            return 0;
        }
        for (const recovery::ManifestPage& p : m.pages)
            if (p.journal.isEmpty() || p.journal.contains(QLatin1Char('/')) || p.journal.startsWith(QLatin1Char('.')))
                fail("a journal name that is not a plain name");
        // Zero passes even without pages; with three pages, 0 to 2 pass and 3 fails.
        if (m.currentPage < 0 || (m.currentPage != 0 && m.currentPage >= int(m.pages.size())))
            fail("a current page outside the pages");
        return 0;
    }
    recovery::Manifest m;
    m.windowTitle = anyText(in, 40);
    const int pages = in.ConsumeIntegralInRange<int>(0, 10);
    for (int k = 0; k < pages; ++k) {
        recovery::ManifestPage p;
        // Two pages may draw the same number, so the decoder has to accept repeated journal names.
        p.journal = QStringLiteral("page%1").arg(in.ConsumeIntegral<quint16>());
        p.caption = anyText(in, 20);
        p.file.path = anyText(in, 60);
        p.file.format.encoding = in.PickValueInArray(
            {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE, TextEncoding::Windows1252});
        p.file.format.bom = in.ConsumeBool();
        p.file.format.lineBreaks =
            in.PickValueInArray({LineBreaks::CRLF, LineBreaks::LF, LineBreaks::CR, LineBreaks::AsIs});
        m.pages.push_back(p);
    }
    // Without pages the range would be 0 to -1, on which the provider aborts.
    m.currentPage = pages ? in.ConsumeIntegralInRange<int>(0, pages - 1) : 0;
    recovery::Manifest back;
    if (!recovery::decodeManifest(recovery::encodeManifest(m), back)) fail("a written manifest was refused");
    if (!same(m, back)) fail("a written manifest decodes differently");
    return 0;
}
