#pragma once

#include "toolkit/app_bar.h"

#include <QFont>
#include <QList>

namespace orvanta {

// Space reserved at each side of the title: 48 per action button, at least 56.
int readableAppBarSideSpace(int actionCount);
// The title's width in a window `screenWidth` wide: less twice (side space + 16), at least 1.
int readableAppBarTitleWidth(int screenWidth, int actionCount);
// The bar's height for `title` in `font` at `titleWidth`: its wrapped height (at most 20 lines) plus
// 20, at least 56.
int readableAppBarHeight(
    const QString& title, const QFont& font, int titleWidth, Qt::LayoutDirection direction);

// An app bar whose title wraps over as many lines as it needs (long place and tour names are shown
// whole, never cut), centred, with the actions at the end; its height follows the window's width.
class ReadableAppBar : public AppBar {
    Q_OBJECT
public:
    ReadableAppBar(const QString& title, const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);

    void relayoutFor(int screenWidth);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

// The app bar of the current screen for `title` and its actions (default none).
ReadableAppBar* readableAppBar(
    const QString& title, const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);

} // namespace orvanta
