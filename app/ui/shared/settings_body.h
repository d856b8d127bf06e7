#pragma once

#include "toolkit/readable_column.h"

#include <QList>
#include <QMargins>
#include <QScrollArea>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace orvanta {

class ListRow;

// The scrolling body of a settings page: its cards in the readable column, centred at the top,
// inside the page margins (smaller when compact).
class SettingsBody : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsBody(const QList<QWidget*>& cards = {}, QWidget* parent = nullptr);
    void addCard(QWidget* card);
    QWidget* column() const { return m_column; }

    static constexpr int kMaxWidth = kReadableColumnWidth;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshMargins();

    QWidget* m_column;
    QVBoxLayout* m_layout;
    bool m_watching = false;
};

// One card of a settings page: the content on a surface card with corners of radius 14 and an outline
// in the outline-variant colour, with the inner spacing (16 all round becomes 10 when compact).
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(
        QWidget* content, QMargins padding = QMargins(16, 16, 16, 16), QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    QMargins effectivePadding() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The density in scope changed (or was first read).
    virtual void densityChanged(bool compact) { Q_UNUSED(compact) }
    void refresh();

private:
    QWidget* m_content;
    QMargins m_padding;
    bool m_watching = false;
};

// One menu row of a settings page: leading icon (22), title, trailing icon (20); activating the row
// (click, Enter or Space) runs the action. Denser when compact.
class SettingsMenuTile : public SettingsCard {
    Q_OBJECT
public:
    SettingsMenuTile(char32_t leadingIcon, const QString& title, char32_t trailingIcon,
        std::function<void()> onTap, const QString& key = {}, QWidget* parent = nullptr);
    ListRow* row() const;

protected:
    void densityChanged(bool compact) override;
};

} // namespace orvanta
