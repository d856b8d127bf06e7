#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class AppLocalizations;
class CircularProgress;
class LinearProgress;

// "3 places found, 6 photos not recognised"; the found places alone when every photo was placed.
QString galleryAiOutcomeText(const AppLocalizations& texts, int placesFound, int unrecognised);

// The card of the results view that shows the AI review's progress and offers start, resume and stop.
class GalleryAiPanel : public QWidget {
    Q_OBJECT
public:
    struct State {
        int total = 0;
        int done = 0;
        int progressTotal = 0;
        bool running = false;
        bool resumable = false;
        bool complete = false;
        // What a complete review found (galleryAiOutcomeText); empty: the plain "complete" text.
        QString outcome;
        bool preparing = false;
        QString status;
        // Empty: the button is disabled.
        std::function<void()> onStart;
        std::function<void()> onStop;
    };

    explicit GalleryAiPanel(State state, QWidget* parent = nullptr);

    void setState(State state);
    const State& state() const { return m_state; }
    AppButton* button() const { return m_button; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    State m_state;
    QLabel* m_title = nullptr;
    QWidget* m_runningRow = nullptr;
    CircularProgress* m_spinner = nullptr;
    QLabel* m_spinnerText = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_status = nullptr;
    AppButton* m_button = nullptr;
    char32_t m_buttonIcon = 0;
    QWidget* m_buttonCard = nullptr;
    QVBoxLayout* m_buttonColumn = nullptr;
};

} // namespace orvanta
