#pragma once

#include "toolkit/navigator.h"

#include <QFrame>
#include <QString>
#include <QVariant>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace orvanta {

// A modal route for a dialog: the content centred over a dimmed page, at most 560 wide.
class DialogRoute : public Route {
    Q_OBJECT
public:
    DialogRoute(QWidget* content, bool barrierDismissible = true, QString name = {});

protected:
    QRect contentGeometry(const QRect& area) const override;
    bool barrierDismissible() const override { return m_dismissible; }

private:
    bool m_dismissible;
};

struct SheetOptions {
    // A modal sheet dims and blocks the page; a non-modal one leaves the page usable around it.
    bool modal = true;
    // Tapping outside or the back action closes it.
    bool dismissible = true;
    // The sheet's height as a fraction of the navigator's; none: its content's preferred height,
    // at most 90 %.
    std::optional<double> heightFactor;
    bool showDragHandle = true;
    QString name;
    // Narrower than the usual 640 where a sheet holds a short menu.
    std::optional<int> maxWidth;
};

// A modal route for a bottom sheet: the content rises from the bottom edge, at most 640 wide (or
// its options' maximum).
class SheetRoute : public Route {
    Q_OBJECT
public:
    SheetRoute(QWidget* content, SheetOptions options);

protected:
    QRect contentGeometry(const QRect& area) const override;
    bool barrierDismissible() const override { return m_options.dismissible; }
    QColor barrierColor() const override;
    bool blocksBelow() const override { return m_options.modal; }
    void didPush() override;

private:
    SheetOptions m_options;
    double m_progress = 1.0;
};

// The card a dialog shows: an optional title, the body and a row of actions.
class AppDialog : public QFrame {
    Q_OBJECT
public:
    explicit AppDialog(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setText(const QString& text);
    void setBody(QWidget* body);
    // Buttons that close the dialog with `result` when pressed.
    QPushButton* addAction(const QString& text, const QVariant& result, int variant = -1);
    // A ready-made row of actions (the caller wires the buttons).
    void setActionsWidget(QWidget* actions);

    QLabel* titleLabel() const { return m_title; }

    // The action Enter presses when no button holds the keyboard: a default button if one is
    // marked, else the last action (the confirming one by this toolkit's order); none when disabled.
    QAbstractButton* confirmingAction() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_text = nullptr;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    QWidget* m_actions = nullptr;
    QHBoxLayout* m_actionRow = nullptr;
};

// Shows `content` as a dialog over the navigator of `context` (the root navigator with `useRoot`)
// and completes with the value it is closed with; none when dismissed.
QCoro::Task<QVariant> showAppDialog(
    QWidget* context, QWidget* content, bool barrierDismissible = true, bool useRoot = true);
// Shows `content` as a bottom sheet and completes with the value it is closed with.
QCoro::Task<QVariant> showBottomSheet(
    QWidget* context, QWidget* content, const SheetOptions& options = {}, bool useRoot = true);
// Closes the dialog or sheet that holds `widget` with `result`; false when it is not in a route.
bool closeRoute(QWidget* widget, const QVariant& result = {});

} // namespace orvanta
