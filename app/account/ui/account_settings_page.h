#pragma once

#include "links/account.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace orvanta {

// The duplicate check: one run at a time, an hourglass while it runs, and the operation-failed
// snackbar when it fails; the button comes back in every case.
class DuplicateCheckButton : public QPushButton {
    Q_OBJECT
public:
    explicit DuplicateCheckButton(std::function<QCoro::Task<void>()> action, QWidget* parent = nullptr);
    bool checking() const { return m_checking; }
    // Runs the action unless a run is under way.
    void check();

private:
    void setChecking(bool checking);

    std::function<QCoro::Task<void>()> m_action;
    bool m_checking = false;
};

// The signed-in user's settings: appearance (when an appearance is in scope), the data tools, nearby
// users, the interface language and the duplicate check.
class SettingsMenuTile;

class AccountSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountSettingsPage(AccountSettingsActions actions, QWidget* parent = nullptr);

    // The language codes offered, in menu order, and the one selected.
    QStringList languageCodes() const;
    QString selectedLanguage() const;

    // Whether the appearance entry is offered.
    bool offersAppearance() const;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Builds the bar and the list in the catalogue and direction in force, in place of those
    // built before.
    void build();
    void refreshAppearanceEntry();

    AccountSettingsActions m_actions;
    QString m_builtIn; // the catalogue's locale the page is worded in
    QPointer<QWidget> m_bar;
    QPointer<QWidget> m_body;
    QWidget* m_appearanceTile = nullptr;
};

} // namespace orvanta
