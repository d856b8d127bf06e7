/*
 * Works out the city and address lines shown under a place's name, and draws them as two stacked
 * labels. A pure function turns the place, row setting, country table and language into text; the
 * widget keeps those inputs and reruns it whenever one changes, on theme or language events and on
 * each show. If the country table isn't loaded at construction, a detached coroutine waits for it
 * and rebuilds once it has finished.
 */
#include "ui/place_pieces/place_location_text.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/text.h"
#include "models/place.h"
#include "toolkit/clamped_text.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace orvanta {

PlaceLocationLines placeLocationLines(const SavedPlace& place, std::optional<int> rows,
    const CountryLabels* labels, const QString& language, const AppLocalizations& texts)
{
    // An unset row count equals neither 1 nor 2, so it falls through to the same two-line result
    // as 3.
    if (rows == 1)
        return {};
    const bool cityOnly = rows == 2;
    const QString country = countryLabel(labels, language, place.country);
    // A blank city is replaced by the "no city" text only when the place is marked so; otherwise
    // the city is left out.
    QString city;
    if (!trimText(place.city).isEmpty())
        city = place.city;
    else if (place.cityUnavailable)
        city = texts.noCity();
    // Blank parts are dropped before joining, so a country alone gives "Italy" and not a leading
    // dot, while both give "Rome · Italy".
    QStringList parts;
    for (const QString& part : { city, country })
        if (!trimText(part).isEmpty())
            parts << part;
    PlaceLocationLines lines;
    lines.cityLine = parts.join(QStringLiteral(" \u00B7 "));
    const QString address = trimText(place.address);
    // With neither city nor country the address moves up to the first line, except for rows 2,
    // which falls to the "not specified" text even when an address exists.
    if (lines.cityLine.isEmpty() && !cityOnly)
        lines.cityLine = address;
    if (lines.cityLine.isEmpty())
        lines.cityLine = texts.locationNotSpecified();
    // The comparison is with the whole first line, ignoring case: an address just moved up isn't
    // repeated, but "Rome" under "Rome · Italy" still gets its own line.
    if (!cityOnly && !address.isEmpty() && lowerCase(address) != lowerCase(lines.cityLine))
        lines.addressLine = address;
    return lines;
}

QString interfaceLanguageCode(const QObject* context)
{
    return LocaleTag::parse(textsOf(context).localeName()).language;
}

struct PlaceLocationText::Data {
    SavedPlace place;
    std::optional<int> rows;
    std::optional<int> addressMaxLines;
    // Not owned: a table given to setLabels must outlive its use here. Null makes the lines show
    // country codes.
    const CountryLabels* labels = nullptr;
    bool ownLabels = false; // set by setLabels: the process's table is not waited for
    // Never reset, so a widget starts at most one wait.
    bool waiting = false;
    AliveGuard alive;
};

PlaceLocationText::PlaceLocationText(
    const SavedPlace& place, std::optional<int> rows, std::optional<int> addressMaxLines, QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Data>())
{
    setObjectName(QStringLiteral("place-location-text"));
    d->place = place;
    d->rows = rows;
    d->addressMaxLines = addressMaxLines;
    d->labels = countryLabels().loaded();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // No labels are made for rows 1, so m_city and m_address stay null; rebuild and setPlace check
    // for this before touching them.
    if (rows == 1) {
        setFixedSize(0, 0);
        return;
    }
    m_city = new ClampedText({}, this);
    m_city->setObjectName(QStringLiteral("place-location-city"));
    layout->addWidget(m_city);
    m_address = new ClampedText({}, this);
    m_address->setObjectName(QStringLiteral("place-location-address"));
    m_address->setMaxLines(addressMaxLines);
    layout->addWidget(m_address);
    rebuild();
    if (!d->labels)
        awaitLabels();
}

PlaceLocationText::~PlaceLocationText() = default;

void PlaceLocationText::setPlace(const SavedPlace& place, std::optional<int> rows)
{
    // Neither way across rows 1 is possible: a widget made without labels can't gain them, and one
    // with labels ignores the call and keeps its old place.
    if (d->rows == 1 || rows == 1)
        return;
    d->place = place;
    d->rows = rows;
    rebuild();
}

void PlaceLocationText::setLabels(const CountryLabels* labels)
{
    d->ownLabels = labels != nullptr;
    d->labels = labels ? labels : countryLabels().loaded();
    rebuild();
}

void PlaceLocationText::awaitLabels()
{
    if (d->waiting)
        return;
    d->waiting = true;
    const AliveToken alive = d->alive.token();
    QPointer<PlaceLocationText> self(this);
    // The values are passed as parameters because the coroutine frame copies those; captures would
    // die with this temporary lambda, before the load resumes.
    [](AliveToken alive, QPointer<PlaceLocationText> self) -> QCoro::Task<void> {
        try {
            co_await loadCountryLabels();
        } catch (...) {
            // Codes stay; the table is not read again in this run.
        }
        // During the wait the widget may have gone, or setLabels may have supplied a table that
        // must not be overwritten.
        if (!alive || !self || self->d->ownLabels)
            co_return;
        self->d->labels = countryLabels().loaded();
        self->rebuild();
    }(alive, self);
}

void PlaceLocationText::rebuild()
{
    if (d->rows == 1)
        return;
    m_lines = placeLocationLines(d->place, d->rows, d->labels, interfaceLanguageCode(this), textsOf(this));
    const ThemeData& theme = Theme::of(this);
    QFont cityFont = theme.text.bodyMedium.font(theme.fontFamilies);
    cityFont.setPixelSize(13);
    m_city->setFont(cityFont);
    m_city->setColor(theme.colors.onSurfaceVariant);
    m_city->setText(m_lines.cityLine);
    QFont addressFont = theme.text.bodySmall.font(theme.fontFamilies);
    addressFont.setPixelSize(12);
    m_address->setFont(addressFont);
    m_address->setColor(theme.colors.onSurfaceVariant);
    m_address->setText(m_lines.addressLine.value_or(QString()));
    // A hidden label takes no room in the layout, so a place without a second line is only as tall
    // as its city line.
    m_address->setVisible(m_lines.addressLine.has_value());
}

void PlaceLocationText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The rebuild sets fonts on the child labels, not on this widget, so it doesn't come back here
    // through a font change.
    if (isThemeEvent(event->type()) || event->type() == QEvent::LanguageChange)
        rebuild();
}

void PlaceLocationText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The catalogue and theme are known only once the widget sits in its page.
    rebuild();
}

} // namespace orvanta
