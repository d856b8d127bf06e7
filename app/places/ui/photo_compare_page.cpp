/*
 * Runs the page that turns a photo into a place. m_photo holds the chosen photo for the whole
 * visit, while m_pending holds it until an identification succeeds; the answer then lands in
 * m_reply as text and in m_found as a concrete place. State changes become visible through
 * rebuild(), which drops the page body and lays out a new one from these members. Confirming,
 * searching and choosing on the map meet in finish(), which reports the place and then removes the
 * route. The actions that wait check an alive token and m_closing afterwards, because the page may
 * be gone or closing by then.
 */
#include "places/ui/photo_compare_page.h"

#include "app_localizations.h"
#include "core/worker.h"
#include "places/photo_location_resolver.h"
#include "places/ui/place_search_page.h"
#include "places/ui/point_picker.h"
#include "platform/file_selector.h"
#include "services/ai_data_consent.h"
#include "services/photo_codec.h"
#include "services/photo_import_service.h"
#include "services/place_search_service.h"
#include "shell/app_activity_scope.h"
#include "shell/frame_callbacks.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/clamped_text.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_information.h"
#include "ui/place_pieces/venue_contact.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#ifndef ORVANTA_WEB_PHOTO_SEARCH_URL
// A build can define its own address beforehand. It must be a string literal, because
// webPhotoSearchUrl() hands it to QStringLiteral.
#define ORVANTA_WEB_PHOTO_SEARCH_URL "https://lens.google.com/"
#endif

namespace orvanta {

namespace {

constexpr char32_t kPickPhotoIcon = 0xe439; // add_a_photo
constexpr char32_t kImageSearchIcon = 0xe43f; // image_search
constexpr char32_t kLocationIcon = 0xe0c8; // location_on
constexpr char32_t kOpenInNewIcon = 0xe89e; // open_in_new
// In logical pixels. The preview label has this fixed height even while empty, so the page does
// not jump when the decoded photo arrives.
constexpr int kPreviewHeight = 220;
// Decoded for screens of up to twice the logical density.
constexpr int kPreviewPixelHeight = 2 * kPreviewHeight;
constexpr int kBodyMaxWidth = 560;
// The reply's texts come from the AI service; a runaway answer is cut, not laid out whole.
constexpr int kNameLines = 3;
constexpr int kDescriptionLines = 12;
// Counts the ellipsis too: a link of 100 characters is shown as its first 79 plus the ellipsis, 80
// together.
constexpr int kSourceTextChars = 80;

// The language tag the AI service expects ("en", "zh-Hans").
QString recognitionLanguage(const QObject* context)
{
    QString tag = textsOf(context).localeName();
    // Locale names use an underscore and language tags a hyphen: "zh_Hans" becomes "zh-Hans".
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    return tag;
}

QLabel* compareLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The photo at the preview's height (never enlarged), turned upright. Runs in a worker.
QImage comparePreviewImage(const QByteArray& bytes)
{
    // The size is worked out before decoding, so that decodePhoto() can be given the small target.
    // A photo of 4000 x 3000 is fitted into a box of 4000 x 440 and becomes 586 x 440; the box
    // keeps the photo's own width so that the height alone decides.
    const QSize encoded = encodedPhotoSize(bytes);
    QSize target = encoded;
    if (encoded.height() > kPreviewPixelHeight)
        target = encoded.scaled(QSize(encoded.width(), kPreviewPixelHeight), Qt::KeepAspectRatio);
    // A size that is invalid or has an empty side is replaced by QSize(), meaning no target. That
    // covers an unreadable size and also extreme shapes: 1 x 1000 scales to 0 x 440, which no
    // image can have.
    return decodePhoto(bytes, target.isValid() && !target.isEmpty() ? target : QSize());
}

} // namespace

// Completes with no place in two cases: there is no navigator above `context`, or the page closed
// without finish() being called.
QCoro::Task<std::optional<SavedPlace>> openPhotoCompare(QWidget* context, PhotoCompareArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    // Shared between this coroutine and the callback stored in the page's arguments, so the holder
    // lasts as long as either of them needs it.
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    auto given = args.onFinished;
    // Wraps the caller's handler instead of replacing it: the place is noted first, then the
    // caller's own onFinished runs if there is one.
    args.onFinished = [chosen, given](const SavedPlace& place) {
        *chosen = place;
        if (given)
            given(place);
    };
    auto* page = new PhotoComparePage(std::move(args), navigator);
    // The holder is read after this wait. finish() calls onFinished before it removes the route,
    // so a chosen place is already in the holder by then.
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("photo-compare")));
    co_return std::optional<SavedPlace>(*chosen);
}

