// The names a file gives a page and the name a page's file is written under.
#include "files/core/textfile.h"

QString withTxtExtension(const QString& path) {
    static const QString txt = QStringLiteral(".txt");
    return path.endsWith(txt, Qt::CaseSensitive) ? path : path + txt;
}

QString tabCaption(const QString& fileTitle) {
    QString caption = fileTitle;
    caption.remove(QStringLiteral(".txt"), Qt::CaseSensitive);
    constexpr int keep = 9;
    if (caption.size() > keep) {
        // Never cut a character in half.
        const int cut = caption.at(keep - 1).isHighSurrogate() ? keep - 1 : keep;
        caption = caption.left(cut) + QStringLiteral("..");
    }
    return caption;
}
