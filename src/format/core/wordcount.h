#pragma once
#include <QString>

// What Word Count shows for a page's text. A character is one UTF-16 unit; a line break
// is a CR LF pair; only the blank (32) is a blank.
struct WordCount {
    bool empty = true;
    qint64 lineBreaks = 0;
    qint64 blanks = 0;
    qint64 words = 0;                    // line breaks + blanks + 1
    qint64 charactersWithoutSpaces = 0;  // length minus blanks
    qint64 charactersWithSpaces = 0;     // length
};

// The counts of a non-empty text of `units` UTF-16 units holding `breaks` line breaks and
// `blanks` blanks: the one place the counts are derived.
WordCount wordCountOf(qint64 units, qint64 breaks, qint64 blanks);

namespace text {
class Document;
}
// The counts of a page's document, read span by span (never copied). Its length is the
// document's UTF-16 length, each invalid byte one unit as the page counts positions.
WordCount countWords(const text::Document& doc);

// The three lines of the Word Count message, separated by CR LF, none after the last.
QString wordCountMessage(const WordCount& c);