QUrl webPhotoSearchUrl()
{
    return QUrl(QStringLiteral(ORVANTA_WEB_PHOTO_SEARCH_URL));
}

QString photoReplyText(const Json& reply, const char* key)
{
    return venueText(reply, key);
}

QList<QUrl> photoReplySources(const Json& reply)
{
    return venueSources(reply);
}

SavedPlace manualPlaceAt(PlacePoint point)
{
    // The record's defaults are those of a place made by hand.
    SavedPlace place;
    place.point = point;
    return place;
}

// m_photo and m_pending start as the same draft, so a page opened with a photo offers it for
// identification at once. Both read m_args and not `args`, which has been moved from; this relies
// on m_args being declared before them in the class.
PhotoComparePage::PhotoComparePage(PhotoCompareArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_photo(m_args.photo)
    , m_pending(m_args.photo)
{
    setObjectName(QStringLiteral("photo-compare-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(textsOf(this).fromPhoto(), this);
    m_bar->setObjectName(QStringLiteral("photo-compare-bar"));
    outer->addWidget(m_bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* centred = new QHBoxLayout(content);
    centred->setContentsMargins(16, 16, 16, 24);
    auto* column = new QWidget(content);
    column->setMaximumWidth(kBodyMaxWidth);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    // The empty stretches on both sides take up width only once the column has reached its maximum
    // of 560, which keeps it centred in a wide window.
    centred->addStretch(0);
    centred->addWidget(column, 1);
    centred->addStretch(0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits Escape to the time when the focus is in this page or one of its children.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { cancel(); });

    rebuild();
    loadPreview();
}

PhotoComparePage::~PhotoComparePage()
{
    // Answers still on their way find the page gone and are dropped.
    m_closing = true;
}

// A store given in the arguments wins over the one found through the activity scope around the
// page.
PlacesStore* PhotoComparePage::store() const
{
    return m_args.store ? m_args.store : AppActivityScope::storeOf(this);
}

void PhotoComparePage::runAction(QCoro::Task<void> action, const QString& what)
{
    runDetached(std::move(action), what);
}

void PhotoComparePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever a hidden page is shown anew. The flag keeps the automatic
    // identification to the first time.
    if (m_shown)
        return;
    m_shown = true;
    // Now inside the screen tree: its catalogue and theme apply.
    m_bar->setTitle(textsOf(this).fromPhoto());
    rebuild();
    if (!m_args.autoIdentify || !m_photo)
        return;
    const QPointer<PhotoComparePage> self(this);
    // Lets a frame pass before the work starts. The page can be deleted in between, hence the
    // QPointer.
    afterNextFrame(this, [self] {
        if (self)
            self->runAction(self->identify(), QStringLiteral("photo identification"));
    });
}

void PhotoComparePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive while the constructor is still running. m_bar is set before
    // m_column, so testing m_column covers both. The body is rebuilt because its texts and fonts
    // are fixed when it is built.
    if (m_column && (event->type() == QEvent::LanguageChange || isThemeEvent(event->type()))) {
        m_bar->setTitle(textsOf(this).fromPhoto());
        rebuild();
    }
}

QCoro::Task<void> PhotoComparePage::pickPhoto()
{
    if (m_busy || m_closing)
        co_return;
    // Set before the first wait, so a second click finds the page busy and returns. The rebuild
    // after it shows the buttons disabled.
    m_busy = true;
    rebuild();
    // Taken while the page surely exists. After the wait it is tested before any member, since
    // reading m_closing of a deleted page would be invalid.
    const AliveToken alive = m_alive.token();
    PhotoImportService::Options options;
    options.picker = m_args.imagePicker ? m_args.imagePicker
                                        : std::make_shared<FileImagePicker>(desktopFileDialogs(this));
    std::optional<PhotoDraft> picked;
    bool failed = false;
    try {
        picked = co_await PhotoImportService(std::move(options)).pick();
    } catch (...) {
        // Noted here and reported further down, once it is known that the page still exists.
        failed = true;
    }
    if (!alive || m_closing)
        co_return;
    // Nothing picked and no failure means that the user cancelled; the earlier photo with its
    // reply and found place then stays.
    if (picked) {
        m_photo = picked;
        m_pending = picked;
        // The reply and the found place belong to the previous photo. Left in place, they would
        // let the user confirm the old place with the new photo attached.
        m_reply.reset();
        m_found.reset();
        loadPreview();
    }
    if (failed)
        showSnackBar(this, textsOf(this).photoImportFailed());
    m_busy = false;
    rebuild();
}

QCoro::Task<void> PhotoComparePage::identify(bool metadataFirst)
{
    if (m_busy || !m_photo || m_closing)
        co_return;
    // m_busy also keeps pickPhoto() from replacing m_photo while the resolver works on it.
    // m_identifying additionally selects the progress display.
    m_busy = true;
    m_identifying = true;
    rebuild();
    const AliveToken alive = m_alive.token();
    const PhotoLocationResolver resolver(
        store(), m_args.search ? *m_args.search : PlaceSearchService(desktopMapRequest()), m_args.clock);
    std::optional<PhotoLocationResult> result;
    bool failed = false;
    try {
        result = co_await resolver.resolve(*m_photo, recognitionLanguage(this), metadataFirst);
    } catch (const AiConsentDeclined&) {
        // The consent dialog has told the user already.
    } catch (...) {
        failed = true;
    }
    if (!alive || m_closing)
        co_return;
    // After a declined consent or a failure there is no result, and the pending photo and any
    // earlier reply stay so that the user can try again.
    if (result) {
        // Assigned even when the result has no place: a second identification may replace a found
        // place by a mere name, and the main button then turns from confirming to searching.
        m_found = result->place;
        if (result->reply) {
            m_reply = result->reply;
        } else if (result->place) {
            // A place found without a reply is put into the form of one, name and address as
            // "name" and "description", so addReply() has a single shape to display.
            Json reply = Json::object();
            reply["name"] = toJson(result->place->name);
            reply["description"] = toJson(result->place->address);
            m_reply = std::move(reply);
        }
        // Ends the waiting state: the preview and its button disappear from the body, while
        // m_photo stays to be attached to the result.
        m_pending.reset();
    }
    if (failed)
        showSnackBar(this, textsOf(this).aiUnavailable());
    // Both flags must be down before rebuild(), which reads them to enable the buttons and to
    // leave out the progress display.
    m_busy = false;
    m_identifying = false;
    rebuild();
}

QCoro::Task<void> PhotoComparePage::choosePosition()
{
    if (m_busy || m_closing)
        co_return;
    PointPickerArgs picker;
    picker.fromPhoto = true;
    // A photo can lack a point or carry an invalid one; both count as not located, and the picker
    // then gets no initial point.
    const bool located = m_photo && m_photo->point && m_photo->point->isValid();
    picker.photoHasLocation = located;
    if (located)
        picker.initialPoint = m_photo->point;
    picker.mapBuilder = m_args.mapBuilder;
    picker.savedPlaces = m_args.places;
    picker.store = store();
    const AliveToken alive = m_alive.token();
    const std::optional<MapSelection> selection = co_await openPointPicker(this, std::move(picker));
    if (!alive || m_closing || !selection)
        co_return;
    // A place picked on the map is taken as it is; a bare point first becomes a place made by
    // hand.
    finish(selection->place ? *selection->place : manualPlaceAt(selection->point));
}

QCoro::Task<void> PhotoComparePage::searchPlace()
{
    if (m_busy || m_closing)
        co_return;
    PlaceSearchArgs search;
    // Without a reply the search opens with an empty query.
    search.initialQuery = m_reply ? photoReplyText(*m_reply, "name") : QString();
    if (m_photo && m_photo->point && m_photo->point->isValid())
        search.initialPoint = m_photo->point;
    search.savedPlaces = m_args.places;
    search.mapBuilder = m_args.mapBuilder;
    // Without a service of the page's own, the search arguments keep their default.
    if (m_args.search)
        search.service = m_args.search;
    search.clock = m_args.clock;
    const AliveToken alive = m_alive.token();
    const std::optional<SavedPlace> chosen = co_await openPlaceSearch(this, std::move(search));
    if (!alive || m_closing || !chosen)
        co_return;
    finish(*chosen);
}

void PhotoComparePage::openWebPhotoSearch()
{
    // Nothing of the photo goes along: the user decides what to upload there.
    runDetached(
        [](QPointer<QWidget> page, QUrl link, UrlLauncher* launcher) -> QCoro::Task<void> {
            // The lambda captures nothing and gets its values as parameters, which are kept in the
            // coroutine's frame. Captures would live in the temporary lambda, which is gone once
            // runDetached() has returned.
            co_await openPlaceUrl(page, link, launcher);
        }(this, webPhotoSearchUrl(), m_args.launcher),
        QStringLiteral("web photo search"));
}

void PhotoComparePage::finish(const SavedPlace& place)
{
    if (m_closing)
        return;
    // Without a photo the place is passed on unchanged, since a place can also be searched or
    // chosen before one is picked.
    SavedPlace result = m_photo ? place.withPendingPhoto(m_photo) : place;
    if (m_args.onFinished)
        m_args.onFinished(result);
    closeRoute();
}

void PhotoComparePage::cancel()
{
    if (!m_closing)
        closeRoute();
}

void PhotoComparePage::closeRoute()
{
    // Set before the route goes, so that answers arriving during or after the removal are dropped.
    // A page outside a navigator is merely marked as closing.
    m_closing = true;
    if (Route* route = Navigator::routeOf(this); route && route->navigator())
        route->navigator()->removeRoute(route);
}

void PhotoComparePage::loadPreview()
{
    m_preview = QImage();
    // Numbers the decodes so that a late one cannot win. If photo A starts as 1 and photo B as 2,
    // A's image arriving last finds 2 here and is dropped. Counting up before the return below
    // also invalidates a running decode when nothing is pending.
    const quint64 generation = ++m_previewGeneration;
    if (!m_pending)
        return;
    // The worker gets its own handle on the bytes, as m_pending may change or vanish meanwhile.
    // QByteArray shares its data, so this does not duplicate the photo.
    const QByteArray bytes = m_pending->bytes;
    const QPointer<PhotoComparePage> self(this);
    runDetached(
        [](QPointer<PhotoComparePage> page, QByteArray bytes, quint64 generation) -> QCoro::Task<void> {
            QImage image;
            auto decode = [bytes] { return comparePreviewImage(bytes); };
            try {
                image = co_await runInWorker(std::move(decode));
            } catch (...) {
                // A photo the codec cannot show is still identified; its place stays empty.
            }
            if (!page || page->m_previewGeneration != generation)
                co_return;
            page->m_preview = std::move(image);
            page->rebuild();
        }(self, bytes, generation),
        QStringLiteral("photo preview"));
}

void PhotoComparePage::rebuild()
{
    if (m_body) {
        // Often called from a click on one of the body's own buttons: hide it now, delete it later.
        m_body->hide();
        // Detached at once and not only at deletion: the new body reuses the same object names,
        // and a lookup by name must not meet the old one.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = buildBody();
    m_column->addWidget(m_body);
}

// Each click calls the method anew and so starts a fresh coroutine. `what` is kept as a bare
// pointer until then, so it has to be a string literal.
std::function<void()> PhotoComparePage::actionOf(
    QCoro::Task<void> (PhotoComparePage::*run)(), const char* what)
{
    return [this, run, what] { runAction((this->*run)(), QString::fromLatin1(what)); };
}

void PhotoComparePage::addRunningStatus(QVBoxLayout* column, QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    auto* status = compareLabel(texts.photoSearchRunning(), parent);
    status->setObjectName(QStringLiteral("photo-ai-running-status"));
    status->setAccessibleName(texts.photoSearchRunning());
    column->addWidget(status);
    column->addWidget(new LinearProgress(parent));
    // The body may be rebuilt several times during one search, for instance when the preview
    // arrives. The flag keeps this to one announcement until buildBody() resets it after the
    // search.
    if (!m_announced) {
        // A live region: screen readers say it once when the search starts.
        m_announced = true;
        QAccessibleEvent announce(status, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }
}

// The photo to identify, and the button that asks about it.
void PhotoComparePage::addPendingPhoto(QVBoxLayout* column, QWidget* body)
{
    const AppLocalizations& texts = textsOf(this);
    const bool idle = !m_busy;
    auto* preview = new QLabel(body);
    preview->setObjectName(QStringLiteral("photo-preview"));
    preview->setAlignment(Qt::AlignCenter);
    preview->setFixedHeight(kPreviewHeight);
    if (!m_preview.isNull()) {
        // Turns image pixels into logical ones. An image 440 high gives a ratio of 2 and is shown
        // 220 high; one of 110 would give 0.5, which is raised to 1, so it stays at 110 and is not
        // enlarged.
        const qreal ratio = qreal(m_preview.height()) / kPreviewHeight;
        QPixmap pixmap = QPixmap::fromImage(m_preview);
        pixmap.setDevicePixelRatio(qMax<qreal>(ratio, 1.0));
        preview->setPixmap(pixmap);
    }
    column->addWidget(preview);

    auto* identifyRow = new QHBoxLayout;
    identifyRow->setSpacing(8);
    auto* identify = new AppButton(ButtonVariant::filled,
        m_identifying ? texts.photoSearchRunning() : texts.identifySharedPlace(), body);
    identify->setObjectName(QStringLiteral("photo-identify-ai"));
    identify->setEnabled(idle);
    // The local button `identify` hides the method of that name, hence the explicit `this`.
    connect(identify, &QAbstractButton::clicked, this,
        [this] { runAction(this->identify(true), QStringLiteral("photo identification")); });
    if (m_identifying) {
        auto* spinner = new CircularProgress(body, 18);
        identifyRow->addWidget(spinner);
    }
    identifyRow->addWidget(identify);
    identifyRow->addStretch(1);
    column->addLayout(identifyRow);
    if (m_identifying)
        addRunningStatus(column, body);
}

// What the AI service answered: the name, what it says, its sources, and the way on.
void PhotoComparePage::addReply(QVBoxLayout* column, QWidget* body)
{
    // Needs m_reply to be set; buildBody() checks that before calling.
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const bool idle = !m_busy;
    auto* name = new ClampedText(photoReplyText(*m_reply, "name"), body);
    name->setObjectName(QStringLiteral("photo-reply-name"));
    name->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
    name->setMaxLines(kNameLines);
    column->addWidget(name);
    auto* description = new ClampedText(photoReplyText(*m_reply, "description"), body);
    description->setObjectName(QStringLiteral("photo-reply-description"));
    description->setMaxLines(kDescriptionLines);
    column->addWidget(description);
    // With a found place, this offers a second attempt that passes false for metadataFirst and so
    // skips the look at the photo's GPS point.
    if (m_found) {
        column->addWidget(compareLabel(texts.photoLocationIntro(), body));
        auto* refine
            = new AppButton(ButtonVariant::text, kImageSearchIcon, texts.identifySharedPlace(), body);
        refine->setObjectName(QStringLiteral("photo-refine-ai"));
        refine->setEnabled(idle);
        connect(refine, &QAbstractButton::clicked, this,
            [this] { runAction(this->identify(false), QStringLiteral("photo identification")); });
        column->addWidget(refine, 0, Qt::AlignLeft);
    }
    // While a photo is pending, addPendingPhoto() already shows the status. This condition keeps
    // it from appearing twice.
    if (m_identifying && !m_pending)
        addRunningStatus(column, body);
    int index = 0;
    for (const QUrl& source : photoReplySources(*m_reply)) {
        const QString shown = source.toDisplayString();
        auto* link = new AppButton(ButtonVariant::text,
            shown.size() > kSourceTextChars ? shown.left(kSourceTextChars - 1) + QChar(0x2026) : shown, body);
        link->setObjectName(QStringLiteral("photo-source-%1").arg(index++));
        link->setHelpText(shown);
        link->setEnabled(idle);
        connect(link, &QAbstractButton::clicked, this, [this, source] {
            runDetached(
                [](QPointer<QWidget> page, QUrl link, UrlLauncher* launcher) -> QCoro::Task<void> {
                    co_await openPlaceUrl(page, link, launcher);
                }(this, source, m_args.launcher),
                QStringLiteral("photo source"));
        });
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    // One button with two roles: it confirms the found place, or without one leads to the place
    // search. The object name changes with the role.
    auto* main = new AppButton(ButtonVariant::filled, m_found ? texts.confirm() : texts.searchPlace(), body);
    main->setObjectName(m_found ? QStringLiteral("photo-confirm") : QStringLiteral("photo-search-place"));
    main->setEnabled(idle);
    if (m_found)
        connect(main, &QAbstractButton::clicked, this, [this] {
            // Checked again at the time of the click, since the state may differ from the one the
            // button was built for.
            if (!m_busy && m_found)
                finish(*m_found);
        });
    else
        connect(main, &QAbstractButton::clicked, this,
            actionOf(&PhotoComparePage::searchPlace, "photo place search"));
    column->addWidget(main, 0, Qt::AlignLeft);
}

// Where the chosen photo was taken, and the ways to place it by hand or choose another.
void PhotoComparePage::addPhotoChoices(QVBoxLayout* column, QWidget* body)
{
    const AppLocalizations& texts = textsOf(this);
    const bool idle = !m_busy;
    // Reads m_photo without a test; buildBody() calls this only when there is a photo.
    const bool located = m_photo->point && m_photo->point->isValid();
    auto* gps = compareLabel(located ? texts.photoLocationIntro() : texts.photoNoGPS(), body);
    gps->setObjectName(QStringLiteral("photo-gps-line"));
    column->addWidget(gps);
    auto* onMap = new AppButton(ButtonVariant::outlined, kLocationIcon, texts.chooseOnMap(), body);
    onMap->setObjectName(QStringLiteral("photo-choose-position"));
    onMap->setEnabled(idle);
    connect(onMap, &QAbstractButton::clicked, this,
        actionOf(&PhotoComparePage::choosePosition, "photo position"));
    column->addWidget(onMap, 0, Qt::AlignLeft);
    auto* change = new AppButton(ButtonVariant::text, kPickPhotoIcon, texts.changePhoto(), body);
    change->setObjectName(QStringLiteral("photo-change"));
    change->setEnabled(idle);
    connect(change, &QAbstractButton::clicked, this, actionOf(&PhotoComparePage::pickPhoto, "change photo"));
    column->addWidget(change, 0, Qt::AlignLeft);
}

QWidget* PhotoComparePage::buildBody()
{
    const AppLocalizations& texts = textsOf(this);
    // Created without a parent; adding it to m_column in rebuild() gives it one.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const bool idle = !m_busy;
    // Makes the next search announce itself again.
    if (!m_identifying)
        m_announced = false;

    if (!m_photo) {
        auto* pick = new AppButton(ButtonVariant::outlined, kPickPhotoIcon, texts.fromPhoto(), body);
        pick->setObjectName(QStringLiteral("photo-pick"));
        pick->setEnabled(idle);
        connect(pick, &QAbstractButton::clicked, this, actionOf(&PhotoComparePage::pickPhoto, "pick photo"));
        column->addWidget(pick, 0, Qt::AlignLeft);
    }

    if (m_pending)
        addPendingPhoto(column, body);
    if (m_reply)
        addReply(column, body);
    if (m_photo)
        addPhotoChoices(column, body);

    // Works while busy: it sends nothing and changes nothing on the page.
    auto* web = new AppButton(ButtonVariant::outlined, kOpenInNewIcon, texts.webPhotoSearch(), body);
    web->setObjectName(QStringLiteral("photo-web-search"));
    connect(web, &QAbstractButton::clicked, this, [this] { openWebPhotoSearch(); });
    column->addWidget(web, 0, Qt::AlignLeft);

    auto* cancelButton = new AppButton(ButtonVariant::text, texts.cancel(), body);
    cancelButton->setObjectName(QStringLiteral("photo-cancel"));
    cancelButton->setEnabled(idle);
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    column->addWidget(cancelButton, 0, Qt::AlignLeft);
    column->addStretch(1);
    return body;
}

} // namespace orvanta
