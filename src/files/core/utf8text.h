#pragma once
#include <QByteArrayView>
#include <QString>

// UTF-8 bytes as text, every character kept: a leading U+FEFF is a character of the text
// here, where QString::fromUtf8 would drop it as a byte-order mark.
QString utf8ToText(QByteArrayView utf8);
