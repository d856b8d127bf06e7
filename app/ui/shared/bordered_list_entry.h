#pragma once

#include <QColor>
#include <QFrame>
#include <optional>

namespace orvanta {

// A list entry on a card with corners of radius 14 and a thin outline, with a gap below it. Its colour
// is the given one, else the card surface (translucent while a background photo shows).
class BorderedListEntry : public QWidget {
    Q_OBJECT
public:
    BorderedListEntry(QWidget* content, int bottomGap, std::optional<QColor> background = std::nullopt,
        QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QColor cardColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
    int m_bottomGap;
    std::optional<QColor> m_background;
};

} // namespace orvanta
