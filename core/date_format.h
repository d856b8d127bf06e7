#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

namespace orvanta {

// Dates in the form a locale prefers for a set of fields, such as "yMMMd" (year, abbreviated month,
// day) or "yMd": ICU chooses the order, separators and words, which QLocale's fixed formats cannot.
// An invalid date or time gives an empty text. Safe on any thread.
QString formatDateSkeleton(QDate date, QStringView skeleton, const QLocale& locale);

// The same for a moment, shown in the machine's local time.
QString formatDateTimeSkeleton(const QDateTime& dateTime, QStringView skeleton, const QLocale& locale);

// The locale's medium date ("12 Mar 2025", "12.03.2025").
QString formatMediumDate(QDate date, const QLocale& locale);

} // namespace orvanta
