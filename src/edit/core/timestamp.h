#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>

// The locale's long time format without its time-zone field: hours, minutes, seconds
// and the day period, as a desktop's own time format shows them.
QString timeFormatWithoutZone(const QString& format);

// The Time/Date stamp: the time, two blanks, the short date, in the locale's formats.
QString timeDateStamp(const QDateTime& at, const QLocale& locale);
