#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace orvanta {

// The signed-in main screen in its smallest form: who is signed in, and the way out.
class SignedInPage : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(QWidget* context)>;

    SignedInPage(QString account, Action onSignOut, QWidget* parent = nullptr);

    void setAccount(const QString& account);
    QPushButton* signOutButton() const { return m_signOut; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshTexts();

    QString m_account;
    Action m_onSignOut;
    QLabel* m_title;
    QLabel* m_accountLabel;
    QPushButton* m_signOut;
};

} // namespace orvanta
