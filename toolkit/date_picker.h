#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

class QWidget;

namespace orvanta {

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
