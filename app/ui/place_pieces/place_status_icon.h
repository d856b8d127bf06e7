#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPainter;
class QRectF;

namespace orvanta {

struct SavedPlace;

// Whether a place shows the yellow pin: it still carries the default pin emoji and is not visited.
// A visited place keeps its pin emoji, so the yellow marks exactly the places still to see.
bool showsYellowPin(const QString& icon, const std::optional<QString>& visitStatus);
bool showsYellowPin(const SavedPlace& place);

// The yellow pin drawn into `box`: a grey stem with round ends under a yellow head. Pure geometry of
// the box, so list delegates can paint it without a widget.
void paintYellowPin(QPainter& painter, const QRectF& box);

// The status symbol of a place in rows and photo symbols: the yellow pin (18 × 24, announced as "to
// visit") for an unvisited place with the default icon, else the place's icon as 24-pixel text.
class PlaceStatusIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int pinWidth = 18;
    static constexpr int pinHeight = 24;
    static constexpr int textPixels = 24;

    explicit PlaceStatusIcon(const SavedPlace& place, QWidget* parent = nullptr);

    void setPlace(const SavedPlace& place);
    bool showsPin() const { return m_pin; }
    QString icon() const { return m_icon; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QString m_icon;
    bool m_pin = false;
    QWidget* m_pinView = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace orvanta
