#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "links/sharing.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class PlacesStore;

// The name of one share row of a tour: the link label for an open invite, else the label the
// sender gave (trimmed, possibly empty), else the product name.
QString tourShareName(const Json& row, const AppLocalizations& texts);

// Reads the tour's share rows (15 s at most); fails on anything but a list.
QCoro::Task<TourSharingInfo> loadTourSharingInfo(
    PlacesStore* store, QString tourId, const AppLocalizations& texts, Clock& clock = Clock::system());

// "Sharing info" of one tour: its recipients with their state and a way to add one, or, for a tour
// somebody shared with the user, its sender and that it is read only.
class TourSharingInfoPage : public QWidget {
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<TourSharingInfo>()>;
    using AddSharing = std::function<QCoro::Task<void>(QWidget* context)>;

    TourSharingInfoPage(QString name, Load load, AddSharing addSharing, std::optional<QString> senderName,
        std::optional<QString> note, QWidget* parent = nullptr);

    QCoro::Task<void> refresh();
    QCoro::Task<void> invite();

    bool loading() const { return m_loading; }
    const std::optional<TourSharingInfo>& info() const { return m_info; }

private:
    void rebuild();

    QString m_name;
    Load m_load;
    AddSharing m_addSharing;
    std::optional<QString> m_senderName;
    std::optional<QString> m_note;
    bool m_loading = false;
    std::optional<TourSharingInfo> m_info;
    Generation m_loads;
    QVBoxLayout* m_column = nullptr;
    AliveGuard m_alive;
};

// Opens the information page of a tour row ({id, name, sender_name}); completes when it closes.
// Nothing opens unless the row's id and name are texts.
QCoro::Task<void> openArchiveTourSharingInfo(
    QWidget* context, PlacesStore* store, Json tour, bool received = false);

} // namespace orvanta
