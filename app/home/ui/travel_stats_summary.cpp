/*
 * Builds a row of three counts and the bottom sheet that lists the countries behind the third one.
 * The constructor makes the widgets once, with placeholder counts and blank labels, and refresh()
 * fills them; setSummary() and language, locale or theme changes run refresh() again. A tap on the
 * third metric starts showCountries(), which opens a VisitedCountriesSheet, loads the country
 * names beside it and waits for the sheet to close. The sheet works on its own copy of the
 * summary, and a tapped entry closes it with a country code, which showCountries() passes to the
 * callback.
 */
#include "home/ui/travel_stats_summary.h"

#include "app_localizations.h"
#include "core/async.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/tap_surface.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/archive_count_text.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/button_help.h"
#include "ui/shared/country_flag.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kVisitedIcon = 0xe92d, kCityIcon = 0xe7f1, kChevronIcon = 0xe5cc;
constexpr int kMetricIconSize = 20, kMetricChevronSize = 15, kNoteGap = 8;
constexpr double kCountriesSheetHeight = 0.65;

// Used in two ways: called directly for label palettes, and handed as a function to the glyphs. A
// theme without a valid onSurfaceVariant falls back to onSurface.
QColor mutedColor(const ThemeData& theme)
{
    return theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
}

// The band's one-line bottom border.
class StatsBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The theme is looked up at each paint, so no colour is kept here. The line takes the last
        // pixel row: at a height of 80 it fills y = 79.
        const ThemeData& theme = Theme::of(this);
        const QColor line
            = theme.colors.outlineVariant.isValid() ? theme.colors.outlineVariant : theme.colors.onSurface;
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    }
};

// One metric: icon, count, label (with a chevron when it opens something).
QWidget* statsMetric(QWidget* parent, char32_t icon, const QString& key, ArchiveCountText*& count,
    QLabel*& label, bool tappable)
{
    // `count` and `label` are references to the caller's members and are set here. The label stays
    // without text until refresh() runs.
    const ThemeData& theme = Theme::of(parent);
    // The constructor casts the third metric back to TapSurface, which holds only because
    // `tappable` is true for it.
    QWidget* box = tappable ? static_cast<QWidget*>(new TapSurface(parent, 13)) : new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 18, 6, 18);
    column->setSpacing(0);
    auto* glyph = new ThemedGlyphLabel(icon, mutedColor, kMetricIconSize, box);
    glyph->setAlignment(Qt::AlignHCenter);
    column->addWidget(glyph);
    column->addSpacing(6);
    count = new ArchiveCountText(QStringLiteral("0"), key, 25, box);
    column->addWidget(count, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(2);
    // This stretch and the one after the chevron keep the label and chevron centred as one group.
    labelRow->addStretch(1);
    label = new QLabel(box);
    QFont small = theme.text.bodySmall.font(theme.fontFamilies);
    small.setPixelSize(12);
    label->setFont(small);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, mutedColor(theme));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    labelRow->addWidget(label);
    if (tappable) {
        auto* chevron = new ThemedGlyphLabel(kChevronIcon, mutedColor, kMetricChevronSize, box);
        labelRow->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    labelRow->addStretch(1);
    column->addLayout(labelRow);
    column->addStretch(1);
    return box;
}

} // namespace

TravelStatsSummary::TravelStatsSummary(
    TravelSummary summary, std::function<void(const QString&)> onOpenCountry, QWidget* parent)
    : QWidget(parent)
    , m_summary(std::move(summary))
    , m_onOpenCountry(std::move(onOpenCountry))
{
    setObjectName(QStringLiteral("travel-stats-summary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kNoteGap);
    auto* band = new StatsBand(this);
    auto* row = new QHBoxLayout(band);
    // The bottom margin of 1 keeps the metrics off the pixel row where StatsBand paints its
    // border.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);
    // Equal stretch gives the metrics equal shares of the width. Top alignment keeps the icons
    // level when one label wraps to more lines than the others.
    row->addWidget(statsMetric(band, kVisitedIcon, QStringLiteral("travel-visited-count"), m_places,
                       m_placesLabel, false),
        1, Qt::AlignTop);
    row->addWidget(
        statsMetric(band, kCityIcon, QStringLiteral("travel-city-count"), m_cities, m_citiesLabel, false), 1,
        Qt::AlignTop);
    QWidget* countries = statsMetric(band, MaterialIcons::publicGlobe, QStringLiteral("travel-country-count"),
        m_countries, m_countriesLabel, true);
    countries->setObjectName(QStringLiteral("travel-country-action"));
    // A signal handler cannot await, so the coroutine runs detached. With `this` as context the
    // connection ends with the widget.
    connect(static_cast<TapSurface*>(countries), &TapSurface::tapped, this,
        [this] { runDetached(showCountries(), QStringLiteral("visited countries")); });
    row->addWidget(countries, 1, Qt::AlignTop);
    column->addWidget(band);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("travel-geography-note"));
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    // Must come last: refresh() uses the counts, the labels and the note without null checks.
    refresh();
}

void TravelStatsSummary::setSummary(TravelSummary summary)
{
    // A sheet that is already open keeps the copy it was given and does not follow this change.
    m_summary = std::move(summary);
    refresh();
}

void TravelStatsSummary::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange
        || isThemeEvent(event->type()))
        refresh();
}

