// Found by fuzz/findnext_fuzz.cpp and fuzz/replaceall_fuzz.cpp: Qt's case-insensitive
// indexOf lets a sought text that ends in half a surrogate pair match the first half of a
// character. The engine finds occurrences of whole characters only; a page (held as UTF-8)
// never holds half a pair, so no occurrence may begin or end inside one.
#include "search/core/findtext.h"
#include "support/replace_all_list.h"
#include "text/document.h"
#include <gtest/gtest.h>

TEST(SurrogateHalves, HalfAPairMatchesNoCharacter) {
    const QString text = QString::fromUtf8("B\xf0\x90\x90\xa8\xf0\x9f\x98\x80s");  // B, Deseret small, emoji, s
    const QString halfEmoji = QString::fromUtf8("B\xf0\x90\x90\x80") + QChar(0xD83D);
    ASSERT_GT(text.indexOf(halfEmoji, 0, Qt::CaseInsensitive), -1) << "Qt's own search matches half a character";
    EXPECT_EQ(findText(text, halfEmoji, 1), 0);
    EXPECT_EQ(findTextUtf8(text.toUtf8(), halfEmoji, 0), -1);
    text::Document doc;
    doc.load(text.toUtf8());
    const DocumentReplaceAll r = replaceAllInDocument(doc, halfEmoji, u"x", 1);
    EXPECT_EQ(r.replacements, 0);
    EXPECT_TRUE(r.edits.empty());
    // The whole character is found, in either case of the letter before it.
    EXPECT_EQ(findText(text, QString::fromUtf8("b\xf0\x90\x90\x80\xf0\x9f\x98\x80"), 1), 1);
}
