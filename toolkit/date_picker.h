#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>

class QCalendarWidget;
class QWidget;

namespace orvanta {

struct ThemeData;

// The colours of the calendar's month header: the theme's container colours, or its plain surface
// colours when a theme's container pair would read below 4.5:1.
struct DatePickerHeaderColors {
    QColor background;
    QColor foreground;
};
DatePickerHeaderColors datePickerHeaderColors(const ThemeData& theme);

// Gives Qt's calendar the theme's header colours, arrows drawn from the icon face in the header's
// text colour (mirrored for right-to-left) and a year field wide enough for four digits of its locale.
void styleDateCalendar(QCalendarWidget* calendar, const ThemeData& theme);

struct DatePickerOptions {
    // The earliest and latest dates offered; the first shown is `initial`, moved inside that range.
    QDate first;
    QDate last;
    QDate initial;
    // The caller's catalogue texts: the toolkit has no words of its own.
    QString confirmText;
    QString cancelText;
    QString title;
    // The month and weekday names and digits: the page's language, which the widget's own locale
    // (the system's) is not. None keeps the context's locale.
    std::optional<QLocale> locale;
};

// A month calendar in a modal dialog over the navigator of `context`. Completes with the chosen
// date, or none when cancelled or dismissed. Enter or a double click on a day chooses it.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, DatePickerOptions options);

} // namespace orvanta