void TravelStatsSummary::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const QLocale locale = displayLocale(texts);
    // The middle argument is the number of places that lack a city or a country; the visited count
    // has no such gap and passes 0.
    m_places->setText(travelCountText(m_summary.uniquePlaces(), 0, locale));
    m_cities->setText(travelCountText(m_summary.cities().size(), m_summary.missingCityPlaces(), locale));
    m_countries->setText(
        travelCountText(m_summary.countries().size(), m_summary.missingCountryPlaces(), locale));
    m_placesLabel->setText(texts.visitedPlacesCountLabel());
    m_citiesLabel->setText(texts.cities());
    m_countriesLabel->setText(texts.countries());
    // Muted in the theme shown now: a colour kept from the theme the band was made in reads poorly
    // on another theme's background.
    for (QLabel* label : { m_placesLabel, m_citiesLabel, m_countriesLabel }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, mutedColor(theme));
        label->setPalette(palette);
    }
    // The note's text, font and colour are set only while something is missing. At 0 it is hidden
    // and keeps its old text.
    const int missing = m_summary.missingGeographyPlaces();
    m_note->setVisible(missing > 0);
    if (missing > 0) {
        m_note->setText(texts.geographyCountsIncomplete(missing));
        QFont small = theme.text.bodySmall.font(theme.fontFamilies);
        small.setPixelSize(12);
        m_note->setFont(small);
        QPalette palette = m_note->palette();
        palette.setColor(QPalette::WindowText, mutedColor(theme));
        m_note->setPalette(palette);
    }
}

QCoro::Task<void> TravelStatsSummary::showCountries()
{
    // A second tap while the sheet rises opens no second sheet.
    if (m_sheetOpen)
        co_return;
    // Set before the first suspension, so a tap handled while this coroutine waits already sees
    // it.
    m_sheetOpen = true;
    // The widget may be destroyed while the sheet is open. After the await, members are reached
    // only through `self`, and the callback is a copy in the coroutine's frame, so a choice is
    // still delivered when the widget is gone.
    QPointer<TravelStatsSummary> self(this);
    const std::function<void(const QString&)> onOpenCountry = m_onOpenCountry;
    auto* sheet = new VisitedCountriesSheet(m_summary);
    SheetOptions options;
    options.heightFactor = kCountriesSheetHeight;
    options.name = QStringLiteral("visited-countries");
    // The names may arrive after the sheet was closed and deleted; this pointer then reads null
    // and the result is dropped.
    QPointer<VisitedCountriesSheet> content(sheet);
    const QString language = interfaceLanguageCode(this);
    // The names arrive while the sheet shows; a failed read shows the codes.
    runDetached(
        [](QPointer<VisitedCountriesSheet> content, QString language) -> QCoro::Task<void> {
            // The values come in as parameters, not captures: parameters are copied into the
            // coroutine's frame, while captures live in the lambda object, a temporary that is
            // gone once the coroutine has suspended.
            CountryLabels labels;
            try {
                // On an exception `labels` stays empty, and value(language) gives an empty table,
                // as it does for a language without names. showLabels() still runs, so the
                // progress ring does not stay up.
                labels = co_await loadCountryLabels();
            } catch (...) { }
            if (content)
                content->showLabels(labels.value(language));
        }(content, language),
        QStringLiteral("country names"));
    // The name loading has to be started before this line, because the await lasts until the sheet
    // closes.
    const QVariant chosen = co_await showBottomSheet(this, sheet, options);
    if (self)
        self->m_sheetOpen = false;
    // The close button ends the route without a value, so only a tapped entry yields a string
    // here. An empty callback is skipped.
    if (chosen.typeId() == QMetaType::QString && onOpenCountry)
        onOpenCountry(chosen.toString());
}

