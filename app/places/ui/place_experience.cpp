/*
 * Shows a place's visit status, visit date and star rating as one group of controls, and turns
 * each user action into a full set of the three values. A handler takes the current values from
 * m_args, changes its own part and passes the result to report(), which calls the owner's
 * callback. Nothing on screen changes at that point: the owner has to answer with setArguments(),
 * which replaces m_args and builds all controls again. The date takes a longer way, through a
 * coroutine that waits for the picker before it reports.
 */
#include "places/ui/place_experience.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/date_format.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/theme.h"
#include "ui/shared/button_help.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

const QString kVisitedStatus = QStringLiteral("visited");
const QString kWishStatus = QStringLiteral("wish");

constexpr char32_t kCalendarIcon = 0xe935; // calendar_today
constexpr char32_t kStarFilled = 0xe838;
constexpr char32_t kStarOutlined = 0xe83a;

} // namespace

// An empty optional never equals a string, so a missing status ends as "wish" without a check of
// its own. The comparison is exact: "Visited" with a capital also counts as "wish".
QString effectiveVisitStatus(const std::optional<QString>& status)
{
    return status == kVisitedStatus ? kVisitedStatus : kWishStatus;
}

DatePickerOptions visitDatePickerRange(const std::optional<QDate>& visitedOn, QDate today)
{
    DatePickerOptions options;
    options.first = QDate(1900, 1, 1);
    options.last = today;
    // A stored date after today (a clock that was wrong, an import) must not break the picker: it
    // opens on today, and the stored date stays shown until the user picks another.
    QDate initial = visitedOn && visitedOn->isValid() ? *visitedOn : today;
    // The lower bound matters too: a stored date in 1850 opens the picker on 1 January 1900.
    // std::clamp requires first <= last, so `today` must not lie before 1900.
    options.initial = std::clamp(initial, options.first, options.last);
    return options;
}

