/*
 * Shows the dialog where the user picks a country and how many photos to analyse, and returns the
 * chosen photos. The first show starts a coroutine that loads the country labels and then the
 * recognition plan. Each setter stores its part of the state and rebuilds the whole content from
 * it, so the widgets hold nothing that must survive. Because a rebuild deletes the controls, their
 * signals change the state through queued calls. Confirming closes the dialog with the choice as
 * its result, which the function at the end unpacks for the caller.
 */
#include "gallery/ui/gallery_ai_options.h"

#include "app_localizations.h"
#include "core/async.h"
#include "gallery/ui/gallery_year_picker.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "ui/shared/country_flag.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace orvanta {

namespace {

// Stands for no country filter in the list. The empty code cannot serve for this, as it already
// means photos whose country is unknown.
const QString kAllCountries = QStringLiteral("*");
// A role of its own, because addItem keeps the country code under Qt::UserRole.
constexpr int kKeyRole = Qt::UserRole + 1;

QString languageOf(const AppLocalizations& texts)
{
    const QString name = texts.localeName();
    // Keeps the part before the underscore: "pt_BR" becomes "pt", and a name without an underscore
    // stays whole.
    return name.section(QLatin1Char('_'), 0, 0);
}

// The country choice sits in a scrolling dialog: the wheel scrolls the dialog, it never changes the
// country behind the user's back. The keys and the list still change it.
class CountrySelector : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // An ignored wheel event is passed on to the parent widget, which is how it reaches the scroll
    // area.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // At once: the controls' own signals reach the dialog queued, never from a deleted control.
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* inner = item->layout())
            clearLayout(inner);
        // takeAt() hands the item over to the caller, so it must be deleted here. For a nested
        // layout the item is the layout itself, which is why it is emptied first.
        delete item;
    }
}

} // namespace

