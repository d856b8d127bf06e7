#include "toolkit/date_picker.h"

#include "toolkit/dialogs.h"
#include "toolkit/theme.h"

#include <QCalendarWidget>
#include <QPushButton>

namespace orvanta {

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, DatePickerOptions options)
{
    if (!options.first.isValid() || !options.last.isValid() || options.last < options.first)
        co_return std::nullopt;
    QDate initial = options.initial.isValid() ? options.initial : QDate::currentDate();
    initial = std::clamp(initial, options.first, options.last);

    auto* dialog = new AppDialog(options.title);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("date-picker-calendar"));
    if (options.locale)
        calendar->setLocale(*options.locale);
    else if (context)
        calendar->setLocale(context->locale());
    calendar->setDateRange(options.first, options.last);
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    dialog->setBody(calendar);
    dialog->addAction(options.cancelText, QVariant(), int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("date-picker-cancel"));
    QPushButton* confirm = dialog->addAction(options.confirmText, QVariant(), int(ButtonVariant::filled));
    confirm->setObjectName(QStringLiteral("date-picker-confirm"));
    // The confirm button answers with whatever day is selected when it is pressed.
    QObject::disconnect(confirm, &QPushButton::clicked, dialog, nullptr);
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [dialog, calendar] { closeRoute(dialog, calendar->selectedDate()); });
    QObject::connect(calendar, &QCalendarWidget::activated, dialog,
                     [dialog](QDate day) { closeRoute(dialog, day); });
    calendar->setFocus();

    const QVariant answer = co_await showAppDialog(context, dialog);
    if (!answer.canConvert<QDate>() || !answer.toDate().isValid())
        co_return std::nullopt;
    const QDate chosen = answer.toDate();
    if (chosen < options.first || chosen > options.last)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace orvanta
