#pragma once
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
