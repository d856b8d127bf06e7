#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "models/place.h"
#include "platform/web_view.h"

#include <QPointer>
#include <QWidget>
#include <optional>

namespace orvanta {

struct MapSettings;

// The place photo card of the compact map dock: a small page of our own beside the map page that
// draws the place, with a fallback (the dock's thumbnail) whenever the page cannot show it in time.
class WindowsHomePhoto : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kFallbackMs = 18000;
    static constexpr qint64 kPageFunctionMs = 15000;

    WindowsHomePhoto(
        SavedPlace place, QString city, QWidget* fallback, Clock* clock = nullptr, QWidget* parent = nullptr);
    ~WindowsHomePhoto() override;

    // Name, position and city: a change of any gives a new card and a new page.
    struct Identity {
        QString name;
        double latitude = 0;
        double longitude = 0;
        QString city;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const;
    static Identity identityOf(const SavedPlace& place, const QString& city);

    // The page's address: the photo-page host under the program's own scheme.
    static QUrl pageUrl(const MapSettings& settings);
    static QUrl pageUrl();
    // The page, as the environment serves it for that address; none for any other.
    static std::optional<WebResponse> pageResource(const QUrl& url, const MapSettings& settings);
    // {key, name, city, latitude, longitude, language, dark} in this order.
    static Json config(
        const SavedPlace& place, const QString& city, const QString& key, const QString& language, bool dark);

    bool failed() const { return m_failed; }
    std::optional<QString> label() const { return m_label; }
    bool creditsOpen() const { return m_creditsOpen; }
    WebViewWidget* view() const { return m_view; }

    // The page's "homePhotoCredits" handler.
    void credits(const Json& arguments);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> prepare();
    void loadFinished(const QUrl& url);
    void setFailed();
    void openCreditLink(const QUrl& url);
    void refresh();

    SavedPlace m_place;
    QString m_city;
    QPointer<QWidget> m_fallback;
    Clock& m_clock;
    std::unique_ptr<Timer> m_fallbackTimer;
    QPointer<WebViewWidget> m_view;
    QWidget* m_stack = nullptr; // the view and the placeholder; moves into the window while credits are open
    QWidget* m_placeholder = nullptr;
    QWidget* m_stackPlaceholder = nullptr;
    std::optional<QString> m_label;
    bool m_creditsOpen = false;
    bool m_booted = false;
    bool m_failed = false;
    AliveGuard m_alive;
};

// The card for `place` as the dock shows it beside `city`.
WindowsHomePhoto* windowsHomePhoto(const SavedPlace& place, const QString& city, QWidget* fallback);

} // namespace orvanta
