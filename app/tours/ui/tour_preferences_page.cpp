/*
 * Lets the user set pace, interests, transport and free wishes for a tour and hands them back when
 * the page's route closes. The constructor copies the starting choices into members, build()
 * creates the widgets, and their handlers keep those members current; the wishes stay in their
 * field until result() reads them. A session change that sameSession does not vouch for makes
 * invalidate() swap the content for a message and close the page on a later turn of the event
 * loop. openTourPreferences() pushes the page and waits for its result.
 */
#include "tours/ui/tour_preferences_page.h"

#include "app_localizations.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "toolkit/wrap_layout.h"
#include "ui/shared/button_help.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

namespace orvanta {

namespace {

constexpr int kPreferencesMaxWidth = 680;
constexpr char32_t kElaborateIcon = 0xe65f; // sparkle

// One fixed choice of the page: its stored key and its catalogue text.
struct TourChoice {
    QString key;
    // A pointer to the getter, not the text itself, so the table can be built once while the
    // wording comes from the page's own catalogue. What is stored and returned is the key.
    QString (AppLocalizations::*text)() const;
};
using TourChoices = std::array<TourChoice, 3>;

const TourChoices kTourPaces { { { QStringLiteral("relaxed"), &AppLocalizations::tourPaceRelaxed },
    { QStringLiteral("normal"), &AppLocalizations::tourPaceNormal },
    { QStringLiteral("active"), &AppLocalizations::tourPaceActive } } };
// The chips are created in this order, and interestChip() uses an entry's index here to find its
// chip.
const TourChoices kTourInterests { { { QStringLiteral("museums"), &AppLocalizations::tourInterestMuseums },
    { QStringLiteral("parks"), &AppLocalizations::tourInterestParks },
    { QStringLiteral("food"), &AppLocalizations::tourInterestFood } } };
const TourChoices kTourModes { { { QStringLiteral("walking"), &AppLocalizations::walking },
    { QStringLiteral("driving"), &AppLocalizations::driving },
    { QStringLiteral("transit"), &AppLocalizations::transit } } };

// Gives -1 for an unknown key, which the constructor uses to test the given pace and
// interestChip() to return no chip.
int choiceIndex(const TourChoices& choices, const QString& key)
{
    for (int i = 0; i < int(choices.size()); ++i)
        if (choices[i].key == key)
            return i;
    return -1;
}

QStringList withoutRepeatedInterests(QStringList interests)
{
    interests.removeDuplicates();
    return interests;
}

QString preferencesCounterText(int length)
{
    return QStringLiteral("%1/%2").arg(length).arg(kTourPreferencesMaxLength);
}

} // namespace

// A pace that is not in the table becomes "normal", while an unknown mode and interests without a
// chip are kept and returned as they came. The initialisers read m_args, as args has been moved
// from, so m_args must be declared before the other members. build() comes before the subscription
// because invalidate() works on the widgets it creates.
TourPreferencesPage::TourPreferencesPage(TourPreferencesArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_pace(choiceIndex(kTourPaces, m_args.planning.pace) >= 0 ? m_args.planning.pace
                                                                : QStringLiteral("normal"))
    , m_mode(m_args.mode)
    , m_interests(withoutRepeatedInterests(m_args.planning.interests))
{
    setObjectName(QStringLiteral("tour-preferences-page"));
    build();
    // The listener ignores the value it is sent and asks sameSession instead; when that function
    // is missing, any change counts as the end of the session. Without a store the page does not
    // listen at all.
    if (m_args.store) {
        m_session = m_args.store->sessionChanges().listen([this](bool) {
            if (!m_args.sameSession || !m_args.sameSession())
                invalidate();
        });
    }
}

TourPreferencesPage::~TourPreferencesPage() = default;

// The name and the destination line are always present, the others only when set. addFacts()
// builds its gaps from the same conditions in the same order, so a line added here needs a gap
// there.
QStringList TourPreferencesPage::factLines() const
{
    const AppLocalizations& texts = textsOf(this);
    const TourPlanning& planning = m_args.planning;
    QStringList lines { m_args.tourName,
        planning.destination + QStringLiteral(" · ") + texts.daysAvailable() + QStringLiteral(": ")
            + QString::number(m_args.days) };
    if (planning.startsOn)
        lines << texts.tourStartDate() + QStringLiteral(": ") + displayDate(*planning.startsOn, texts);
    if (planning.firstStopOn)
        lines << texts.firstTourStopDate() + QStringLiteral(": ") + displayDate(*planning.firstStopOn, texts);
    if (planning.start)
        lines << texts.tourStartPoint() + QStringLiteral(": ") + planning.start->name;
    return lines;
}

void TourPreferencesPage::build()
{
    const AppLocalizations& texts = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(texts.tourPreferences(), this);
    outer->addWidget(m_bar);

    // Hidden at first and placed in the same layout as the scroll area with the same stretch, so
    // the message fills the space once invalidate() hides the content.
    m_invalidMessage = styledText(texts.tourAiSession(), &TextTheme::bodyLarge, this);
    m_invalidMessage->setObjectName(QStringLiteral("tour-preferences-session-ended"));
    m_invalidMessage->setAlignment(Qt::AlignCenter);
    m_invalidMessage->setWordWrap(true);
    m_invalidMessage->setContentsMargins(24, 24, 24, 24);
    m_invalidMessage->hide();
    outer->addWidget(m_invalidMessage, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = scroll;
    outer->addWidget(scroll, 1);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(AppearanceScope::pageInsets(this));
    auto* column = new QWidget(holder);
    column->setMaximumWidth(kPreferencesMaxWidth);
    centre->addStretch(1);
    // The large stretch gives the column nearly the whole width until it reaches its maximum; the
    // rest is then split evenly. With 1000 pixels inside the insets, the column takes 680 and each
    // side 160.
    centre->addWidget(column, 1000);
    centre->addStretch(1);
    scroll->setWidget(holder);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    addFacts(layout, column);
    layout->addSpacing(24);
    addChoices(layout, column);
    layout->addSpacing(24);
    addPreferencesField(layout, column);
    layout->addSpacing(24);
    addMainButton(layout, column);
    layout->addStretch(1);
}

void TourPreferencesPage::addFacts(QVBoxLayout* layout, QWidget* column)
{
    // The tour's fixed facts: the name as the heading, then one line each, with the gaps between them
    // that set the destination line and the dates apart.
    const QStringList facts = factLines();
    const TourPlanning& planning = m_args.planning;
    // One gap per fact, matched by index: 0 above the name and 12 above the destination line. With
    // only a start point set, the facts are name, destination and start, and the gaps 0, 12 and 8.
    QList<int> gaps { 0, 12 };
    if (planning.startsOn)
        gaps << 8;
    if (planning.firstStopOn)
        gaps << 12;
    if (planning.start)
        gaps << 8;
    for (int i = 0; i < facts.size(); ++i) {
        if (gaps.value(i) > 0)
            layout->addSpacing(gaps.value(i));
        QLabel* line
            = styledText(facts[i], i == 0 ? &TextTheme::headlineSmall : &TextTheme::bodyMedium, column);
        line->setWordWrap(true);
        line->setObjectName(QStringLiteral("tour-preferences-fact"));
        m_facts.append(line);
        layout->addWidget(line);
    }
}

// Pace, interests and transport, each returned as the user leaves it.
void TourPreferencesPage::addChoices(QVBoxLayout* layout, QWidget* column)
{
    const AppLocalizations& texts = textsOf(this);
    m_paceList = new DropDown(column);
    m_paceList->setObjectName(QStringLiteral("tour-ai-pace"));
    for (const TourChoice& pace : kTourPaces)
        m_paceList->addEntry((texts.*pace.text)(), pace.key);
    m_paceList->setCurrentValue(m_pace);
    // `activated` fires only when the user picks an entry, not when the code sets the value, so
    // m_pace changes only by the user's choice.
    connect(
        m_paceList, &QComboBox::activated, this, [this] { m_pace = m_paceList->currentValue().toString(); });
    layout->addWidget(new LabeledInput(texts.tourPace(), m_paceList, {}, nullptr, false, column));

    layout->addSpacing(24);
    layout->addWidget(styledText(texts.tourInterests(), &TextTheme::titleMedium, column));
    layout->addSpacing(12);
    auto* chips = new QWidget(column);
    chips->setObjectName(QStringLiteral("tour-ai-interests"));
    new WrapLayout(chips, 10);
    for (const TourChoice& choice : kTourInterests) {
        const QString interest = choice.key;
        auto* chip = new Chip(Chip::Kind::filter, (texts.*choice.text)(), chips);
        chip->setObjectName(QStringLiteral("tour-ai-interest-") + interest);
        // Set before the handler is connected, so showing the starting state does not count as a
        // user's change.
        chip->setChecked(m_interests.contains(interest));
        // New interests go to the end, so the result follows the order of picking, not that of the
        // chips. Starting with museums, then picking food and parks, gives museums, food, parks;
        // switching museums off and on again moves it last.
        connect(chip, &QAbstractButton::toggled, this, [this, interest](bool on) {
            if (on && !m_interests.contains(interest))
                m_interests.append(interest);
            else if (!on)
                m_interests.removeAll(interest);
        });
        chips->layout()->addWidget(chip);
        m_chips.append(chip);
    }
    layout->addWidget(chips);

    layout->addSpacing(24);
    m_transportList = new DropDown(column);
    m_transportList->setObjectName(QStringLiteral("tour-ai-transport"));
    for (const TourChoice& mode : kTourModes)
        m_transportList->addEntry((texts.*mode.text)(), mode.key);
    // A mode the list does not offer stays what is returned until the user picks one.
    if (!m_transportList->setCurrentValue(m_mode))
        m_transportList->setCurrentIndex(-1);
    connect(m_transportList, &QComboBox::activated, this,
        [this] { m_mode = m_transportList->currentValue().toString(); });
    layout->addWidget(new LabeledInput(texts.transport(), m_transportList, {}, nullptr, false, column));
}

// The free wishes with their count of characters left.
void TourPreferencesPage::addPreferencesField(QVBoxLayout* layout, QWidget* column)
{
    const AppLocalizations& texts = textsOf(this);
    m_preferences = new FormattedTextEdit(column);
    m_preferences->setObjectName(QStringLiteral("tour-ai-preferences"));
    m_preferences->setMaxLength(kTourPreferencesMaxLength);
    m_preferences->setVisibleLines(3, 6);
    m_preferences->addFormatter(std::make_shared<InitialCapitalization>());
    m_preferences->setText(m_args.planning.preferences);
    // Enter starts a new line here; the main button is reached with Tab.
    m_preferences->setTabChangesFocus(true);
    auto* field = new QWidget(column);
    auto* fieldColumn = new QVBoxLayout(field);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(4);
    fieldColumn->addWidget(m_preferences);
    // Shows the length used so far over the limit. QString counts UTF-16 units, so a character
    // such as an emoji outside the basic plane adds 2.
    m_counter
        = styledText(preferencesCounterText(int(m_preferences->text().size())), &TextTheme::bodySmall, field);
    m_counter->setObjectName(QStringLiteral("tour-ai-preferences-counter"));
    m_counter->setAlignment(Qt::AlignTrailing);
    fieldColumn->addWidget(m_counter);
    connect(m_preferences, &QPlainTextEdit::textChanged, this,
        [this] { m_counter->setText(preferencesCounterText(int(m_preferences->text().size()))); });
    layout->addWidget(new LabeledInput(texts.tourOtherPreferences(), field, {}, nullptr, false, column));
    // LabeledInput is given the box around the editor and counter, so the editor itself gets its
    // name for screen readers here.
    m_preferences->setAccessibleName(texts.tourOtherPreferences());
}

void TourPreferencesPage::addMainButton(QVBoxLayout* layout, QWidget* column)
{
    const AppLocalizations& texts = textsOf(this);
    m_main = new AppButton(ButtonVariant::filled, kElaborateIcon, texts.elaborateTour(), column);
    m_main->setObjectName(QStringLiteral("elaborate-tour-ai"));
    m_main->setHelpText(texts.createTourWithAi());
    connect(m_main, &QPushButton::clicked, this, [this] {
        // The button still exists after invalidate(), and a click that reaches it then must not
        // return a result.
        if (!m_invalid)
            closeRoute(this, QVariant::fromValue(result()));
    });
    layout->addWidget(new ButtonHelp(texts.createTourWithAi(), m_main, column));
}

Chip* TourPreferencesPage::interestChip(const QString& key) const
{
    const int index = choiceIndex(kTourInterests, key);
    return index < 0 ? nullptr : m_chips.value(index);
}

// Trimming turns wishes of nothing but white space into an empty text. The mode may still be one
// the list does not offer, if the user never picked another.
TourPreferencesResult TourPreferencesPage::result() const
{
    return { m_pace, m_mode, m_preferences->text().trimmed(), QStringList(m_interests) };
}

// Does nothing a second time, or while the page has no active route. In the latter case the
// subscription stays, so a later session change can still end the page.
void TourPreferencesPage::invalidate()
{
    Route* route = Navigator::routeOf(this);
    if (m_invalid || !route || !route->isActive())
        return;
    m_invalid = true;
    m_session = StoreSubscription();
    m_bar->hide();
    m_content->hide();
    m_invalidMessage->show();
    // A choice list open on the page belongs to the content that is gone.
    m_paceList->hidePopup();
    m_transportList->hidePopup();
    // Closing waits until the store's notification, from which this is called, has returned. With
    // the page as the timer's context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { closeAfterInvalidation(); });
}

void TourPreferencesPage::closeAfterInvalidation()
{
    // Looked up again, since the route may have been closed between the timer's start and now. A
    // page that is the navigator's first route stays open and goes on showing the message.
    Route* route = Navigator::routeOf(this);
    if (!route || !route->isActive() || route->isFirst())
        return;
    Navigator* navigator = route->navigator();
    // Takes away whatever was opened on top of the page, such as a dialog. The check that follows
    // makes sure that pop() removes this page and not another route still above it.
    navigator->popUntil([route](Route* current) { return current == route; });
    if (route->isCurrent())
        navigator->pop();
}

QCoro::Task<std::optional<TourPreferencesResult>> openTourPreferences(
    QWidget* context, TourPreferencesArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    // The constructor already looks up texts and page insets through the page, so it gets
    // `context` as its parent before it is pushed.
    auto* page = new TourPreferencesPage(std::move(args), context);
    co_return co_await navigator->pushFor<TourPreferencesResult>(
        new Route(page, Route::Kind::page, QStringLiteral("tour-preferences")));
}

} // namespace orvanta
