#pragma once

#include "toolkit/tap_surface.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace orvanta {

class ClampedText;
class CollectionIcon;

// The row of one collection or tag in the collections tab: icon, name, number of places and a
// chevron; the whole row is one button. Compact (while the home shell's swipe panel is open) it keeps
// only the name, at most 4 lines.
class CollectionListTile : public TapSurface {
    Q_OBJECT
public:
    struct Options {
        QString name;
        QString icon; // already passed through collectionDisplayIcon
        int count = 0;
        std::optional<qint64> color; // ARGB; tags have none
        bool compact = false;
        std::function<void()> onTap;
    };

    explicit CollectionListTile(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    CollectionIcon* iconWidget() const { return m_icon; } // null when compact
    ClampedText* nameWidget() const { return m_name; }
    QLabel* countLabel() const { return m_count; } // null when compact

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();
    int minimumRowHeight() const;

    Options m_options;
    CollectionIcon* m_icon = nullptr;
    ClampedText* m_name = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_chevron = nullptr;
};

} // namespace orvanta