// ---------------------------------------------------------------------------------------------

VisitedCountriesSheet::VisitedCountriesSheet(TravelSummary summary, QWidget* parent)
    : QWidget(parent)
    , m_summary(std::move(summary))
{
    setObjectName(QStringLiteral("visited-countries-sheet"));
    // showCountries() passes no parent, so there the lookup starts from the sheet itself.
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const ThemeData& theme = Theme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    auto* title = new QLabel(texts.visitedCountries(), this);
    title->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    head->addWidget(title, 1);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), this);
    close->setObjectName(QStringLiteral("close-visited-countries"));
    connect(close, &QAbstractButton::clicked, this, [this] { closeRoute(this); });
    head->addWidget(close);
    head->addWidget(new ButtonHelp(texts.close(), close, this));
    column->addLayout(head);
    column->addSpacing(16);

    // Counts only places without a country, while the note under the metrics uses
    // missingGeographyPlaces().
    if (const int missing = m_summary.missingCountryPlaces(); missing > 0) {
        auto* note = new QLabel(texts.geographyCountsIncomplete(missing), this);
        note->setObjectName(QStringLiteral("visited-countries-note"));
        note->setWordWrap(true);
        column->addWidget(note);
        column->addSpacing(12);
    }

    // The ring is the first page added, so the stack shows it until showLabels() switches pages.
    // Stretch 1 gives the stack the height left under the title.
    m_body = new QStackedWidget(this);
    auto* loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CircularProgress(loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    column->addWidget(m_body, 1);
}

void VisitedCountriesSheet::showLabels(const QHash<QString, QString>& labels)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    // Combines the sheet's own summary with the given names; an empty result leads to the message
    // page instead of a list.
    const QList<VisitedCountry> countries = visitedCountries(m_summary, labels);
    QWidget* shown = nullptr;
    if (countries.isEmpty()) {
        auto* none = new QLabel(texts.noVisitedCountries(), m_body);
        none->setObjectName(QStringLiteral("no-visited-countries"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        shown = none;
    } else {
        auto* scroll = new QScrollArea(m_body);
        scroll->setFrameShape(QFrame::NoFrame);
        // The list follows the viewport's width, so long names wrap. That is needed because
        // horizontal scrolling is switched off.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget(scroll);
        m_entries = new QVBoxLayout(list);
        m_entries->setContentsMargins(0, 0, 0, 0);
        m_entries->setSpacing(0);
        for (const VisitedCountry& country : countries) {
            auto* tap = new TapSurface(nullptr, 14);
            auto* row = new QHBoxLayout(tap);
            row->setContentsMargins(16, 10, 8, 10);
            row->setSpacing(14);
            row->addWidget(new CountryFlag(country.code, tap));
            auto* name = new QLabel(country.name, tap);
            name->setFont(theme.text.bodyLarge.font(theme.fontFamilies));
            name->setWordWrap(true);
            row->addWidget(name, 1);
            auto* chevron = new ThemedGlyphLabel(kChevronIcon, mutedColor, 24, tap);
            row->addWidget(chevron);
            // Copied by value for the handler: `country` refers to a local list that no longer
            // exists when the tap comes.
            const QString code = country.code;
            // The code given to closeRoute() is what showCountries() receives as `chosen`.
            connect(tap, &TapSurface::tapped, this, [this, code] { closeRoute(this, code); });
            auto* entry = new BorderedListEntry(tap, 10, std::nullopt, list);
            entry->setObjectName(QStringLiteral("visited-country-") + country.code);
            m_entries->addWidget(entry);
        }
        // Takes the spare height, so a short list stays at the top instead of spreading its
        // entries.
        m_entries->addStretch(1);
        scroll->setWidget(list);
        shown = scroll;
    }
    m_body->addWidget(shown);
    m_body->setCurrentWidget(shown);
    // Set for the empty message as well: it tells that names were handed over, not that countries
    // exist.
    m_loaded = true;
}

} // namespace orvanta
