/*
 * Decodes with fromUtf8 unless a byte-order mark leads the bytes.
 */
#include "files/core/utf8text.h"
#include <QStringDecoder>
#include <cstring>

QString utf8ToText(QByteArrayView utf8) {
    // The size test comes first so memcmp never reads past short input.
    if (utf8.size() < 3 || std::memcmp(utf8.data(), "\xEF\xBB\xBF", 3) != 0) return QString::fromUtf8(utf8);
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return d.decode(utf8);
}
