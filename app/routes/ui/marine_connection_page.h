#pragma once

#include "models/place_point.h"
#include "models/tour.h"
#include "routes/marine_routes.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QCompleter;
class QLabel;
class QStringListModel;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class FormattedLineEdit;

struct MarineConnectionPageArgs {
    TourConnection connection; // the row's effective connection
    PlacePoint from;
    PlacePoint to;
    QString fromName;
    QString toName;
    MarineRoutes* routes = nullptr; // the row's own; outlives the page
};

// The ports a port field offers for `text`: those whose lower-cased label holds the trimmed,
// lower-cased text, in list order, at most 40; an empty text offers all (up to 40).
QList<MarinePort> marinePortSuggestions(const QList<MarinePort>& ports, const QString& text);
// The speed text read as knots ("12,5" is 12.5); none when it is no plain number.
std::optional<double> marineSpeedKnots(const QString& text);
// Both ports chosen and different, and the speed empty or finite within 1..60 knots.
bool marineConnectionValid(const std::optional<MarinePort>& departure,
    const std::optional<MarinePort>& arrival, const QString& speed);

// A type-ahead port field: suggestions follow the text, Enter picks the highlighted one, and any edit
// forgets the chosen port until one is picked again.
class MarinePortField : public QWidget {
    Q_OBJECT
public:
    MarinePortField(QList<MarinePort> ports, std::optional<MarinePort> chosen, QWidget* parent = nullptr);

    const std::optional<MarinePort>& port() const { return m_port; }
    FormattedLineEdit* input() const { return m_input; }
    // The suggestions for the text now.
    const QList<MarinePort>& suggestions() const { return m_suggestions; }
    // Shown while the text matches no port.
    QLabel* notFound() const { return m_notFound; }
    void choose(const MarinePort& port);

signals:
    void portChanged();

private:
    void refreshSuggestions();

    QList<MarinePort> m_ports;
    std::optional<MarinePort> m_port;
    QList<MarinePort> m_suggestions;
    FormattedLineEdit* m_input = nullptr;
    QLabel* m_notFound = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_model = nullptr;
    bool m_choosing = false;
};

// The page on which a boat transfer gets its ports and speed.
class MarineConnectionPage : public QWidget {
    Q_OBJECT
public:
    explicit MarineConnectionPage(MarineConnectionPageArgs args, QWidget* parent = nullptr);

    // The connection confirmed, once the page closed with one.
    const std::optional<TourConnection>& result() const { return *m_result; }
    // Shared with the opener, so the answer outlives the page.
    std::shared_ptr<std::optional<TourConnection>> resultBox() const { return m_result; }
    bool valid() const;
    MarinePortField* departureField() const { return m_departureField; }
    MarinePortField* arrivalField() const { return m_arrivalField; }
    void confirm();

private:
    QCoro::Task<void> loadPorts();
    void showForm(const QList<MarinePort>& ports);
    void showUnavailable();
    void refreshConfirm();

    MarineConnectionPageArgs m_args;
    std::shared_ptr<std::optional<TourConnection>> m_result
        = std::make_shared<std::optional<TourConnection>>();
    QVBoxLayout* m_body = nullptr;
    QWidget* m_progress = nullptr;
    MarinePortField* m_departureField = nullptr;
    MarinePortField* m_arrivalField = nullptr;
    FormattedLineEdit* m_speed = nullptr;
    AppButton* m_confirm = nullptr;
};

// Pushes the page above `context`; the confirmed connection, or none when the user went back.
QCoro::Task<std::optional<TourConnection>> openMarineConnectionPage(
    QWidget* context, MarineConnectionPageArgs args);

} // namespace orvanta
