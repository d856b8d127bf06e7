/*
 * Shows Qt's calendar in an AppDialog and turns the dialog's answer into an optional date.
 * showDatePicker builds the calendar, styles its header and waits for the route to close;
 * cancelling, or an answer that is no date in range, gives none. The header styling is applied
 * once directly and then repeated by an event filter living on the calendar, because later changes
 * to the calendar undo or outdate it.
 */
#include "toolkit/date_picker.h"

#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace orvanta {

namespace {

constexpr double kHeaderContrast = 4.5;

// Qt's calendar puts the stock arrows back whenever its direction changes, and it is built before
// the dialog reaches the theme it is shown in: the header is styled again after each such change.
class CalendarStyler : public QObject {
public:
    // Owned by the calendar, so it needs no deletion elsewhere. The object name is how
    // styleDateCalendar recognises that a styler is already installed.
    explicit CalendarStyler(QCalendarWidget* calendar)
        : QObject(calendar)
        , m_calendar(calendar)
    {
        setObjectName(QStringLiteral("date-calendar-styler"));
        calendar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Watches the calendar itself and not its header bar, so the palette that styling sets on
        // the bar does not trigger another round. m_pending folds a burst of events into one
        // restyling.
        if (watched == m_calendar
            && (type == QEvent::Show || type == QEvent::LayoutDirectionChange || type == QEvent::LocaleChange
                || type == QEvent::PaletteChange || type == QEvent::FontChange
                || type == QEvent::ParentChange)
            && !m_pending) {
            m_pending = true;
            // After the calendar's own handling, which sets the stock arrows.
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                if (m_calendar)
                    styleDateCalendar(m_calendar, Theme::of(m_calendar));
            });
        }
        return false;
    }

private:
    QPointer<QCalendarWidget> m_calendar;
    bool m_pending = false;
};

} // namespace

// Takes the first pair that reaches the required contrast, so the order of the candidates is the
// order of preference. If none does, black or white is chosen by the higher contrast, with black
// winning a tie.
DatePickerHeaderColors datePickerHeaderColors(const ThemeData& theme)
{
    const ColorScheme& colors = theme.colors;
    const DatePickerHeaderColors candidates[] = {
        { colors.primaryContainer, colors.onPrimaryContainer },
        { colors.surfaceContainerHigh, colors.onSurface },
        { colors.surface, colors.onSurface },
    };
    for (const DatePickerHeaderColors& pair : candidates)
        if (contrastRatio(pair.background, pair.foreground) >= kHeaderContrast)
            return pair;
    // A scheme this flat still gets a readable header: black or white on its surface.
    const QColor surface = colors.surface;
    const QColor ink = contrastRatio(surface, Qt::black) >= contrastRatio(surface, Qt::white)
        ? QColor(Qt::black)
        : QColor(Qt::white);
    return { surface, ink };
}

// May be called repeatedly: the first call installs the styler, whose later calls find it by name
// and just refresh the header. A null calendar is ignored.
void styleDateCalendar(QCalendarWidget* calendar, const ThemeData& theme)
{
    if (!calendar)
        return;
    if (!calendar->findChild<QObject*>(QStringLiteral("date-calendar-styler"), Qt::FindDirectChildrenOnly))
        new CalendarStyler(calendar);
    const DatePickerHeaderColors header = datePickerHeaderColors(theme);
    // The qt_calendar_ names are those QCalendarWidget gives its inner widgets. Each lookup is
    // checked, so a part that is not found is left unstyled.
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    if (!bar)
        return;
    QPalette palette = bar->palette();
    // Active and inactive get the same colours, so the header looks the same when its window loses
    // focus.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        for (QPalette::ColorRole role :
            { QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Highlight })
            palette.setColor(group, role, header.background);
        for (QPalette::ColorRole role :
            { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText })
            palette.setColor(group, role, header.foreground);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, header.background);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, header.background);
    const QColor faded = withOpacity(header.foreground, 0.38);
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, faded);
    bar->setPalette(palette);
    for (QWidget* child : bar->findChildren<QWidget*>()) {
        child->setPalette(palette);
        // The style would paint these in a button kind's colours, not the header's.
        if (qobject_cast<QToolButton*>(child))
            child->setProperty(OrvantaStyle::kPaletteTextProperty, true);
    }

    // The icon set turns the chevrons for a right-to-left program itself: "previous" points back
    // along the reading direction, "next" forward.
    const int iconSize = 20;
    if (auto* previous = bar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
        previous->setIcon(materialIcon(MaterialIcons::chevronLeft, header.foreground, iconSize));
        previous->setIconSize(QSize(iconSize, iconSize));
    }
    if (auto* next = bar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(materialIcon(MaterialIcons::chevronRight, header.foreground, iconSize));
        next->setIconSize(QSize(iconSize, iconSize));
    }

    // Four digits of the calendar's own digit system, with room for the button's margins.
    const QString widestYear = calendar->locale().toString(8888).remove(calendar->locale().groupSeparator());
    if (auto* year = bar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton")))
        year->setMinimumWidth(year->fontMetrics().horizontalAdvance(widestYear) + 24);
    // A year is not a quantity: without group separators it reads 2024 and not 2,024, and it fits
    // the width measured from the digits alone.
    if (auto* yearEdit = bar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"))) {
        yearEdit->setGroupSeparatorShown(false);
        yearEdit->setMinimumWidth(yearEdit->fontMetrics().horizontalAdvance(widestYear) + 24);
    }
}

// The options are taken by value because the coroutine reads the range again after waiting, when
// the caller's own object may be gone.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, DatePickerOptions options)
{
    if (!options.first.isValid() || !options.last.isValid() || options.last < options.first)
        co_return std::nullopt;
    QDate initial = options.initial.isValid() ? options.initial : QDate::currentDate();
    // std::clamp needs first not to be after last, which the check above ensures. With 1 to 31
    // March offered, a start of 10 May becomes 31 March.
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
    // The dialog is not inside the navigator yet, so the theme comes from the context; the styler
    // repeats this with the calendar's own theme once it is shown. The locale must already be set,
    // as the year width depends on its digits.
    styleDateCalendar(calendar, Theme::of(context));
    dialog->setBody(calendar);
    dialog->addAction(options.cancelText, QVariant(), int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("date-picker-cancel"));
    QPushButton* confirm = dialog->addAction(options.confirmText, QVariant(), int(ButtonVariant::filled));
    confirm->setObjectName(QStringLiteral("date-picker-confirm"));
    // The confirm button answers with whatever day is selected when it is pressed.
    QObject::disconnect(confirm, &QPushButton::clicked, dialog, nullptr);
    // Replaces the connection made by addAction, which would answer with the empty value fixed
    // when the button was added.
    QObject::connect(confirm, &QPushButton::clicked, dialog,
        [dialog, calendar] { closeRoute(dialog, calendar->selectedDate()); });
    QObject::connect(
        calendar, &QCalendarWidget::activated, dialog, [dialog](QDate day) { closeRoute(dialog, day); });
    calendar->setFocus();

    // The dialog is handed over here. Without a navigator it is deleted and the answer is empty,
    // which ends as no date, so neither dialog nor calendar is used below.
    const QVariant answer = co_await showAppDialog(context, dialog);
    // Some other types convert to QDate yet yield an invalid date, so both tests are needed.
    if (!answer.canConvert<QDate>() || !answer.toDate().isValid())
        co_return std::nullopt;
    const QDate chosen = answer.toDate();
    if (chosen < options.first || chosen > options.last)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace orvanta
