#pragma once
#include <QFont>

// The window's fonts, in points. The window's design names Verdana and MS Sans Serif,
// which a Linux desktop seldom has: Qt is asked for them by name and its nearest match
// (fontconfig's) is accepted as it comes, so the look follows the design where it can.
QFont verdana(double points, bool bold = false);
QFont msSansSerif(double points, bool bold = false);
