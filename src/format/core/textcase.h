#pragma once
#include "base/progress.h"
#include "text/spans.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The four conversions of the Change Case panel. Each takes the whole text of a page and
// returns the converted text; only CR LF is a line break and only the blank (32) separates
// words. Upper-case forms follow Qt's Unicode mapping, whatever the locale (ß becomes "SS").

// Every character that has an upper-case form is replaced by it.
QString upperCase(const QString& text);
// Every character that has a lower-case form is replaced by it.
QString lowerCase(const QString& text);
// The first character of every line is upper-cased, nothing else changes, and every line
// (the last one included) is followed by CR LF. An empty text stays empty.
QString sentenceCase(const QString& text);
// The first character of every blank-separated word is upper-cased; every word is followed
// by one blank and every line by CR LF. An empty line has no words and stays empty.
QString titleCase(const QString& text);

// The same four conversions on a page's UTF-8 bytes, one chosen by `kind`, giving exactly
// the UTF-8 of the QString conversion of the same text, without the detour through UTF-16.
enum class CaseKind { Upper, Lower, Sentence, Title };

// The conversion of the text `read` gives (text/spans.h; spans may cut a character or a
// CR LF anywhere), without a contiguous copy of it, into one buffer
// allocated without zero-filling. `changed` says whether the result differs from the text.
// A large text is converted in up to `threads` ranges at once (0: one range per
// base::bytesPerThread, at most 8); its spans must then stay valid until the call returns.
// Progress hears the bytes gone through, on the calling thread only, first at 0 before any
// work. False when it asked to stop: `out` and `changed` are left as they were. Allocation
// failure throws std::bad_alloc, leaving them as well.
bool convertCaseUtf8(CaseKind kind, const text::SpanReader& read, QByteArray& out, bool& changed, const Progress& progress,
                     int threads = 0);
