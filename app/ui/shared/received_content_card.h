#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace orvanta {

class AppButton;
class IconButton;

// The notice card of something handed to the program (or of a share request): an inbox mark, the
// title with the number waiting, a description, a close button and a full-width open button. While
// busy both buttons are disabled and the open button shows a spinner.
class ReceivedContentCard : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString description;
        int count = 1;
        bool busy = false;
        std::function<void()> onOpen;
        std::function<void()> onDismiss;
        QString openKey;
        QString dismissKey;
    };

    static constexpr int kMaxWidth = 720;

    explicit ReceivedContentCard(Config config, QWidget* parent = nullptr);

    void setConfig(Config config);
    const Config& config() const { return m_config; }

    QWidget* box() const { return m_box; }
    AppButton* openButton() const { return m_open; }
    IconButton* dismissButton() const { return m_dismiss; }
    QString badgeText() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void place();

    Config m_config;
    QWidget* m_box;
    QLabel* m_description;
    QWidget* m_badge;
    AppButton* m_open;
    IconButton* m_dismiss;
    QLabel* m_openText;
    QLabel* m_openArrow;
    QWidget* m_spinner;
};

} // namespace orvanta
