#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/json.h"
#include "services/places_store.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

namespace orvanta {

// The photo of a profile photo record decoded `decodeWidth` pixels wide; a null image when the
// record holds no bytes or they do not decode.
QImage decodeProfilePhoto(const Json& record, int decodeWidth);

// A round avatar: an image clipped to the circle and scaled to cover it, or a person outline icon.
class AvatarCircle : public QWidget {
    Q_OBJECT
public:
    AvatarCircle(qreal radius, int iconSize, QWidget* parent = nullptr);

    // Shows `photo`, or the icon for a null image.
    void setPhoto(QImage photo);
    bool showsPhoto() const { return !m_photo.isNull(); }
    qreal radius() const { return m_radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    int m_iconSize;
    QImage m_photo;
};

// One user's profile photo as a round avatar of `radius`, or the person icon while it loads, when
// there is none, on any failure and for bytes that do not decode. It loads again on every change of
// the signed-in user, whenever the application is resumed, and when given another user or store;
// only the latest load is shown.
class ProfileAvatar : public QWidget, private LifecycleStateObserver {
    Q_OBJECT
public:
    // `userId` none: the signed-in user's own photo.
    ProfileAvatar(PlacesStore* store, std::optional<QString> userId, qreal radius, QWidget* parent = nullptr);
    ~ProfileAvatar() override;

    // The rebuild with new settings: a different user or store loads again.
    void setSource(PlacesStore* store, std::optional<QString> userId);

    bool showsPhoto() const { return m_circle->showsPhoto(); }
    bool loading() const { return m_pending; }
    int loads() const { return m_loads; }

    static constexpr int kDecodeWidth = 128;

private:
    void didChangeAppLifecycleState(LifecycleState state) override;
    void subscribe();
    void reload();
    QCoro::Task<void> load(quint64 generation);

    PlacesStore* m_store;
    std::optional<QString> m_userId;
    AvatarCircle* m_circle;
    StoreSubscription m_subscription;
    Generation m_generation;
    bool m_pending = false;
    int m_loads = 0;
    ScopedLifecycleObserver m_lifecycle;
    AliveGuard m_alive;
};

} // namespace orvanta
