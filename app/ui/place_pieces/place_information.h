#pragma once

#include "core/async.h"
#include "core/json.h"
#include "models/place_point.h"
#include "services/places_store.h"
#include "ui/shared/texts_of.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class AutomaticPlaceInformation;
class PlacesStore;
class UrlLauncher;

// The launcher of outside links below `context`: the one published there, else the platform's.
UrlLauncher& placeUrlLauncher(const QObject* context);

// Opens `link` in an outside application (browser, phone handler, maps). When the system refuses
// and `context` is still shown, says so with the "operation failed" snackbar. Answers whether the
// link was taken.
QCoro::Task<bool> openPlaceUrl(QPointer<QWidget> context, QUrl link, UrlLauncher* launcher = nullptr);

// What the information section shows of a document, decided without widgets.
struct PlaceInformationView {
    bool progress = false; // a lookup runs, or the automatic fill works on the place
    QString openingHours; // empty: unknown
    std::optional<QString> phone;
    std::optional<QUrl> call;
    std::optional<QUrl> website;
    std::optional<QDate> retrievedOn; // `checked_at` in local time
    QString description; // offered only to a host that takes it
    QList<QUrl> sources;
    bool options = false; // the expandable tile of date, description and sources
};
// `automaticUnderWay`: the background queue holds the place now; a pending marker without it is
// left over from a fill that ended without an answer (no consent, a lost write) and shows no progress.
PlaceInformationView describePlaceInformation(
    const Json& document, bool busy, bool takesDescription, bool automaticUnderWay = false);

// Whether the lookup may start for a place named `name`.
bool placeInformationLookupEnabled(const QString& name, bool busy, bool enabled);

struct PlaceInformationOptions {
    PlacesStore* store = nullptr; // sends the lookup
    QString name; // as currently shown (the editor passes its live text)
    QString address;
    std::optional<PlacePoint> point;
    std::optional<QString> placeId; // a stored place: the background fill may be working on it
    // The background fill; none: the queue of the store when it is the backend's.
    AutomaticPlaceInformation* automatic = nullptr;
    Json information = Json::object(); // the place's web information document
    bool enabled = true; // false while the host saves
    // Takes the document a lookup returned: the detail page stores it, the editor keeps it.
    std::function<QCoro::Task<void>(Json)> onInformation;
    // Only the editor takes a description (into its description field).
    std::function<void(QString)> onApplyDescription;
    UrlLauncher* launcher = nullptr; // none: placeUrlLauncher
};

// The place's web information: a button that looks it up on request and, once pressed, the opening
// hours and phone, call and website buttons, and a tile with the date, the sources and the
// description. A lookup whose place changed meanwhile (another name, address, point or store) is
// dropped; a new document alone keeps the section as it is.
class PlaceInformation : public QWidget {
    Q_OBJECT
public:
    explicit PlaceInformation(PlaceInformationOptions options, QWidget* parent = nullptr);
    ~PlaceInformation() override;

    void setOptions(PlaceInformationOptions options);
    const PlaceInformationOptions& options() const { return m_options; }

    bool busy() const { return m_busy; }
    bool shown() const { return m_shown; }
    const std::optional<Json>& lookedUp() const { return m_override; }
    quint64 generation() const { return m_generation; }
    // The lookup's answer while there is one, else the place's document.
    const Json& documentInView() const { return m_override ? *m_override : m_options.information; }
    // The document in view is pending and the background fill really holds the place.
    bool automaticUnderWay() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void rebuildDetails();
    void addProgress(QVBoxLayout* column, QWidget* details, bool progress);
    QWidget* factsBox(const PlaceInformationView& view, QWidget* details);
    void addContact(QVBoxLayout* column, QWidget* details, const PlaceInformationView& view);
    void addOptions(QVBoxLayout* column, QWidget* details, const PlaceInformationView& view);
    QWidget* optionsBody(const PlaceInformationView& view, QWidget* details);
    QCoro::Task<void> recover();
    void open(const QUrl& link);
    AutomaticPlaceInformation* automaticQueue() const;
    void followAutomaticQueue();

    PlaceInformationOptions m_options;
    bool m_busy = false;
    bool m_shown = false;
    std::optional<Json> m_override;
    quint64 m_generation = 0;
    bool m_optionsExpanded = false;
    bool m_announced = false;

    QAbstractButton* m_lookup = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_details;
    AutomaticPlaceInformation* m_followed = nullptr;
    StoreSubscription m_settled;
    AliveGuard m_alive;
};

// Opens a web image search for the place's name and address.
class LocationImagesButton : public QWidget {
    Q_OBJECT
public:
    LocationImagesButton(QString name, QString address, bool enabled, UrlLauncher* launcher = nullptr,
        QWidget* parent = nullptr);
    void setPlace(QString name, QString address, bool enabled);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    QString m_name;
    QString m_address;
    bool m_enabled;
    UrlLauncher* m_launcher;
    QAbstractButton* m_button;
};

} // namespace orvanta
