/*
 * Draws the card for an AI review from a single State value. The constructor builds the labels,
 * spinner and progress bar once without their texts, and refresh() then fills them in, shows or
 * hides the running part and creates the button. Both setState() and a language change end in that
 * same refresh(), so nothing on the card is updated piecemeal. Clicks leave the card through the
 * callbacks held in the State.
 */
#include "gallery/ui/gallery_ai_panel.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr char32_t kPauseIcon = 0xe034;
constexpr char32_t kPlayIcon = 0xe037;
constexpr char32_t kSparkleIcon = 0xe65f; // auto_awesome

} // namespace

GalleryAiPanel::GalleryAiPanel(State state, QWidget* parent)
    : QWidget(parent)
    , m_state(std::move(state))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QWidget();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    m_title = new QLabel(card);
    m_title->setObjectName(QStringLiteral("gallery-ai-title"));
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_runningRow = new QWidget(card);
    auto* running = new QVBoxLayout(m_runningRow);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(6);
    auto* spinnerLine = new QHBoxLayout();
    m_spinner = new CircularProgress(m_runningRow, 16);
    spinnerLine->addWidget(m_spinner);
    m_spinnerText = new QLabel(m_runningRow);
    spinnerLine->addWidget(m_spinnerText, 1);
    running->addLayout(spinnerLine);
    m_progress = new LinearProgress(m_runningRow);
    m_progress->setObjectName(QStringLiteral("gallery-ai-progress"));
    running->addWidget(m_progress);
    m_progressText = new QLabel(m_runningRow);
    m_progressText->setObjectName(QStringLiteral("gallery-ai-progress-text"));
    running->addWidget(m_progressText);
    m_status = new QLabel(m_runningRow);
    m_status->setObjectName(QStringLiteral("gallery-ai-status"));
    m_status->setWordWrap(true);
    const ThemeData& theme = Theme::of(this);
    m_status->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    running->addWidget(m_status);
    column->addWidget(m_runningRow);

    // refresh() puts the button into this column and replaces it there later, so both pointers
    // must be set before the first refresh() below.
    m_buttonColumn = column;
    m_buttonCard = card;
    outer->addWidget(new BorderedListEntry(card, 10, std::nullopt, this));
    refresh();
}

QString galleryAiOutcomeText(const AppLocalizations& texts, int placesFound, int unrecognised)
{
    const QString found = texts.galleryAiPlacesFound(placesFound);
    if (unrecognised == 0)
        return found;
    return texts.galleryAiOutcome(found, texts.galleryAiPhotosUnrecognised(unrecognised));
}

// Replaces the whole state, callbacks included: a field the caller leaves out falls back to its
// default. A running state without onStop, for example, leaves the button disabled.
void GalleryAiPanel::setState(State state)
{
    m_state = std::move(state);
    refresh();
}

void GalleryAiPanel::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    m_title->setText(m_state.complete
            ? (m_state.outcome.isEmpty() ? texts.galleryAiComplete() : m_state.outcome)
            : texts.galleryRecognitionTotal(m_state.total));
    m_runningRow->setVisible(m_state.running);
    m_spinner->setValue(std::nullopt);
    m_spinnerText->setText(m_state.preparing ? texts.galleryPreparingPhotos() : texts.photoSearchRunning());
    // A total of 0 gives no value instead of a division by zero. Otherwise 30 of 40 gives 0.75,
    // and 45 of 40 is held at 1.0. The cast comes before the division, since whole numbers would
    // give 0 until the end.
    m_progress->setValue(m_state.progressTotal == 0
            ? std::nullopt
            : std::optional<double>(std::clamp(double(m_state.done) / m_state.progressTotal, 0.0, 1.0)));
    m_progressText->setText(texts.galleryAiProgress(m_state.done, m_state.progressTotal));
    m_status->setText(m_state.status);
    // One button whose icon follows the state; a new icon means a new button, since a button's icon
    // is fixed when it is made.
    const char32_t icon = m_state.running ? kPauseIcon : (m_state.resumable ? kPlayIcon : kSparkleIcon);
    if (!m_button || icon != m_buttonIcon) {
        // Read before hide(), because hiding a focused widget takes the focus away from it.
        const bool focused = m_button && m_button->hasFocus();
        if (m_button) {
            // Later: this may run inside the old button's own click.
            m_button->hide();
            // The old button lives on until the event loop deletes it; without its name, a lookup
            // by object name finds just the new one.
            m_button->setObjectName(QString());
            m_button->deleteLater();
        }
        m_button = new AppButton(ButtonVariant::outlined, icon, QString(), m_buttonCard);
        m_button->setObjectName(QStringLiteral("gallery-analyse-remaining"));
        m_buttonIcon = icon;
        connect(m_button, &AppButton::clicked, this, [this] {
            // The state is read at click time, so a button that is kept still uses the latest
            // callbacks. The copy matters: the callback may call setState(), which would otherwise
            // destroy the function while it runs.
            const std::function<void()> action = m_state.running ? m_state.onStop : m_state.onStart;
            if (action)
                action();
        });
        m_buttonColumn->addWidget(m_button);
        if (focused)
            m_button->setFocus();
    }
    if (m_state.running) {
        m_button->setText(texts.stopGeographyRepair());
        m_button->setEnabled(bool(m_state.onStop));
    } else {
        m_button->setText(
            m_state.resumable && !m_state.complete ? texts.galleryResume() : texts.galleryReviewAi());
        m_button->setEnabled(bool(m_state.onStart));
    }
}

void GalleryAiPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // m_title is null until the constructor has made it, and refresh() uses it unchecked.
    if (event->type() == QEvent::LanguageChange && m_title)
        refresh();
}

} // namespace orvanta
