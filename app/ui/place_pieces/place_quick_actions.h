#pragma once

#include "models/place.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

namespace orvanta {

class UrlLauncher;

namespace ui {

// The arrangements of the strip.
enum class QuickActionsLayout {
    detailGroup, // place detail without share: call and directions side by side or stacked
    detailTiles, // place detail with share: three equal tiles
    dockIcons, // narrow map dock: two square icon buttons, then the dock's own button
    dockRow, // map dock: two labelled buttons and the dock's own button in one row
    dockColumn, // map dock without room for the row: the buttons stacked at the end
};

// The arrangement for the given actions at `width` logical pixels and the user's text scale.
QuickActionsLayout chooseQuickActionsLayout(
    bool share, bool dock, bool iconOnly, bool trailing, double width, double textScale);

struct PlaceQuickActionsOptions {
    SavedPlace place;
    std::function<void()> onShare; // the detail page's share action (places with an id)
    std::function<void()> onDetails; // map dock: open the previewed place
    std::function<void()> onSave; // map dock: save the previewed place
    QWidget* trailing = nullptr; // the dock's own button; the strip takes it over
    bool enabled = true;
    bool saving = false;
    bool iconOnly = false;
    UrlLauncher* launcher = nullptr; // none: the platform's
};

// The large action buttons of one place: call the venue, get directions and share on the place
// detail page; open or save the previewed place and get directions in the map dock. Every outside
// link is recorded in the activity journal, and a refusal is recorded as a failure and reported.
class PlaceQuickActions : public QWidget {
    Q_OBJECT
public:
    explicit PlaceQuickActions(PlaceQuickActionsOptions options, QWidget* parent = nullptr);
    ~PlaceQuickActions() override;

    void setOptions(PlaceQuickActionsOptions options);
    QuickActionsLayout currentLayout() const { return m_layout; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QuickActionsLayout layoutAt(int width) const;
    void rebuild();
    std::function<void()> opener(std::optional<QUrl> link, bool directions);
    void buildDetailGroup(QWidget* body);
    void buildDetailTiles(QWidget* body);
    void buildDock(QWidget* body);
    void arrangeDock(QWidget* body, QAbstractButton* firstButton, QAbstractButton* directionsButton);
    QAbstractButton* tile(char32_t icon, const QString& text, const QString& key);
    void open(const QUrl& link, bool directions);

    PlaceQuickActionsOptions m_options;
    QuickActionsLayout m_layout = QuickActionsLayout::detailGroup;
    QPointer<QWidget> m_body;
    std::optional<QUrl> m_call;
    std::optional<QUrl> m_directions;
};

} // namespace ui
} // namespace orvanta
