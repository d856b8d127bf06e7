#pragma once

#include "core/json.h"
#include "models/tour.h"
#include "toolkit/theme.h"
#include "tours/tour_title_icon.h"
#include "ui/place_pieces/country_labels.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

class QLabel;

namespace orvanta {

class AppLocalizations;

class MapSceneWidget;
class TourRouteCache;
struct MapScene;

// The line under a tour's name in lists: the planning destination when it says more than the name,
// else the one country all stops lie in, named by `countryName` (the code itself while no name is
// known), else none.
std::optional<QString> tourDestinationLine(
    const TourRecord& tour, const std::function<std::optional<QString>(const QString& code)>& countryName);

// The days badge's text for a stored `duration_days`: a whole number in the language's plural
// forms ("1 Day", "3 Days"), any other value as stored beside the bare word.
QString tourDaysText(const Json& durationDays, const AppLocalizations& texts);

// Builds the map a tour screen shows for a scene.
using TourMapBuilder = std::function<MapSceneWidget*(const MapScene& scene)>;

// Opens the full-screen preview map of `stops` with their transfers by `mode` over `context` and
// returns at once, without waiting for it to close. The preview routes its legs through the screen's
// `routeCache`, which stays the screen's. With no stops nothing opens; nor while the program has no
// preview map (the routes feature fills its entry of NeighbourLinks).
void previewTour(QWidget* context, const QList<TourStop>& stops, const TourMapBuilder& mapBuilder,
    const QString& mode, std::shared_ptr<TourRouteCache> routeCache);

// The style of tour, collection and group names in list rows: medium body text at weight 600.
TextStyle tourListNameStyle(const QObject* context);

// A box that groups tour rows under a heading, with a text in place of rows while it has none.
class TourListSection : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        char32_t icon = 0;
        std::optional<QString> emptyText;
        QList<QWidget*> children;
        // Offered below the empty text, so that an empty list leads somewhere (none: the text alone).
        struct EmptyAction {
            QString label;
            std::function<void()> run;
        };
        std::optional<EmptyAction> emptyAction;
    };

    explicit TourListSection(Options options, QWidget* parent = nullptr);

    // The colour of rows inside a section.
    static QColor rowColor(const QObject* context);

    QLabel* titleView() const { return m_title; }
    QLabel* emptyView() const { return m_empty; }
    QAbstractButton* emptyActionButton() const { return m_emptyAction; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshStyle();

    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_empty = nullptr;
    QAbstractButton* m_emptyAction = nullptr;
    char32_t m_icon;
};

// The days badge of a tour row: "<days> Days".
class TourListDays : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 92;

    // `durationDays` as stored (its text form is shown); with an id the badge carries the key
    // "tour-list-days-<id>".
    TourListDays(const Json& durationDays, const std::optional<QString>& id, QWidget* parent = nullptr);

    QString text() const;

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    QLabel* m_label;
    QString m_value;
    std::optional<int> m_count;
};

// The detail line of a row inside a section: the detail, then the days badge after a "·" that
// screen readers skip.
class TourListSectionDetails : public QWidget {
    Q_OBJECT
public:
    TourListSectionDetails(QWidget* days, QWidget* detail, QWidget* parent = nullptr);

    QWidget* separator() const { return m_separator; }

protected:
    bool event(QEvent* event) override;

private:
    QWidget* m_separator = nullptr;
};

// The card of one tour (or group) in a list: icon, name with details below, days, and a chevron or a
// help button at the end. The whole card is one button.
class TourListCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString name;
        QWidget* icon = nullptr;
        std::function<void()> onTap;
        std::optional<QString> nameKey;
        QWidget* details = nullptr;
        QWidget* days = nullptr;
        QWidget* help = nullptr;
        bool inSection = false;
    };

    explicit TourListCard(Options options, QWidget* parent = nullptr);

    QLabel* nameView() const { return m_name; }
    QWidget* chevron() const { return m_chevron; }
    void tap();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshStyle();

    Options m_options;
    QWidget* m_iconBox = nullptr;
    QLabel* m_name = nullptr;
    QWidget* m_chevron = nullptr;
};

// The symbol of a tour: the route for "tour:default", "", 📍 and other "tour:" values, a pin for
// "tour:pin" (surrounding spaces ignored), each 28 pixels in the primary colour; any other text is an
// emoji drawn as a collection icon. Values that are not text read as "".
class TourIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 28;
    static constexpr char32_t kRouteSymbol = 0xf184; // Material "alt_route"
    static constexpr char32_t kPinSymbol = 0xe55f; // Material "place"

    explicit TourIcon(const Json& icon, QWidget* parent = nullptr);

    // The symbol drawn for `icon`; 0 when it is drawn as an emoji.
    static char32_t symbolOf(const Json& icon);
    char32_t symbol() const { return m_symbol; }

private:
    char32_t m_symbol;
};

// The row of one tour: its card with icon, name, destination line and days, and the people mark of
// a tour shared with the user read-only.
class TourListEntry : public QWidget {
    Q_OBJECT
public:
    struct Options {
        TourRecord tour;
        std::function<void()> onTap;
        std::function<void()> onSharing;
        bool readOnly = false;
        bool inSection = false;
    };

    explicit TourListEntry(Options options, QWidget* parent = nullptr);

    TourListCard* card() const { return m_card; }
    QLabel* destinationView() const { return m_destination; }
    QWidget* readOnlyMark() const { return m_readOnly; }

protected:
    bool event(QEvent* event) override;

private:
    std::optional<QString> destinationLine(const CountryLabels* labels) const;
    void refreshTexts(const CountryLabels* labels);
    QCoro::Task<void> showCountryName();

    Options m_options;
    TourListCard* m_card = nullptr;
    QLabel* m_destination = nullptr;
    QWidget* m_readOnly = nullptr;
};

// Opens the icon library with a first row for the standard route symbol; answers "tour:default",
// "tour:pin" for the pin emoji, another chosen emoji, or none when the user leaves without choosing.
QCoro::Task<std::optional<QString>> chooseTourIcon(QWidget* context);

} // namespace orvanta
