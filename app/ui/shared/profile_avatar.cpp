/*
 * Shows a user's photo in a circle, or a person icon while there is none. ProfileAvatar fetches
 * the record from the store on construction, on a new source, on a session change and when the app
 * resumes; decodeProfilePhoto() turns it into an image and AvatarCircle paints it. Each reload
 * takes a new generation number, and an answer that comes back under an older number is dropped.
 */
#include "ui/shared/profile_avatar.h"

#include "services/travel_operation.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kPersonOutline = 0xe7ff;

} // namespace

// A record that is no object, has no binary "bytes" or holds no readable image gives a null image,
// which the circle shows as the icon.
QImage decodeProfilePhoto(const Json& record, int decodeWidth)
{
    if (!record.is_object())
        return {};
    const auto bytes = record.find("bytes");
    if (bytes == record.end() || !bytes->is_binary())
        return {};
    const auto& binary = bytes->get_binary();
    QByteArray data(reinterpret_cast<const char*>(binary.data()), qsizetype(binary.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // Scaling is asked of the reader before it decodes. For a width of 100, a 400 by 300 photo
    // gets the height 75; a very flat one keeps at least 1, since a height of 0 would be no valid
    // size.
    if (size.width() != decodeWidth) {
        const int height = std::max(1, int(std::lround(double(size.height()) * decodeWidth / size.width())));
        reader.setScaledSize(QSize(decodeWidth, height));
    }
    return reader.read();
}

AvatarCircle::AvatarCircle(qreal radius, int iconSize, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_iconSize(iconSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A layout short of room would otherwise give the circle less height than width.
    setFixedSize(sizeHint());
}

void AvatarCircle::setPhoto(QImage photo)
{
    m_photo = std::move(photo);
    update();
}

QSize AvatarCircle::sizeHint() const
{
    // Rounded up so that a fractional diameter fits: a radius of 20.3 gives 41.
    const int side = int(std::ceil(m_radius * 2));
    return { side, side };
}

void AvatarCircle::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Whole in any case: a circle wider than the widget is tall would be cut flat at top and bottom.
    const qreal side = std::min({ m_radius * 2, qreal(width()), qreal(height()) });
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    if (!m_photo.isNull()) {
        // Cover: the shorter side fills the circle, the longer one is cut evenly.
        const qreal scale = std::max(side / m_photo.width(), side / m_photo.height());
        // With a side of 40, an 80 by 60 photo is scaled by 2/3 to about 53 by 40, and the clip
        // takes about 6.7 off the left and the right.
        const QSizeF drawn(m_photo.width() * scale, m_photo.height() * scale);
        const QRectF target(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
            drawn.width(), drawn.height());
        painter.drawImage(target, m_photo);
        return;
    }
    painter.fillPath(clip, theme.colors.surfaceContainerHighest);
    const QPixmap icon
        = materialIconPixmap(kPersonOutline, theme.colors.onSurfaceVariant, m_iconSize, devicePixelRatioF());
    const QSizeF iconSize = icon.deviceIndependentSize();
    painter.drawPixmap(
        QPointF(circle.center().x() - iconSize.width() / 2, circle.center().y() - iconSize.height() / 2),
        icon);
}

// The icon's size equals the rounded radius, half the circle's width, but is at least 12 so that
// it stays legible in small circles.
ProfileAvatar::ProfileAvatar(PlacesStore* store, std::optional<QString> userId, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_userId(std::move(userId))
    , m_circle(new AvatarCircle(radius, std::max(12, int(std::lround(radius))), this))
    , m_lifecycle(this)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_circle->setFixedSize(m_circle->sizeHint());
    setFixedSize(m_circle->sizeHint());
    setObjectName(QStringLiteral("profile-avatar"));
    subscribe();
    reload();
}

ProfileAvatar::~ProfileAvatar()
{
    m_generation.next();
}

void ProfileAvatar::setSource(PlacesStore* store, std::optional<QString> userId)
{
    // An unchanged source returns early, since reload() would blank the photo and fetch it again.
    if (store == m_store && userId == m_userId)
        return;
    // Compared before m_store is overwritten; a change of user alone keeps the subscription.
    const bool storeChanged = store != m_store;
    m_store = store;
    m_userId = std::move(userId);
    if (storeChanged)
        subscribe();
    reload();
}

void ProfileAvatar::subscribe()
{
    // Cancelled before the null check, so that an avatar left without a store no longer listens to
    // the old one.
    m_subscription.cancel();
    if (!m_store)
        return;
    const AliveToken alive = m_alive.token();
    m_subscription = m_store->sessionChanges().listen([this, alive](bool) {
        if (alive)
            reload();
    });
}

void ProfileAvatar::didChangeAppLifecycleState(LifecycleState state)
{
    if (state == LifecycleState::resumed)
        reload();
}

void ProfileAvatar::reload()
{
    // The icon shows until the newest load has an answer: a previous account's photo never stays.
    m_circle->setPhoto({});
    // Nobody awaits the detached task, so its exceptions end in the empty handler.
    runDetached(load(m_generation.next()), [](std::exception_ptr) {});
}

QCoro::Task<void> ProfileAvatar::load(quint64 generation)
{
    if (!m_store)
        co_return;
    const AliveToken alive = m_alive.token();
    m_pending = true;
    ++m_loads;
    Json arguments = Json::object();
    arguments["user_id"] = m_userId ? toJson(*m_userId) : Json(nullptr);
    Json record;
    try {
        record = co_await m_store->travel(TravelOperation::profilePhoto, arguments);
    } catch (...) {
        // A failed request becomes a null record and ends as the icon, like a user without a
        // photo.
        record = nullptr;
    }
    // After the wait the avatar may be gone, so `alive` is tested first and the member
    // m_generation is read only if it holds. An outdated answer leaves both m_pending and the
    // circle alone.
    if (!alive || !m_generation.isCurrent(generation))
        co_return;
    m_pending = false;
    m_circle->setPhoto(decodeProfilePhoto(record, kDecodeWidth));
}

} // namespace orvanta