PlaceExperienceFields::PlaceExperienceFields(PlaceExperienceArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

// Replaces the arguments as a whole, callback, clock and picker included. A caller that wants to
// change one value must pass the others along, or they fall back to their defaults.
void PlaceExperienceFields::setArguments(PlaceExperienceArgs args)
{
    m_args = std::move(args);
    build();
}

QDate PlaceExperienceFields::today() const
{
    // The day is the user's local one: at 23:30 UTC a user two hours ahead already gets the next
    // day as the last one to pick.
    Clock& clock = m_args.clock ? *m_args.clock : Clock::system();
    return clock.now().toLocalTime().date();
}

void PlaceExperienceFields::report(const PlaceExperience& values)
{
    // The one gate for all handlers: a disabled group or a missing callback drops the report here,
    // so the handlers need no check of their own.
    if (m_args.enabled && m_args.onChanged)
        m_args.onChanged(values);
}

void PlaceExperienceFields::chooseStatus(const QString& status)
{
    // An empty status, which is what an entry without data yields, keeps the present one instead
    // of reporting an empty string.
    const QString chosen = status.isEmpty() ? effectiveStatus() : status;
    // Going back to "wish" drops the date for good: switching to "visited" again starts without one.
    report({ chosen, chosen == kVisitedStatus ? m_args.visitedOn : std::nullopt, m_args.rating });
}

void PlaceExperienceFields::pickDate(QDate date)
{
    report({ effectiveVisitStatus(m_args.visitStatus), date, m_args.rating });
}

void PlaceExperienceFields::clearDate()
{
    report({ effectiveStatus(), std::nullopt, m_args.rating });
}

// The rating can be given in either status, but the date goes along only for a visited place. With
// "wish", a leftover date and a click on star 4, the report is "wish", no date, 4.
void PlaceExperienceFields::rate(int value)
{
    const QString status = effectiveStatus();
    report({ status, status == kVisitedStatus ? m_args.visitedOn : std::nullopt, value });
}

void PlaceExperienceFields::clearRating()
{
    const QString status = effectiveStatus();
    report({ status, status == kVisitedStatus ? m_args.visitedOn : std::nullopt, std::nullopt });
}

QCoro::Task<void> PlaceExperienceFields::chooseDate()
{
    // Checked here as well as in report(), so that a disabled group does not even open the picker.
    if (!m_args.enabled)
        co_return;
    const AppLocalizations& texts = textsOf(this);
    DatePickerOptions options = visitDatePickerRange(m_args.visitedOn, today());
    options.title = texts.visitDate();
    options.confirmText = texts.confirm();
    options.cancelText = texts.cancel();
    options.locale = displayLocale(texts);
    // A copy, because setArguments() may replace m_args while the dialog is open, and the function
    // object must outlive the call it started.
    auto picker = m_args.datePicker;
    if (!picker)
        picker = showDatePicker;
    // The group can be destroyed while the picker is open, so after the wait `this` may be used
    // only through this guard. pickDate() then reads m_args afresh and reports the rating as it is
    // at that moment, not as it was when the dialog opened.
    QPointer<PlaceExperienceFields> self(this);
    const std::optional<QDate> picked = co_await picker(this, options);
    if (!self || !picked)
        co_return;
    self->pickDate(*picked);
}

// The visit's date, with a way to clear it once set.
QHBoxLayout* PlaceExperienceFields::visitDateRow()
{
    const AppLocalizations& texts = textsOf(this);
    // The layout starts without a parent; build() adds it to the column, which makes m_body the
    // parent of its buttons. They therefore go away with the body on the next rebuild.
    auto* dateRow = new QHBoxLayout;
    dateRow->setContentsMargins(0, 0, 0, 0);
    const QString dateText = m_args.visitedOn
        ? formatDateSkeleton(*m_args.visitedOn, u"yMd", displayLocale(texts))
        : texts.visitDate();
    auto* dateButton = new AppButton(ButtonVariant::text, kCalendarIcon, dateText);
    dateButton->setObjectName(QStringLiteral("visit-date"));
    dateButton->setEnabled(m_args.enabled);
    connect(dateButton, &QPushButton::clicked, this,
        [this] { runDetached(chooseDate(), QStringLiteral("visit date")); });
    dateRow->addWidget(dateButton);
    if (m_args.visitedOn) {
        auto* clear = new AppButton(ButtonVariant::text, texts.clearDate());
        clear->setObjectName(QStringLiteral("clear-visit-date"));
        clear->setEnabled(m_args.enabled);
        connect(clear, &QPushButton::clicked, this, [this] { clearDate(); });
        dateRow->addWidget(clear);
    }
    dateRow->addStretch();
    return dateRow;
}

// Five stars, and a way to clear the rating once given.
QHBoxLayout* PlaceExperienceFields::ratingRow()
{
    const AppLocalizations& texts = textsOf(this);
    auto* stars = new QHBoxLayout;
    stars->setContentsMargins(0, 0, 0, 0);
    stars->setSpacing(0);
    const QColor amber = QColor::fromRgba(kStarColor);
    for (int value = 1; value <= 5; ++value) {
        // A rating of 3 fills stars 1 to 3 and leaves 4 and 5 outlined; without a rating all five
        // are outlined.
        const bool filled = m_args.rating && value <= *m_args.rating;
        const QString help = QString::number(value) + QStringLiteral("/5");
        auto* star = new IconButton(filled ? kStarFilled : kStarOutlined, help);
        star->setObjectName(QStringLiteral("rating-") + QString::number(value));
        star->setProperty("filled", filled);
        star->setIconColor(amber);
        // Amber on the page is a weak outline; the ring takes the theme's accent.
        star->setFocusRingColor(Theme::of(this).colors.primary);
        star->setEnabled(m_args.enabled);
        // `value` is captured by copy, since the loop variable is gone by the time a star is
        // clicked.
        connect(star, &QToolButton::clicked, this, [this, value] { rate(value); });
        stars->addWidget(new ButtonHelp(help, star));
    }
    if (m_args.rating) {
        auto* clear = new IconButton(MaterialIcons::close, texts.clearRating());
        clear->setObjectName(QStringLiteral("clear-rating"));
        clear->setIconSize(18);
        clear->setEnabled(m_args.enabled);
        connect(clear, &QToolButton::clicked, this, [this] { clearRating(); });
        stars->addWidget(new ButtonHelp(texts.clearRating(), clear));
    }
    stars->addStretch();
    return stars;
}

void PlaceExperienceFields::build()
{
    // The owner usually rebuilds from inside one of our own click handlers: the old controls go
    // later, never under their own signal.
    if (m_body) {
        // Taking the old body out of the widget tree at once keeps it out of the layout and out of
        // lookups by object name, which would otherwise find two sets of controls until the
        // deferred deletion runs.
        layout()->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    const AppLocalizations& texts = textsOf(this);
    const QString status = effectiveStatus();
    const bool visited = status == kVisitedStatus;

    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* statusBox = new DropDown;
    statusBox->addEntry(texts.toVisitFilter(), kWishStatus);
    statusBox->addEntry(texts.alreadyVisited(), kVisitedStatus);
    statusBox->setCurrentValue(status);
    statusBox->setEnabled(m_args.enabled);
    auto* statusInput = new LabeledInput(texts.visitStatus(), statusBox);
    statusInput->setObjectName(QStringLiteral("visit-status:") + status);
    column->addWidget(statusInput);
    // `activated` fires for a choice made by the user, not for setCurrentValue() above, so a
    // rebuild reports nothing and cannot start a loop of report and rebuild.
    connect(statusBox, &QComboBox::activated, this,
        [this, statusBox](int index) { chooseStatus(statusBox->itemData(index).toString()); });

    // A place still to visit has no date row at all, which matches chooseStatus() dropping the
    // date.
    if (visited)
        column->addLayout(visitDateRow());

    column->addWidget(new QLabel(texts.personalRating()));
    column->addLayout(ratingRow());
}

} // namespace orvanta
