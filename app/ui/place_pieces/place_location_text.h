#pragma once

#include "ui/place_pieces/country_labels.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace orvanta {

class AppLocalizations;
class ClampedText;
struct SavedPlace;

// The location lines under a place name: "city · country" with the country's name in the interface
// language, then the address when it says more. Rows 1 shows nothing, 2 the city line, 3 (or none)
// both lines.
struct PlaceLocationLines {
    QString cityLine; // empty only for rows 1
    std::optional<QString> addressLine;

    bool operator==(const PlaceLocationLines&) const = default;
};

// `labels` null: country codes as stored. `language` is the interface language code ("en", "it").
PlaceLocationLines placeLocationLines(const SavedPlace& place, std::optional<int> rows,
    const CountryLabels* labels, const QString& language, const AppLocalizations& texts);

// The language code of the catalogue in force at `context` ("zh" for simplified Chinese).
QString interfaceLanguageCode(const QObject* context);

// The lines drawn: the city line in size 13, the address in 12 below, both in the muted text colour.
// Country names come from the shared label table; rows built before it is read show codes and
// switch to names once it arrives.
class PlaceLocationText : public QWidget {
    Q_OBJECT
public:
    PlaceLocationText(const SavedPlace& place, std::optional<int> rows = std::nullopt,
        std::optional<int> addressMaxLines = std::nullopt, QWidget* parent = nullptr);
    ~PlaceLocationText() override;

    PlaceLocationLines lines() const { return m_lines; }
    // Shows another place (rows other than 1 only: a text made for rows 1 has no lines to fill).
    void setPlace(const SavedPlace& place, std::optional<int> rows);
    // For tests and the row pictures: the label table the lines are built with; none goes back to the
    // process's table.
    void setLabels(const CountryLabels* labels);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void awaitLabels();

    struct Data;
    std::unique_ptr<Data> d;
    PlaceLocationLines m_lines;
    ClampedText* m_city = nullptr;
    ClampedText* m_address = nullptr;
};

} // namespace orvanta