GalleryAiOptions::GalleryAiOptions(
    std::optional<QString> countryFilter, GalleryPlanPreparer preparePlan, QWidget* parent)
    : AppDialog(QString(), parent)
    , m_preparePlan(std::move(preparePlan))
    , m_country(std::move(countryFilter))
{
    const AppLocalizations& texts = textsOf(this);
    setTitle(texts.galleryReviewAi());
    setMaximumWidth(560);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("gallery-ai-body"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The texts wrap to the dialog's width; only the height scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll = scroll;
    m_body = new QWidget(scroll);
    m_content = new QVBoxLayout(m_body);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    scroll->setWidget(m_body);
    setBody(scroll);

    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* cancel = new AppButton(ButtonVariant::text, texts.cancel(), actions);
    cancel->setObjectName(QStringLiteral("gallery-ai-cancel"));
    connect(cancel, &AppButton::clicked, this, [this] { closeRoute(this); });
    row->addWidget(cancel);
    m_confirm = new AppButton(ButtonVariant::filled, texts.galleryStartAnalysis(), actions);
    m_confirm->setObjectName(QStringLiteral("gallery-ai-confirm"));
    connect(m_confirm, &AppButton::clicked, this, [this] {
        // Keeps the dialog from closing with an empty choice, whatever the state of the button.
        if (count() > 0)
            closeRoute(this, QVariant::fromValue(choice()));
    });
    row->addWidget(m_confirm);
    setActionsWidget(actions);
    // Comes last because the rebuild uses the scroll area, the body, its layout and the confirm
    // button. There is no plan yet, so it shows the progress bar.
    rebuild();
}

// The flag is shared with the function given to the plan preparer, which can thus learn that the
// dialog is gone while it is still working.
GalleryAiOptions::~GalleryAiOptions()
{
    *m_mounted = false;
}

// Offers 100, 500 and the full number, capped at n and without duplicates: 80 gives 80; 300 gives
// 100 and 300; 1200 gives 100, 500 and 1200; zero gives an empty list.
QList<int> GalleryAiOptions::countChoices(int n)
{
    QList<int> counts;
    const auto offer = [&counts](int count) {
        if (!counts.contains(count))
            counts << count;
    };
    if (n > 0)
        offer(std::min(n, 100));
    if (n > 100)
        offer(std::min(n, 500));
    if (n > 0)
        offer(n);
    std::sort(counts.begin(), counts.end());
    return counts;
}

// A limit counts only if it is among the offered choices. Otherwise the default is up to 500: with
// n = 300 a limit of 500 is not offered and the result is 300, while n = 1200 without a limit
// gives 500.
int GalleryAiOptions::currentCount(int n, std::optional<int> limit)
{
    if (limit && countChoices(n).contains(*limit))
        return *limit;
    return std::min(n, 500);
}

QList<GalleryUnidentifiedPhoto> GalleryAiOptions::reviewTargets() const
{
    if (!m_plan)
        return {};
    return m_plan->reviewTargets(m_country);
}

GalleryAiChoice GalleryAiOptions::choice() const
{
    // Takes the photos from the front of the plan's list, so a smaller count keeps its order and
    // drops the tail.
    return GalleryAiChoice { reviewTargets().mid(0, count()) };
}

void GalleryAiOptions::setCountry(const std::optional<QString>& country)
{
    m_country = country;
    // The offered counts depend on how many photos the country has, so an earlier limit is dropped
    // and the default applies again.
    m_limit.reset();
    rebuild();
}

void GalleryAiOptions::setLimit(int limit)
{
    m_limit = limit;
    rebuild();
}

void GalleryAiOptions::setPlan(GalleryRecognitionPlan plan)
{
    m_plan = std::move(plan);
    m_failed = false;
    rebuild();
}

void GalleryAiOptions::setPlanFailed()
{
    // Only has an effect while there is no plan: rebuildContent looks at the plan first and keeps
    // showing one that is already set.
    m_failed = true;
    rebuild();
}

void GalleryAiOptions::setCountryLabels(CountryLabels labels)
{
    m_labels = std::move(labels);
    rebuild();
}

void GalleryAiOptions::showEvent(QShowEvent* event)
{
    AppDialog::showEvent(event);
    // A dialog receives a show event each time it is shown again, but the plan is prepared only
    // once.
    if (m_started)
        return;
    m_started = true;
    runDetached(prepare(), QStringLiteral("gallery review plan"));
}

// Loads the labels, then the plan. The dialog may be deleted during either wait, so self is tested
// after each one before a member is used. The isMounted function captures only the shared flag,
// which lets the preparer call it even after the dialog is gone.
QCoro::Task<void> GalleryAiOptions::prepare()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    const QPointer<GalleryAiOptions> self(this);
    const std::function<bool()> isMounted = [mounted] { return *mounted; };
    try {
        const CountryLabels labels = co_await loadCountryLabels();
        if (!self)
            co_return;
        m_labels = labels;
    } catch (const std::exception&) {
        // Missing labels do not stop the dialog: m_labels stays unset and countryName passes a
        // null pointer for them.
        if (!self)
            co_return;
    }
    if (!m_preparePlan) {
        setPlanFailed();
        co_return;
    }
    // A local copy keeps the function object alive during the wait, even if the dialog and its
    // member are destroyed.
    const GalleryPlanPreparer preparer = m_preparePlan;
    bool failed = false;
    std::optional<GalleryRecognitionPlan> plan;
    try {
        plan = co_await preparer(isMounted);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || !*mounted)
        co_return;
    if (failed)
        setPlanFailed();
    else
        setPlan(std::move(*plan));
}

QString GalleryAiOptions::countryName(const QString& code) const
{
    if (code.isEmpty())
        return textsOf(this).galleryUnknownCountry();
    return countryLabel(m_labels ? &*m_labels : nullptr, languageOf(textsOf(this)), code);
}

