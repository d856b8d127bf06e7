#pragma once

#include "home/travel_summary.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace orvanta {

class ArchiveCountText;

// The head of the Locations tab: places visited, distinct cities and distinct countries, with a note
// while some visits still lack a city or a country. The countries metric opens the sheet of visited
// countries, whose entries show a country on the map.
class TravelStatsSummary : public QWidget {
    Q_OBJECT
public:
    // `onOpenCountry` takes an upper-case country code ("GB" for a stored "UK").
    TravelStatsSummary(TravelSummary summary, std::function<void(const QString& code)> onOpenCountry,
        QWidget* parent = nullptr);

    void setSummary(TravelSummary summary);
    const TravelSummary& summary() const { return m_summary; }
    QLabel* note() const { return m_note; }

    // Opens the visited-countries sheet over the page; completes when it is closed (after the
    // chosen country was handed on).
    QCoro::Task<void> showCountries();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    TravelSummary m_summary;
    std::function<void(const QString&)> m_onOpenCountry;
    ArchiveCountText* m_places = nullptr;
    ArchiveCountText* m_cities = nullptr;
    ArchiveCountText* m_countries = nullptr;
    QLabel* m_placesLabel = nullptr;
    QLabel* m_citiesLabel = nullptr;
    QLabel* m_countriesLabel = nullptr;
    QLabel* m_note = nullptr;
    bool m_sheetOpen = false;
};

// The content of the visited-countries sheet: a progress ring until the country names are read, then
// the countries of `summary` (or `noVisitedCountries`). A tap on an entry closes the sheet with the
// entry's code.
class VisitedCountriesSheet : public QWidget {
    Q_OBJECT
public:
    explicit VisitedCountriesSheet(TravelSummary summary, QWidget* parent = nullptr);

    // Shows the entries for a country-name table (upper-case code → name of the shown language).
    void showLabels(const QHash<QString, QString>& labels);
    bool loaded() const { return m_loaded; }

private:
    TravelSummary m_summary;
    QStackedWidget* m_body = nullptr;
    QVBoxLayout* m_entries = nullptr;
    bool m_loaded = false;
};

} // namespace orvanta
