#pragma once

#include "services/image_credits.h"

#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class LicenseRegister;
class SettingsBody;
class UrlLauncher;

// "Legal notices": the credits of the public cover images with links to their sources and licences,
// the licences of the typefaces the program carries, and the privacy policy. The list is asked for
// once when the page opens.
class ImageCreditsPage : public QWidget {
    Q_OBJECT
public:
    // `credits` and `licenses` none: the process's registers; `launcher` none: the desktop's browser.
    explicit ImageCreditsPage(ImageCredits* credits = nullptr, UrlLauncher* launcher = nullptr,
        QWidget* parent = nullptr, LicenseRegister* licenses = nullptr);
    ~ImageCreditsPage() override;

    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }
    int cardCount() const { return int(m_cards.size()); }
    QWidget* card(int index) const { return m_cards.value(index); }

    // Opens `url` outside the program when it is an https address with a host and no user
    // information; answers whether it was handed on.
    bool openLink(const QUrl& url);

private:
    void load();
    void showCredits(const QList<ImageCredit>& credits);
    void showFailure();
    QWidget* creditCard(const ImageCredit& credit);
    void addLicenses(LicenseRegister& licenses);
    void showLicense(const QString& title, const QString& license, const QString& text);

    ImageCredits* m_credits;
    std::unique_ptr<UrlLauncher> m_ownLauncher;
    UrlLauncher* m_launcher;
    SettingsBody* m_body;
    QVBoxLayout* m_list;
    QWidget* m_listHolder;
    QList<QWidget*> m_cards;
    bool m_loading = true;
    bool m_failed = false;
};

} // namespace orvanta