// Fixes the order of the list: all countries first, then the named ones sorted by name, and photos
// of unknown country last. Without a plan it is empty.
QList<std::pair<QString, QString>> GalleryAiOptions::countryEntries() const
{
    QList<std::pair<QString, QString>> entries;
    if (!m_plan)
        return entries;
    const AppLocalizations& texts = textsOf(this);
    QList<std::pair<QString, QString>> named;
    std::optional<std::pair<QString, QString>> unknown;
    for (const auto& [code, photos] : m_plan->countryCounts()) {
        const QString text = countryName(code) + QStringLiteral(" · ") + texts.galleryPhotosCount(photos);
        if (code.isEmpty())
            unknown = std::pair<QString, QString>(code, text);
        else
            named << std::pair<QString, QString>(code, text);
    }
    // Compares the country names alone; the entry text also holds the photo count.
    std::sort(named.begin(), named.end(),
        [this](const auto& a, const auto& b) { return countryName(a.first) < countryName(b.first); });
    entries << std::pair<QString, QString>(kAllCountries, texts.allFilterLabel());
    entries << named;
    if (unknown)
        entries << *unknown;
    return entries;
}

void GalleryAiOptions::rebuild()
{
    // The content must exist before it is measured.
    rebuildContent();
    fitToContent();
}

void GalleryAiOptions::fitToContent()
{
    // A scroll area asks for almost no room of its own: the dialog is given its content's size, up
    // to most of the screen, and scrolls only beyond that.
    m_body->ensurePolished();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 800;
    const int width = kBodyWidth;
    // Wrapped labels get taller as the width shrinks, so the height is asked for at the fixed body
    // width. The plain size hint serves only for a layout without that dependency.
    const int height = m_body->layout()->hasHeightForWidth() ? m_body->layout()->totalHeightForWidth(width)
                                                             : m_body->sizeHint().height();
    m_scroll->setMinimumWidth(width);
    // On a screen with 1000 pixels available, content of 400 gets 400, while content of 900 gets
    // 600 and scrolls.
    m_scroll->setMinimumHeight(std::min(height, int(screenHeight * 0.6)));
}

// Stays long: a straight list of the dialog's widgets, top to bottom.
void GalleryAiOptions::rebuildContent()
{
    const AppLocalizations& texts = textsOf(this);
    const QLocale locale = displayLocale(texts);
    clearLayout(m_content);
    // Without a plan there is only a failure text or a progress bar, and confirming is disabled.
    // The controls below can therefore rely on the plan being set.
    if (!m_plan) {
        if (m_failed) {
            auto* failure = new QLabel(texts.galleryAnalysisFailed(), m_body);
            failure->setWordWrap(true);
            failure->setObjectName(QStringLiteral("gallery-ai-failed"));
            m_content->addWidget(failure);
        } else {
            auto* progress = new LinearProgress(m_body);
            progress->setObjectName(QStringLiteral("gallery-recognition-preparing"));
            m_content->addWidget(progress);
            auto* preparing = new QLabel(texts.galleryPreparingPhotos(), m_body);
            m_content->addWidget(preparing);
        }
        m_confirm->setEnabled(false);
        return;
    }

    auto* selector = new CountrySelector(m_body);
    selector->setObjectName(QStringLiteral("gallery-ai-country"));
    const QString selected = m_country.value_or(kAllCountries);
    for (const auto& [code, text] : countryEntries()) {
        QIcon icon;
        if (code != kAllCountries) {
            // An unknown country, or one without a flag image, gets the globe icon instead.
            const QString flag = code.isEmpty() ? QString() : CountryFlag::flagPath(code);
            icon = flag.isEmpty()
                ? materialIcon(MaterialIcons::publicGlobe, palette().color(QPalette::Text), 18)
                : QIcon(flag);
        }
        selector->addItem(icon, text, code);
        selector->setItemData(selector->count() - 1,
            code == kAllCountries ? QStringLiteral("gallery-ai-country-all")
                                  : QStringLiteral("gallery-ai-country-") + code,
            kKeyRole);
        if (code == selected)
            selector->setCurrentIndex(selector->count() - 1);
    }
    // activated is sent only when the user picks an entry, so selecting the current one from code
    // while filling the list does not start another rebuild.
    connect(selector, &QComboBox::activated, this, [this, selector](int index) {
        const QString code = selector->itemData(index).toString();
        // The empty code stays a real filter for photos of unknown country; only the all entry
        // becomes no filter.
        const std::optional<QString> chosen
            = code == kAllCountries ? std::nullopt : std::optional<QString>(code);
        // Rebuilt later: the selector must not be deleted inside its own signal.
        QMetaObject::invokeMethod(
            this, [this, chosen] { setCountry(chosen); }, Qt::QueuedConnection);
    });
    m_content->addWidget(new LabeledInput(
        texts.activityField(QStringLiteral("country")), selector, {}, nullptr, false, m_body));

    const int n = int(reviewTargets().size());
    auto* total = new QLabel(texts.galleryRecognitionTotal(n), m_body);
    total->setAlignment(Qt::AlignCenter);
    total->setObjectName(QStringLiteral("gallery-ai-total"));
    m_content->addWidget(total);
    const QList<int> counts = countChoices(n);
    const int current = currentCount(n, m_limit);
    // A single count leaves nothing to choose, so the radio buttons are left out, for example when
    // n is 100 or less.
    if (counts.size() > 1) {
        m_content->addWidget(new QLabel(texts.gallerySelectedPhotos(), m_body));
        for (const int value : counts) {
            auto* radio = new QRadioButton(
                texts.galleryPhotoCount(GalleryYearPicker::formatCount(value, locale)), m_body);
            radio->setObjectName(QStringLiteral("gallery-ai-limit-") + QString::number(value));
            radio->setChecked(value == current);
            // clicked is not sent by setChecked, so preselecting a button sets no limit. The call
            // is queued because the rebuild deletes this very button.
            connect(radio, &QRadioButton::clicked, this, [this, value] {
                QMetaObject::invokeMethod(
                    this, [this, value] { setLimit(value); }, Qt::QueuedConnection);
            });
            m_content->addWidget(radio);
        }
    }
    // Asks without a country, unlike n above: the completion text appears only when no photo is
    // left anywhere, not when just the chosen country is done.
    if (m_plan->reviewTargets().isEmpty()) {
        auto* completeText = new QLabel(texts.galleryAiComplete(), m_body);
        completeText->setObjectName(QStringLiteral("gallery-ai-complete"));
        m_content->addWidget(completeText);
    }
    if (n > 0) {
        auto* warningArea = new QScrollArea(m_body);
        warningArea->setObjectName(QStringLiteral("gallery-ai-time-warning"));
        warningArea->setWidgetResizable(true);
        warningArea->setFrameShape(QFrame::NoFrame);
        auto* warning = new QLabel(texts.galleryAiLongWarning(), warningArea);
        warning->setWordWrap(true);
        warningArea->setWidget(warning);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int screenHeight = screen ? screen->availableGeometry().height() : 800;
        // A long warning scrolls within its own area, at most 220 pixels high on a screen with
        // 1000 available, so it does not push the other controls away.
        warningArea->setMaximumHeight(int(screenHeight * 0.22));
        m_content->addWidget(warningArea);
    }
    m_content->addStretch(1);
    m_confirm->setEnabled(n > 0);
}

QCoro::Task<std::optional<GalleryAiChoice>> showGalleryAiOptions(
    QWidget* context, std::optional<QString> countryFilter, GalleryPlanPreparer preparePlan)
{
    auto* options = new GalleryAiOptions(std::move(countryFilter), std::move(preparePlan));
    const QVariant result = co_await showAppDialog(context, options);
    // Cancelling closes the dialog without a value, so the result is invalid and the caller gets
    // nullopt.
    if (!result.isValid() || !result.canConvert<GalleryAiChoice>())
        co_return std::nullopt;
    co_return result.value<GalleryAiChoice>();
}

} // namespace orvanta
