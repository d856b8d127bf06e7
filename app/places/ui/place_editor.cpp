/*
 * Implements the form that creates or edits a place. Members hold the working copy of what has no
 * text field; name, city, country, description and notes live in their fields, and
 * assembledPlace() joins both into one value. Pickers and sub-pages return a choice, an apply
 * method merges it into the working copy, and refresh(), rebuildPhotos() or rebuildChips() bring
 * the widgets up to date. save() validates, waits for the tag catalogue, passes the assembled
 * place to the caller's onSave and closes with what that returns. Coroutines hold the editor
 * through a QPointer or an alive token and check it after waiting, since the editor may be gone by
 * then.
 */
#include "places/ui/place_editor.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/scope.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "places/ui/place_experience.h"
#include "places/ui/place_symbol_picker.h"
#include "places/ui/point_picker.h"
#include "places/ui/position_map.h"
#include "places/ui/tag_manager_page.h"
#include "platform/file_selector.h"
#include "services/activity_journal.h"
#include "services/photo_import_service.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/wrap_layout.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/place_pieces/place_information.h"
#include "ui/place_pieces/place_photo_symbol.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/place_pieces/place_styles.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/settings_body.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr char32_t kEditorPickIcon = 0xe1b7; // location_searching
constexpr char32_t kEditorAddPhotoIcon = 0xe439; // add_a_photo
constexpr char32_t kEditorTagIcon = 0xe892; // label
constexpr char32_t kEditorIdentifyIcon = 0xe65f; // auto_awesome
constexpr char32_t kEditorExpandIcon = 0xe5cf; // expand_more
constexpr char32_t kEditorCollapseIcon = 0xe5ce; // expand_less
constexpr int kEditorMapHeight = 148;
constexpr int kEditorPendingPhotoHeight = 160;
constexpr int kEditorSymbolSize = 32;
constexpr int kEditorEmojiSize = 25;
constexpr int kEditorSaveRingSize = 18;

// Compares the coordinates exactly, with no tolerance. A missing first point equals nothing, so
// choosing a point for the first time counts as a move.
bool editorSamePoint(const std::optional<PlacePoint>& a, const PlacePoint& b)
{
    return a && a->latitude == b.latitude && a->longitude == b.longitude;
}

// Ids in their first order, each once.
QStringList editorUniqueIds(const QStringList& ids)
{
    QStringList unique;
    for (const QString& id : ids)
        if (!unique.contains(id))
            unique.append(id);
    return unique;
}

QLabel* editorSectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    const ThemeData& theme = Theme::of(parent);
    label->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    return label;
}

// The column of one section of the form.
QVBoxLayout* editorColumn(QWidget* section, int spacing)
{
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QWidget* editorCard(QWidget* content)
{
    return new SettingsCard(content);
}

// The pending photo: cropped to fill its box, with rounded corners.
class EditorCoverImage : public QWidget {
public:
    EditorCoverImage(QImage image, int height, QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(clip);
        // Image bytes that could not be decoded arrive as a null image; the box then shows a plain
        // rounded fill.
        if (m_image.isNull()) {
            painter.fillRect(rect(), Theme::of(this).colors.surfaceContainerHighest);
            return;
        }
        // Scales until both sides cover the box and centres the rest. A 400x300 image in a 320x160
        // box becomes 320x240 and is drawn at y = -40, so the clip cuts 40 pixels from the top and
        // from the bottom.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// Without a store or a signed-in user the catalogue is an empty list, not an error. A null answer
// also means no tags, while another non-list answer throws and makes the load fail.
QCoro::Task<QList<PlaceTag>> loadEditorTagCatalog(PlacesStore* store)
{
    if (!store || !store->isSignedIn())
        co_return QList<PlaceTag> {};
    const Json answer = co_await store->travel(TravelOperation::loadTags);
    QList<PlaceTag> tags;
    if (answer.is_array()) {
        for (const Json& row : answer)
            tags.append(PlaceTag::fromJson(row));
    } else if (!answer.is_null()) {
        throw TypeError(QStringLiteral("Tags must be a list"));
    }
    co_return tags;
}

} // namespace

// Applies a map choice to the form's position fields. With a picked place, its address data
// replaces the old; with a bare point that moved, the old address no longer fits and is cleared; a
// bare point that did not move changes nothing.
PlacePositionFields mergePickedPoint(const PlacePositionFields& fields, const MapSelection& selection,
    const std::optional<QString>& openedName)
{
    PlacePositionFields merged = fields;
    const bool moved = !editorSamePoint(fields.point, selection.point);
    merged.point = selection.point;
    if (selection.place) {
        const SavedPlace& picked = *selection.place;
        // A name the user typed wins over the picked one. If the place was opened as "Cafe Roma"
        // and still reads so, picking "Bar Uno" renames it; if the field now says "My cafe", that
        // stays.
        if (fields.name.trimmed().isEmpty() || (openedName && fields.name == *openedName))
            merged.name = picked.name;
        merged.address = picked.address;
        merged.provider = picked.provider;
        merged.providerId = picked.providerId;
        merged.city = picked.city;
        merged.country = picked.country;
        // "other" is treated as no choice yet, so a more specific category is not overwritten by
        // the picked place.
        if (fields.category == QLatin1String("other"))
            merged.category = picked.category;
    } else if (moved) {
        // The address, city, country and provider id described the old point. The provider becomes
        // "manual" because the new point has no provider entry behind it.
        merged.address.clear();
        merged.city.clear();
        merged.country.clear();
        merged.provider = QStringLiteral("manual");
        merged.providerId.reset();
    }
    // The web information was looked up for a certain name, address and point. A change to one of
    // them discards it, while confirming the same point keeps it.
    if (moved || merged.name != fields.name || merged.address != fields.address)
        merged.webInfo = Json::object();
    return merged;
}

// Unlike a map choice, an identification replaces the address data and drops the web information
// without comparing anything. The name is filled in only when the field is blank, and the category
// is not touched.
PlacePositionFields mergeIdentifiedPlace(const PlacePositionFields& fields, const SavedPlace& identified)
{
    PlacePositionFields merged = fields;
    merged.point = identified.point;
    if (fields.name.trimmed().isEmpty())
        merged.name = identified.name;
    merged.address = identified.address;
    merged.city = identified.city;
    merged.country = identified.country;
    merged.provider = identified.provider;
    merged.providerId = identified.providerId;
    merged.webInfo = Json::object();
    return merged;
}

// A name of nothing but spaces counts as missing. The returned text is the message for the field;
// no value means the name is accepted.
std::optional<QString> placeNameError(const QString& text, const AppLocalizations& texts)
{
    if (text.trimmed().isEmpty())
        return texts.nameRequired();
    return std::nullopt;
}

// The country is optional, so a blank field passes. " it " passes after trimming; "ITA" and "I1"
// do not.
std::optional<QString> countryCodeError(const QString& text, const AppLocalizations& texts)
{
    static const QRegularExpression twoLetters(QStringLiteral("^[a-zA-Z]{2}$"));
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && !twoLetters.match(trimmed).hasMatch())
        return texts.invalidInput();
    return std::nullopt;
}

// Tells whether the opened place's "has no city" mark still holds. It lasts while the city is
// blank, a country is given and the point is exactly the opened one; typing a city or moving the
// point ends it. A new place has no such mark.
bool keepsNoCityMark(const std::optional<SavedPlace>& place, const QString& city, const QString& country,
    const std::optional<PlacePoint>& point)
{
    return place && place->cityUnavailable && city.trimmed().isEmpty() && !country.trimmed().isEmpty()
        && point && editorSamePoint(place->point, *point);
}

// Splits a set of chosen ids into one main collection and the other memberships. With offered
// order a, b, chosen z, b, a and current main b, the result is main b with a, z; without a current
// main it is a with b, z. An empty set leaves both parts empty.
PlaceCollectionChoice chosenCollections(const std::optional<QString>& collectionId,
    const QSet<QString>& chosen, const QList<PlaceCollection>& order)
{
    // A set has no order of its own: the offered list gives it, then the remaining ids sorted.
    QStringList ordered;
    for (const PlaceCollection& collection : order)
        if (chosen.contains(collection.id) && !ordered.contains(collection.id))
            ordered.append(collection.id);
    // Ids that are missing from the offered list are kept. They are sorted because a QSet's
    // iteration order is unspecified and would make equal choices look different.
    QStringList rest;
    for (const QString& id : chosen)
        if (!ordered.contains(id))
            rest.append(id);
    rest.sort();
    ordered += rest;

    PlaceCollectionChoice choice;
    // The current main collection stays the main one as long as it is still chosen. Otherwise the
    // first id in the order built above takes its place.
    if (collectionId && chosen.contains(*collectionId))
        choice.collectionId = collectionId;
    else if (!ordered.isEmpty())
        choice.collectionId = ordered.first();
    for (const QString& id : ordered)
        if (id != choice.collectionId)
            choice.memberships.append(id);
    return choice;
}

// Turns a run of line breaks into one space, so pasted multi-line text stays readable in a
// single-line field. Text without breaks is returned untouched, with its selection and composing
// range intact.
TextEditingValue SingleLineText::formatEditUpdate(
    const TextEditingValue&, const TextEditingValue& newValue) const
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    if (!newValue.text.contains(breaks))
        return newValue;
    TextEditingValue value = newValue;
    QString text;
    int caret = newValue.selection.extentOffset;
    int index = 0;
    QRegularExpressionMatchIterator matches = breaks.globalMatch(newValue.text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        text += newValue.text.mid(index, match.capturedStart() - index);
        text += QLatin1Char(' ');
        // The caret moves back by what the run lost before it. In "ab\r\ncd" with the caret at 6,
        // the run spans 2 to 4, so the caret drops by 4 - 2 - 1 = 1 to 5, the end of "ab cd".
        if (caret > match.capturedStart())
            caret -= qMin(caret, int(match.capturedEnd())) - match.capturedStart() - 1;
        index = int(match.capturedEnd());
    }
    text += newValue.text.mid(index);
    value.text = text;
    caret = qBound(0, caret, int(text.size()));
    value.selection = TextSelection::collapsed(caret);
    // The composing range held offsets into the text before the replacement, so it cannot be
    // carried over.
    value.composing = {};
    return value;
}

// Returns the old value for an edit that does not fit, so the field keeps its text instead of
// showing a cut version: with "IT" in the field, typing a digit changes nothing. Accepted letters
// come out in upper case.
TextEditingValue CountryCodeInput::formatEditUpdate(
    const TextEditingValue& oldValue, const TextEditingValue& newValue) const
{
    // Text under composition by an input method may pass through characters that are not allowed
    // in the end, so it is left alone until the composition finishes.
    if (newValue.isComposing())
        return newValue;
    if (newValue.text.size() > 2)
        return oldValue;
    // Tests for the ASCII letters directly, because QChar::isLetter() would also let accented and
    // non-Latin letters through. Upper-casing ASCII keeps the length, so the selection stays
    // valid.
    for (const QChar c : newValue.text)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return oldValue;
    TextEditingValue value = newValue;
    value.text = newValue.text.toUpper();
    return value;
}

// The order matters. fill() sets the members that build() reads, build() creates the widgets that
// the tag load and refresh() touch, and the snapshot comes last. Taken from the form itself, the
// snapshot already contains defaults such as "wish", so they do not count as edits.
PlaceEditor::PlaceEditor(PlaceEditorArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("place-editor"));
    fill();
    build();
    reloadTags();
    refresh();
    m_opened = assembledPlace();
}

PlaceEditor::~PlaceEditor() = default;

// Compares what a save would store now with the snapshot from opening, so an edit that was undone
// by hand is no change. False during a save and once a result exists, so closing after a save asks
// nothing.
bool PlaceEditor::hasUnsavedChanges() const
{
    return !m_saving && !m_result->has_value() && !(assembledPlace() == m_opened);
}

// Refreshes again because what refresh() looks up from the surrounding window, such as the photo
// comparison link, may not have been reachable during construction.
void PlaceEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Copies the parts of the place that have no text field; the sections take name, city, country,
// description and notes straight from m_args.place. Without a place the members keep their
// defaults, apart from the offered collections.
void PlaceEditor::fill()
{
    m_collections = m_args.collections;
    if (!m_args.place)
        return;
    const SavedPlace& place = *m_args.place;
    m_point = place.point;
    m_address = place.address;
    m_provider = place.provider;
    m_providerId = place.providerId;
    m_collectionId = place.collectionId;
    // Repeated ids are removed up front, since an id should stand for one membership and one chip.
    m_memberships = editorUniqueIds(place.collectionIds);
    m_tags = editorUniqueIds(place.tagIds);
    m_photos = place.photos;
    m_pendingPhoto = place.pendingPhoto;
    m_category = place.category;
    m_icon = place.icon;
    m_visitStatus = place.visitStatus.value_or(QStringLiteral("wish"));
    m_visitedOn = place.visitedOn;
    m_rating = place.rating;
    m_webInfo = place.webInfo;
    m_importMetadata = place.importMetadata;
}

void PlaceEditor::build()
{
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A place can be passed in without an id, for instance a prefilled draft. It fills the form
    // but is still titled as new.
    const bool isNew = !m_args.place || !m_args.place->id;
    m_bar = new AppBar(isNew ? texts.newPlace() : texts.editPlace(), this);
    m_topAction
        = new AppButton(ButtonVariant::text, m_args.tourStopMode ? texts.useTourStop() : texts.save(), m_bar);
    m_topAction->setObjectName(QStringLiteral("place-editor-save"));
    connect(m_topAction, &QPushButton::clicked, this,
        [this] { runDetached(save(), QStringLiteral("place editor save")); });
    m_bar->addAction(m_topAction);
    column->addWidget(m_bar);

    auto* body = new SettingsBody({}, this);
    body->addCard(editorCard(buildNameSection()));
    body->addCard(editorCard(buildPositionSection()));
    body->addCard(editorCard(buildPhotosSection()));
    body->addCard(editorCard(buildFiltersSection()));
    body->addCard(editorCard(buildTextsSection()));

    auto* saveRow = new QWidget(body->column());
    auto* saveLayout = new QHBoxLayout(saveRow);
    saveLayout->setContentsMargins(0, 8, 0, 24);
    m_saveButton = new AppButton(ButtonVariant::filled, MaterialIcons::add, texts.savePlace(), saveRow);
    m_saveButton->setObjectName(QStringLiteral("save-place"));
    connect(m_saveButton, &QPushButton::clicked, this,
        [this] { runDetached(save(), QStringLiteral("place editor save")); });
    m_saveRing = new CircularProgress(saveRow, kEditorSaveRingSize);
    m_saveRing->setObjectName(QStringLiteral("save-place-progress"));
    saveLayout->addWidget(m_saveButton, 1);
    saveLayout->addWidget(m_saveRing);
    body->addCard(saveRow);
    column->addWidget(body, 1);

    // One of several ways into save(), next to both buttons and submitting the name field. save()
    // itself turns away a second start. The shortcut's context limits it to times when the focus
    // is inside the editor.
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this,
        [this] { runDetached(save(), QStringLiteral("place editor save")); });
}

QWidget* PlaceEditor::buildNameSection()
{
    const AppLocalizations& texts = textsOf(this);
    auto* section = new QWidget(this);
    QVBoxLayout* column = editorColumn(section, 12);

    m_name = new TextField(section);
    m_name->setObjectName(QStringLiteral("place-name"));
    m_name->addFormatter(std::make_shared<SingleLineText>());
    m_name->addFormatter(std::make_shared<LengthLimitingFormatter>(kNameMaxLength));
    m_name->addFormatter(std::make_shared<InitialCapitalization>());
    m_name->setText(m_args.place ? m_args.place->name : QString());
    // textEdited fires for the user's typing but not for setText(). So setPositionFields() can
    // write a picked name without wiping the web information it has just set.
    connect(m_name->input(), &QLineEdit::textEdited, this, [this] {
        // The web information describes the named venue: another name needs another lookup.
        m_webInfo = Json::object();
        m_name->setErrorText({});
        refreshInformation();
        refreshSymbol();
    });
    connect(m_name, &TextField::submitted, this,
        [this] { runDetached(save(), QStringLiteral("place editor save")); });
    column->addWidget(new LabeledInput(texts.name(), m_name, {}, nullptr, false, section));

    PlaceExperienceArgs experience;
    experience.visitStatus = m_visitStatus;
    experience.visitedOn = m_visitedOn;
    experience.rating = m_rating;
    // The experience fields report their values here. They go into the members first, because
    // refresh() passes the members back to the fields.
    experience.onChanged = [this](const PlaceExperience& values) {
        m_visitStatus = values.visitStatus;
        m_visitedOn = values.visitedOn;
        m_rating = values.rating;
        refresh();
    };
    m_experience = new PlaceExperienceFields(experience, section);
    column->addWidget(m_experience);

    m_symbolLabel = new QLabel(m_args.store ? texts.locationIconOrPhoto() : texts.markerIcon(), section);
    column->addWidget(m_symbolLabel);
    m_symbolButton = new QPushButton(section);
    m_symbolButton->setObjectName(QStringLiteral("place-icon-library"));
    m_symbolButton->setFlat(true);
    m_symbolButton->setCursor(Qt::PointingHandCursor);
    m_symbolButton->setAccessibleName(m_args.store ? texts.locationIconOrPhoto() : texts.iconLibrary());
    auto* symbolRow = new QHBoxLayout(m_symbolButton);
    symbolRow->setContentsMargins(8, 4, 8, 4);
    // With a store the mark can be a photo or an icon, without one just an icon. So one of
    // m_symbol and m_symbolEmoji stays null, and refreshSymbol() tests both.
    if (m_args.store) {
        m_symbol
            = new PlacePhotoSymbol(m_args.store, symbolPlace(), kEditorSymbolSize, false, m_symbolButton);
        // The mark and the caption lie on top of the button. Letting mouse events through makes a
        // click on them a click on the button.
        m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        symbolRow->addWidget(m_symbol);
    } else {
        m_symbolEmoji = new QLabel(m_icon, m_symbolButton);
        m_symbolEmoji->setFont(emojiFont(kEditorEmojiSize));
        m_symbolEmoji->setAttribute(Qt::WA_TransparentForMouseEvents);
        symbolRow->addWidget(m_symbolEmoji);
    }
    auto* symbolText
        = new QLabel(m_args.store ? texts.locationIconOrPhoto() : texts.iconLibrary(), m_symbolButton);
    symbolText->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbolRow->addWidget(symbolText);
    symbolRow->addStretch(1);
    // QPushButton sizes itself from its own text and icon, not from a layout placed on it, and
    // this one has neither. The height is therefore set by hand: 32 + 16 = 48.
    m_symbolButton->setMinimumHeight(kEditorSymbolSize + 16);
    connect(m_symbolButton, &QPushButton::clicked, this,
        [this] { runDetached(chooseSymbol(), QStringLiteral("place symbol")); });
    column->addWidget(m_symbolButton);
    return section;
}

QWidget* PlaceEditor::buildPositionSection()
{
    const AppLocalizations& texts = textsOf(this);
    auto* section = new QWidget(this);
    QVBoxLayout* column = editorColumn(section, 10);
    column->addWidget(editorSectionTitle(texts.position(), section));

    // The map is optional twice over: there may be no builder, and the builder may return null.
    // The status label, the pick button and the address work without it.
    if (m_args.mapBuilder) {
        MapScene scene;
        scene.center = m_point;
        scene.selectedPoint = m_point;
        // The camera is derived from the point, so a missing or invalid point leaves it unset.
        if (m_point && m_point->isValid())
            scene.explicitCamera = positionCamera(*m_point);
        m_map = m_args.mapBuilder(scene);
        if (m_map) {
            m_map->setObjectName(QStringLiteral("place-editor-map"));
            new MapWheelGuard(m_map);
            m_map->setFixedHeight(kEditorMapHeight);
            column->addWidget(m_map);
        }
    }
    m_positionStatus = new QLabel(section);
    m_positionStatus->setObjectName(QStringLiteral("place-editor-position-status"));
    const ThemeData& theme = Theme::of(section);
    m_positionStatus->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    column->addWidget(m_positionStatus);
    m_pickPoint = new AppButton(ButtonVariant::outlined, kEditorPickIcon, texts.chooseOnMap(), section);
    m_pickPoint->setObjectName(QStringLiteral("place-editor-pick-point"));
    connect(m_pickPoint, &QPushButton::clicked, this,
        [this] { runDetached(pickPoint(), QStringLiteral("place point")); });
    column->addWidget(m_pickPoint, 0, Qt::AlignLeft);
    m_addressLabel = new QLabel(section);
    m_addressLabel->setObjectName(QStringLiteral("place-editor-address"));
    m_addressLabel->setWordWrap(true);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_addressLabel);

    addGeography(column, section);

    if (m_args.store) {
        PlaceInformationOptions options;
        options.store = m_args.store;
        m_information = new PlaceInformation(options, section);
        column->addWidget(m_information);
    }
    return section;
}

// The city and country fields, folded under their toggle unless the caller asks them open.
void PlaceEditor::addGeography(QVBoxLayout* column, QWidget* section)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(section);
    m_geographyToggle = new QPushButton(texts.cityCountryFields(), section);
    m_geographyToggle->setObjectName(QStringLiteral("place-editor-geography"));
    m_geographyToggle->setFlat(true);
    m_geographyToggle->setCheckable(true);
    m_geographyToggle->setChecked(m_args.expandGeography);
    // Puts the arrow icon at the right of the caption, since a button draws its icon on the
    // leading side. The style sheet then sets the text alignment and padding.
    m_geographyToggle->setLayoutDirection(Qt::RightToLeft);
    m_geographyToggle->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 0;"));
    column->addWidget(m_geographyToggle);
    m_geography = new QWidget(section);
    auto* geography = new QVBoxLayout(m_geography);
    geography->setContentsMargins(0, 0, 0, 0);
    geography->setSpacing(8);
    m_city = new TextField(m_geography);
    m_city->setObjectName(QStringLiteral("place-editor-city"));
    m_city->setMaxLength(kCityMaxLength);
    m_city->addFormatter(std::make_shared<SingleLineText>());
    m_city->addFormatter(std::make_shared<InitialCapitalization>());
    m_city->setText(m_args.place ? m_args.place->city : QString());
    // The city and the country both decide whether the "no city" note is shown, so a change to one
    // of them re-evaluates it.
    connect(m_city, &TextField::textChanged, this, [this] { refreshPosition(); });
    geography->addWidget(new LabeledInput(texts.cities(), m_city, {}, nullptr, false, m_geography));
    m_noCity = new QLabel(texts.noCity(), m_geography);
    m_noCity->setObjectName(QStringLiteral("place-editor-no-city"));
    m_noCity->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    geography->addWidget(m_noCity);
    m_country = new TextField(m_geography);
    m_country->setObjectName(QStringLiteral("place-editor-country"));
    m_country->setMaxLength(2);
    m_country->addFormatter(std::make_shared<CountryCodeInput>());
    m_country->setText(m_args.place ? m_args.place->country : QString());
    connect(m_country, &TextField::textChanged, this, [this] {
        m_country->setErrorText({});
        refreshPosition();
    });
    geography->addWidget(new LabeledInput(texts.countryCode(), m_country, {}, nullptr, false, m_geography));
    column->addWidget(m_geography);
    // Shows or hides the fields and switches the arrow. It is called once by hand because the
    // setChecked() above ran before the signal was connected. Later validate() can unfold the
    // section just by checking the toggle.
    const auto showExpansion = [this](bool open) {
        m_geography->setVisible(open);
        m_geographyToggle->setIcon(materialIcon(
            open ? kEditorCollapseIcon : kEditorExpandIcon, Theme::of(this).colors.onSurfaceVariant, 20));
    };
    showExpansion(m_args.expandGeography);
    connect(m_geographyToggle, &QPushButton::toggled, this, showExpansion);
}

QWidget* PlaceEditor::buildPhotosSection()
{
    const AppLocalizations& texts = textsOf(this);
    auto* section = new QWidget(this);
    QVBoxLayout* column = editorColumn(section, 10);
    column->addWidget(editorSectionTitle(texts.placePhotosTitle(), section));

    // The strip of stored photos needs a store and stays null without one. The pending photo's box
    // is built either way, because a new photo is held as bytes in the working copy.
    if (m_args.store) {
        m_strip = new PlacePhotos(m_args.store, section);
        m_strip->setObjectName(QStringLiteral("place-editor-photos"));
        m_strip->setThumbnailSize(QSize(160, 140));
        m_strip->setShowUnavailable(true);
        column->addWidget(m_strip);
    }
    m_pendingBox = new QWidget(section);
    m_pendingBox->setObjectName(QStringLiteral("place-editor-pending-photo"));
    auto* pending = new QVBoxLayout(m_pendingBox);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(6);
    auto* pendingActions = new QHBoxLayout;
    m_removePending = new AppButton(ButtonVariant::text, texts.removePhoto(), m_pendingBox);
    m_removePending->setObjectName(QStringLiteral("place-editor-remove-pending-photo"));
    connect(m_removePending, &QPushButton::clicked, this, [this] { clearPendingPhoto(); });
    pendingActions->addWidget(m_removePending);
    if (m_args.store) {
        m_identify = new AppButton(
            ButtonVariant::text, kEditorIdentifyIcon, texts.identifySharedPlace(), m_pendingBox);
        m_identify->setObjectName(QStringLiteral("editor-photo-identify"));
        connect(m_identify, &QPushButton::clicked, this,
            [this] { runDetached(identifyPhoto(), QStringLiteral("place photo identification")); });
        pendingActions->addWidget(m_identify);
    }
    pendingActions->addStretch(1);
    pending->addLayout(pendingActions);
    column->addWidget(m_pendingBox);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_addPhoto = new AppButton(ButtonVariant::outlined, kEditorAddPhotoIcon, texts.addPhoto(), section);
    m_addPhoto->setObjectName(QStringLiteral("place-editor-add-photo"));
    connect(m_addPhoto, &QPushButton::clicked, this,
        [this] { runDetached(addPhoto(), QStringLiteral("place photo")); });
    actions->addWidget(m_addPhoto);
    // Starts with the current name and address; refreshInformation() keeps both up to date
    // afterwards.
    m_imageSearch = new LocationImagesButton(nameText(), m_address, true, nullptr, section);
    actions->addWidget(m_imageSearch);
    actions->addStretch(1);
    column->addLayout(actions);
    // Fills the strip and the pending box for the opened place. It comes last because it uses both
    // of them.
    rebuildPhotos();
    return section;
}

QWidget* PlaceEditor::buildFiltersSection()
{
    const AppLocalizations& texts = textsOf(this);
    auto* section = new QWidget(this);
    QVBoxLayout* column = editorColumn(section, 10);
    m_tagsButton = new AppButton(ButtonVariant::outlined, kEditorTagIcon, texts.collections(), section);
    m_tagsButton->setObjectName(QStringLiteral("place-tags"));
    connect(m_tagsButton, &QPushButton::clicked, this,
        [this] { runDetached(chooseTags(), QStringLiteral("place tags")); });
    column->addWidget(m_tagsButton, 0, Qt::AlignLeft);
    // Left empty here. watchTags() fills the chips when the first tag load settles, whether it
    // succeeded or failed, and that is also when the collection chips appear.
    m_chips = new QWidget(section);
    m_chips->setObjectName(QStringLiteral("place-editor-chips"));
    new WrapLayout(m_chips, 8);
    column->addWidget(m_chips);
    return section;
}

QWidget* PlaceEditor::buildTextsSection()
{
    const AppLocalizations& texts = textsOf(this);
    auto* section = new QWidget(this);
    QVBoxLayout* column = editorColumn(section, 12);
    // Shared setup of the two long text fields, which show at least 2 lines and at most `most`,
    // and differ otherwise only in key and text.
    const auto longText = [&](const QString& key, int most, const QString& text) {
        auto* field = new FormattedTextEdit(section);
        field->setObjectName(key);
        field->setMaxLength(kLongTextMaxLength);
        field->setVisibleLines(2, most);
        field->addFormatter(std::make_shared<InitialCapitalization>());
        field->setText(text);
        return field;
    };
    m_description = longText(
        QStringLiteral("place-description"), 4, m_args.place ? m_args.place->description : QString());
    m_notes = longText(QStringLiteral("place-notes"), 5, m_args.place ? m_args.place->notes : QString());
    column->addWidget(new LabeledInput(texts.description(), m_description, {}, nullptr, false, section));
    column->addWidget(new LabeledInput(texts.notes(), m_notes, {}, nullptr, false, section));
    return section;
}

// Falls back to the opened place's name while the name field does not exist yet.
QString PlaceEditor::nameText() const
{
    return m_name ? m_name->text() : (m_args.place ? m_args.place->name : QString());
}

bool PlaceEditor::confirmedNoCity() const
{
    return keepsNoCityMark(m_args.place, m_city->text(), m_country->text(), m_point);
}

// A partial place with just what the mark needs, for the preview and the symbol picker. It is not
// what gets stored, so a missing point can be written as 0, 0 here.
SavedPlace PlaceEditor::symbolPlace() const
{
    SavedPlace place;
    place.name = nameText();
    place.point = m_point.value_or(PlacePoint { 0, 0 });
    place.icon = m_icon;
    place.photos = m_photos;
    place.importMetadata = m_importMetadata;
    place.visitStatus = m_visitStatus;
    return place;
}

// The one value that is both saved and compared for unsaved changes. An editable field that is not
// copied here would neither be stored nor trigger the question about discarding edits. Texts are
// taken as they stand in the fields, without trimming.
SavedPlace PlaceEditor::assembledPlace() const
{
    SavedPlace place;
    place.id = m_args.place ? m_args.place->id : std::nullopt;
    place.name = m_name->text();
    // The point may still be missing when the form is compared for changes. save() refuses to go
    // on without a valid point, so the default value does not get stored that way.
    place.point = m_point.value_or(PlacePoint {});
    place.address = m_address;
    place.description = m_description->text();
    place.notes = m_notes->text();
    place.collectionId = m_collectionId;
    place.provider = m_provider;
    place.providerId = m_providerId;
    place.photos = m_photos;
    place.pendingPhoto = m_pendingPhoto;
    place.category = m_category;
    place.icon = m_icon;
    place.visitStatus = m_visitStatus;
    place.visitedOn = m_visitedOn;
    place.rating = m_rating;
    place.city = m_city->text();
    place.cityUnavailable = confirmedNoCity();
    place.country = m_country->text();
    place.webInfo = m_webInfo;
    place.importMetadata = m_importMetadata;
    place.collectionIds = m_memberships;
    place.tagIds = m_tags;
    return place;
}

// Filled by position, so the order has to match the members of PlacePositionFields.
PlacePositionFields PlaceEditor::positionFields() const
{
    return { m_name->text(), m_point, m_address, m_provider, m_providerId, m_city->text(), m_country->text(),
        m_category, m_webInfo };
}

// Counterpart of positionFields(). Text is written only where it differs, because setting a field
// again would disturb its caret and fire change signals for nothing. Callers refresh the form
// afterwards.
void PlaceEditor::setPositionFields(const PlacePositionFields& fields)
{
    if (m_name->text() != fields.name)
        m_name->setText(fields.name);
    m_point = fields.point;
    m_address = fields.address;
    m_provider = fields.provider;
    m_providerId = fields.providerId;
    if (m_city->text() != fields.city)
        m_city->setText(fields.city);
    if (m_country->text() != fields.country)
        m_country->setText(fields.country);
    m_category = fields.category;
    m_webInfo = fields.webInfo;
}

// The opened name goes along so that mergePickedPoint() can tell an untouched name from one the
// user typed. A new place has none.
void PlaceEditor::applySelection(const MapSelection& selection)
{
    setPositionFields(mergePickedPoint(
        positionFields(), selection, m_args.place ? std::optional(m_args.place->name) : std::nullopt));
    refresh();
}

void PlaceEditor::applyIdentifiedPlace(const SavedPlace& identified)
{
    setPositionFields(mergeIdentifiedPlace(positionFields(), identified));
    // The identified place may come without a photo. The pending one then stays, instead of being
    // lost through the identification.
    if (identified.pendingPhoto)
        m_pendingPhoto = identified.pendingPhoto;
    rebuildPhotos();
    refresh();
}

// Applies a choice from the symbol picker. A choice has up to three parts, a stored photo, a photo
// link and an icon, and a later save stores what is left in the working copy.
void PlaceEditor::applySymbolChoice(const PlaceSymbolChoice& choice)
{
    try {
        m_photos = selectPlaceIconPhoto(m_photos, choice.photoPath());
    } catch (const ArgumentError&) {
        // The photo went from the working copy while the picker was open: the mark stays as it was.
    }
    // The old link is removed before a new one may be set, so choosing an icon or a stored photo
    // also ends an earlier link. Metadata that is not an object is replaced, because a key cannot
    // be set on it.
    if (m_importMetadata.is_object())
        m_importMetadata.erase("list_icon_photo_link");
    else
        m_importMetadata = Json::object();
    if (choice.photoLink())
        m_importMetadata["list_icon_photo_link"] = choice.photoLink()->toStdString();
    // Without an icon in the choice the present one is kept.
    if (choice.icon())
        m_icon = *choice.icon();
    rebuildPhotos();
    refresh();
}

// The new collection list has to be in place before chosenCollections() runs, as it supplies the
// order and may contain collections created in the chooser. applyTagChoice() rebuilds the chips
// from the old list, so they are rebuilt again at the end.
void PlaceEditor::applyFilters(const PlaceFiltersSelection& selection)
{
    applyTagChoice(selection.tagIds);
    m_collections = selection.collections;
    const PlaceCollectionChoice choice
        = chosenCollections(m_collectionId, selection.collectionIds, m_collections);
    m_collectionId = choice.collectionId;
    m_memberships = choice.memberships;
    rebuildChips();
}

// With tags c, a and the choice a, b, c, d the result is c, a, b, d: c and a keep their order and
// the new ones are sorted, because the set has no order to follow.
void PlaceEditor::applyTagChoice(const QSet<QString>& tagIds)
{
    // Chosen tags keep their place in the list; new ones follow in a stable order.
    QStringList tags;
    for (const QString& id : std::as_const(m_tags))
        if (tagIds.contains(id))
            tags.append(id);
    QStringList added;
    for (const QString& id : tagIds)
        if (!tags.contains(id))
            added.append(id);
    added.sort();
    m_tags = tags + added;
    rebuildChips();
}

// Changes the working copy only. The index refers to the strip's present order and is checked,
// since it comes from a callback.
void PlaceEditor::removeStoredPhoto(int index)
{
    if (m_saving || index < 0 || index >= m_photos.size())
        return;
    m_photos.removeAt(index);
    rebuildPhotos();
    refresh();
}

// Taking away the main collection does not move another membership into its place. The next choice
// made in the collection chooser picks a main one again.
void PlaceEditor::removeCollection(const QString& id)
{
    if (m_saving)
        return;
    if (m_collectionId == id)
        m_collectionId.reset();
    m_memberships.removeAll(id);
    rebuildChips();
}

void PlaceEditor::removeTag(const QString& id)
{
    if (m_saving)
        return;
    m_tags.removeAll(id);
    rebuildChips();
}

void PlaceEditor::clearPendingPhoto()
{
    if (m_saving)
        return;
    m_pendingPhoto.reset();
    rebuildPhotos();
    refresh();
}

// Sets both error texts in one go, where an empty text clears an old message. The focus goes to
// the first field that failed, the name before the country.
bool PlaceEditor::validate()
{
    const AppLocalizations& texts = textsOf(this);
    const std::optional<QString> nameError = placeNameError(m_name->text(), texts);
    const std::optional<QString> countryError = countryCodeError(m_country->text(), texts);
    m_name->setErrorText(nameError.value_or(QString()));
    m_country->setErrorText(countryError.value_or(QString()));
    // The country field may be folded away. Checking the toggle opens the section, so that the
    // message can be seen and the field can take the focus.
    if (countryError && !m_geographyToggle->isChecked())
        m_geographyToggle->setChecked(true);
    if (nameError)
        m_name->input()->setFocus();
    else if (countryError)
        m_country->input()->setFocus();
    return !nameError && !countryError;
}

// Opens the point picker and applies what it reports. The picker answers through a callback, and
// leaving it without a choice changes nothing.
QCoro::Task<void> PlaceEditor::pickPoint()
{
    if (m_saving)
        co_return;
    PointPickerArgs args;
    args.mapBuilder = m_args.mapBuilder;
    args.initialPoint = m_point;
    args.store = m_args.store;
    // Shared with the callback, so the variable stays valid even if the callback lives longer than
    // this coroutine.
    auto chosen = std::make_shared<std::optional<MapSelection>>();
    args.onSelected = [chosen](const MapSelection& selection) { *chosen = selection; };
    const QPointer<PlaceEditor> self(this);
    // The root's entry when there is one (tests put a stand-in there), else the picker itself.
    const auto open = NeighbourLinks::of(this).pointPicker;
    if (open)
        co_await open(this, args);
    else
        co_await openPointPicker(this, args);
    if (self && *chosen)
        self->applySelection(**chosen);
}

// Without a store the choice is limited to the icon library and only the icon changes. With one,
// the picker gets a preview place and its answer goes through applySymbolChoice().
QCoro::Task<void> PlaceEditor::chooseSymbol()
{
    if (m_saving)
        co_return;
    const QPointer<PlaceEditor> self(this);
    if (!m_args.store) {
        const std::optional<QString> chosen = co_await chooseLibraryIcon(this);
        if (self && chosen) {
            self->m_icon = *chosen;
            self->refresh();
        }
        co_return;
    }
    const std::optional<PlaceSymbolChoice> choice
        = co_await choosePlaceSymbol(this, symbolPlace(), m_args.store);
    if (self && choice)
        self->applySymbolChoice(*choice);
}

// Opens the chooser for tags and collections, or for tags alone in tour stop mode. Depending on
// the way it is opened, the answer arrives through a callback or as a return value; either way it
// ends in one of the two optionals, and both stay empty when nothing was chosen.
QCoro::Task<void> PlaceEditor::chooseTags()
{
    if (m_saving || !m_args.store || !m_args.store->isSignedIn())
        co_return;
    TagManagerPage::Options options;
    options.store = m_args.store;
    options.selectedTags = QSet<QString>(m_tags.begin(), m_tags.end());
    options.collections = m_collections;
    // The chooser knows one set of selected collections, without a main one. chosenCollections()
    // separates the two again when the answer comes back.
    if (m_collectionId)
        options.selectedCollections.insert(*m_collectionId);
    for (const QString& id : std::as_const(m_memberships))
        options.selectedCollections.insert(id);
    options.onNewCollection = m_args.onNewCollection;
    options.collectionsMode = !m_args.tourStopMode;
    const QPointer<PlaceEditor> self(this);
    auto filters = std::make_shared<std::optional<PlaceFiltersSelection>>();
    auto tags = std::make_shared<std::optional<QSet<QString>>>();
    // The root's entry when there is one (tests put a stand-in there), else the page itself.
    if (const auto open = NeighbourLinks::of(this).tagManager) {
        TagManagerArgs args;
        args.options = options;
        args.onFilters = [filters](const PlaceFiltersSelection& chosen) { *filters = chosen; };
        args.onTags = [tags](const QSet<QString>& chosen) { *tags = chosen; };
        co_await open(this, args);
    } else if (m_args.tourStopMode) {
        *tags = co_await orvanta::chooseTags(this, options);
    } else {
        *filters = co_await chooseTagsAndCollections(this, options);
    }
    if (!self)
        co_return;
    if (*tags)
        self->applyTagChoice(**tags);
    if (*filters)
        self->applyFilters(**filters);
    // Tags may have been created, renamed or deleted on the way.
    self->reloadTags();
}

// Imports one photo as the pending photo; a new one replaces the one before. The picker comes from
// the arguments, else from the surrounding scope, else from the desktop's file dialog.
QCoro::Task<void> PlaceEditor::addPhoto()
{
    if (m_saving || m_preparingPhoto || m_photos.size() >= kEditorMaxPhotos)
        co_return;
    // While this is set, save() and a second import return at once, so a place cannot be stored
    // with its photo half prepared.
    m_preparingPhoto = true;
    refresh();
    PhotoImportService::Options options;
    options.picker = m_args.imagePicker;
    if (!options.picker) {
        // A picker published above the editor (a test's) serves without being owned.
        if (ImagePicker* published = Scope<ImagePicker>::maybeOf(this))
            options.picker = std::shared_ptr<ImagePicker>(std::shared_ptr<ImagePicker> {}, published);
    }
    if (!options.picker)
        options.picker = std::make_shared<FileImagePicker>(desktopFileDialogs(this));
    const QPointer<PlaceEditor> self(this);
    bool failed = false;
    std::optional<PhotoDraft> draft;
    try {
        draft = co_await PhotoImportService(std::move(options)).pick();
    } catch (...) {
        // Only noted here: the message needs the editor, and whether it still exists is checked
        // after the try block. A failure or an empty draft leaves the earlier pending photo in
        // place.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        showSnackBar(self, textsOf(self).photoImportFailed());
    else if (draft)
        self->m_pendingPhoto = std::move(draft);
    // Reset after success, failure and an empty draft alike, since save() would stay blocked
    // otherwise.
    self->m_preparingPhoto = false;
    self->rebuildPhotos();
    self->refresh();
}

// Hands the pending photo to the comparison page and takes over the place found there. That page
// has no fallback: without the link nothing happens, and refresh() hides the button.
QCoro::Task<void> PlaceEditor::identifyPhoto()
{
    const auto open = NeighbourLinks::of(this).photoCompare;
    if (!open || !m_pendingPhoto || m_saving || m_preparingPhoto || !m_args.store)
        co_return;
    PhotoCompareArgs args;
    args.store = m_args.store;
    args.mapBuilder = m_args.mapBuilder;
    args.photo = m_pendingPhoto;
    // The user opened the page on purpose and may still want to look before the request is sent.
    args.autoIdentify = false;
    auto identified = std::make_shared<std::optional<SavedPlace>>();
    args.onFinished = [identified](const SavedPlace& place) { *identified = place; };
    const QPointer<PlaceEditor> self(this);
    co_await open(this, args);
    // The editor may have been closed underneath the page (a sign-out, the window closing).
    if (!self || !*identified)
        co_return;
    // An editor that still exists may already be on its way out of the navigator. A result that
    // arrives then is dropped.
    Route* route = Navigator::routeOf(self);
    if (route && !route->isActive())
        co_return;
    self->applyIdentifiedPlace(**identified);
}

// Checks the form, locks it, drops unknown tags and passes the place to onSave. A failure unlocks
// the form with the edits still in it; success closes the editor.
QCoro::Task<void> PlaceEditor::save()
{
    if (m_saving || m_preparingPhoto)
        co_return;
    if (!validate())
        co_return;
    // The point has no field that could show an error, so a missing or invalid one is reported in
    // a snack bar.
    if (!m_point || !m_point->isValid()) {
        showSnackBar(this, textsOf(this).positionRequired());
        co_return;
    }
    // Locks the form before the first wait. From here on another click, shortcut or submit returns
    // at the top.
    setSaving(true);
    const QPointer<PlaceEditor> self(this);
    // Copied into locals because a failure is recorded below even if the editor has been destroyed
    // during the wait.
    PlacesStore* store = m_args.store;
    const std::optional<QString> subject = m_args.place ? m_args.place->id : std::nullopt;
    const auto onSave = m_args.onSave;
    std::exception_ptr failure;
    std::optional<SavedPlace> stored;
    try {
        // An empty optional means that the load failed, which is not the same as a catalogue
        // without tags.
        std::optional<QList<PlaceTag>> catalog;
        try {
            catalog = co_await Completion<QList<PlaceTag>>(m_tagCatalog);
        } catch (...) { }
        if (!self)
            co_return;
        if (!catalog) {
            // A catalogue that failed to load gets one more try before the save gives up, so a
            // passing network fault does not block saving until the tag chooser is reopened.
            self->reloadTags();
            // Not guarded by an inner try: a second failure goes to the outer handler and ends the
            // save.
            catalog = co_await Completion<QList<PlaceTag>>(self->m_tagCatalog);
            if (!self)
                co_return;
        }
        // Keeps the ids that the catalogue still knows, in their order. With tags a, b, c and a
        // catalogue of a and c, the place is saved with a, c.
        QStringList kept;
        for (const QString& id : std::as_const(self->m_tags))
            if (std::any_of(
                    catalog->begin(), catalog->end(), [&](const PlaceTag& tag) { return tag.id == id; }))
                kept.append(id);
        self->m_tags = kept;
        if (!onSave)
            throw StateError(QStringLiteral("Operation failed"));
        // The place is assembled only now, so it contains the filtered tags.
        stored = co_await onSave(self->assembledPlace());
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is recorded whether or not the editor still exists; the message needs the
    // editor.
    if (failure) {
        recordActivityDetached(store, QStringLiteral("place"), QStringLiteral("failed"), {}, subject, false);
        if (self)
            showSnackBar(self, textsOf(self).saveFailed());
    }
    if (!self)
        co_return;
    // Runs on both outcomes and allows leaving the page again. After a failure `stored` is empty,
    // so the editor stays open.
    self->setSaving(false);
    if (stored)
        self->close(*stored);
}

void PlaceEditor::close(const SavedPlace& stored)
{
    *m_result = stored;
    // The result is written before the route goes, because pushPlaceEditor() reads it as soon as
    // its push completes.
    if (Route* route = Navigator::routeOf(this); route && route->navigator())
        route->navigator()->removeRoute(route);
}

// Switches the form between editing and saving. Photos and chips are rebuilt as well, since their
// remove actions depend on m_saving and refresh() does not update them.
void PlaceEditor::setSaving(bool saving)
{
    m_saving = saving;
    // A running save cannot be left by the back action: its outcome must reach the form.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!saving);
    rebuildPhotos();
    rebuildChips();
    refresh();
}

// Starts a new load of the tag catalogue. The fresh Completion marks earlier loads as outdated,
// and save() waits on whichever is current. The chips on screen stay until watchTags() rebuilds
// them.
void PlaceEditor::reloadTags()
{
    m_tagCatalog = Completion<QList<PlaceTag>>();
    m_catalog.reset();
    settleInto(loadEditorTagCatalog(m_args.store), m_tagCatalog);
    runDetached(watchTags(m_tagCatalog), QStringLiteral("place editor tags"));
}

// Waits for one load and shows its tags. A failed load leaves m_catalog empty, so no tag chips
// appear, but the ids in m_tags are untouched.
QCoro::Task<void> PlaceEditor::watchTags(Completion<QList<PlaceTag>> load)
{
    const AliveToken alive = m_alive.token();
    std::optional<QList<PlaceTag>> tags;
    try {
        tags = co_await Completion<QList<PlaceTag>>(load);
    } catch (...) { }
    // If the catalogue was reloaded while this load ran, the two Completions differ and the older
    // answer is dropped instead of overwriting the newer one.
    if (!alive || !m_tagCatalog.sameAs(load))
        co_return;
    m_catalog = std::move(tags);
    rebuildChips();
}

// Brings the form in line with the working copy and the saving state. It may be called at any time
// after build(), but leaves the photo strip, the pending image and the chips to their own rebuild
// methods.
void PlaceEditor::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    const bool idle = !m_saving;
    m_topAction->setEnabled(idle);
    m_name->setEnabled(idle);
    // Starts from the present arguments so that the change callback is kept. They are handed back
    // only if a value differs, because refresh() is also called from that very callback.
    PlaceExperienceArgs experience = m_experience->arguments();
    experience.visitStatus = m_visitStatus;
    experience.visitedOn = m_visitedOn;
    experience.rating = m_rating;
    experience.enabled = idle;
    if (experience.visitStatus != m_experience->arguments().visitStatus
        || experience.visitedOn != m_experience->arguments().visitedOn
        || experience.rating != m_experience->arguments().rating
        || experience.enabled != m_experience->arguments().enabled)
        m_experience->setArguments(experience);
    m_symbolButton->setEnabled(idle);
    refreshSymbol();
    m_pickPoint->setEnabled(idle);
    m_pickPoint->setText(m_point ? texts.adjustPoint() : texts.chooseOnMap());
    m_city->setEnabled(idle);
    m_country->setEnabled(idle);
    // Read-only instead of disabled, so the long texts can still be scrolled and selected during a
    // save.
    m_description->setReadOnly(!idle);
    m_notes->setReadOnly(!idle);
    m_addPhoto->setEnabled(idle && !m_preparingPhoto && m_photos.size() < kEditorMaxPhotos);
    m_addPhoto->setText(m_preparingPhoto ? texts.photoPreparing() : texts.addPhoto());
    m_removePending->setEnabled(idle);
    if (m_identify) {
        // Looked up on every refresh: the editor is built before it joins the window's links.
        m_identify->setVisible(bool(NeighbourLinks::of(this).photoCompare));
        m_identify->setEnabled(idle && !m_preparingPhoto);
    }
    m_tagsButton->setEnabled(idle && m_args.store && m_args.store->isSignedIn());
    m_saveButton->setEnabled(idle);
    m_saveButton->setText(m_saving ? QString() : texts.savePlace());
    // The progress ring takes the button's place for the duration of the save.
    m_saveButton->setVisible(!m_saving);
    m_saveRing->setVisible(m_saving);
    refreshPosition();
    refreshInformation();
}

void PlaceEditor::refreshSymbol()
{
    if (m_symbol)
        m_symbol->setPlace(symbolPlace());
    if (m_symbolEmoji)
        m_symbolEmoji->setText(m_icon);
}

// Updates the status line, the address, the "no city" note and the map. It also runs when the city
// or country changes, so it has to be cheap and must not disturb the map.
void PlaceEditor::refreshPosition()
{
    const AppLocalizations& texts = textsOf(this);
    m_positionStatus->setText(m_point ? texts.positionConfirmed() : texts.positionRequired());
    m_addressLabel->setText(m_address);
    m_addressLabel->setVisible(!m_address.isEmpty());
    m_noCity->setVisible(confirmedNoCity());
    if (m_map) {
        MapScene scene;
        if (m_point && m_point->isValid()) {
            scene.center = m_point;
            scene.selectedPoint = m_point;
            scene.explicitCamera = positionCamera(*m_point);
        }
        // The scene is replaced only when the point changed. Without this test, typing in the city
        // field would keep resetting the view the user has moved the map to.
        if (scene.center != m_map->scene().center || scene.selectedPoint != m_map->scene().selectedPoint)
            m_map->setScene(scene);
    }
}

// Passes the current name, address, point and web information to the information panel and the
// image search. It is called again after a change to one of them, so that a lookup does not run on
// old values.
void PlaceEditor::refreshInformation()
{
    const bool idle = !m_saving;
    if (m_information) {
        PlaceInformationOptions options = m_information->options();
        options.store = m_args.store;
        options.name = m_name->text();
        options.address = m_address;
        options.point = m_point;
        options.placeId = m_args.place ? m_args.place->id : std::nullopt;
        options.information = m_webInfo;
        options.enabled = idle;
        // The callbacks may be called after the editor is gone, so they hold a QPointer and test
        // it first. A suggested description is ignored while a save is running.
        const QPointer<PlaceEditor> self(this);
        options.onInformation = [self](Json document) -> QCoro::Task<void> {
            if (self) {
                self->m_webInfo = std::move(document);
                self->refreshInformation();
            }
            co_return;
        };
        options.onApplyDescription = [self](QString text) {
            if (self && !self->m_saving)
                self->m_description->setText(text);
        };
        m_information->setOptions(std::move(options));
    }
    m_imageSearch->setPlace(m_name->text(), m_address, idle);
}

// Brings the photo strip and the pending photo's box in line with the working copy. Needed after a
// change to m_photos, m_pendingPhoto or m_saving.
void PlaceEditor::rebuildPhotos()
{
    if (m_strip) {
        m_strip->setVisible(!m_photos.isEmpty());
        // The strip gets a new list only when the photos differ, so that a call made for the
        // pending photo alone does not reset it.
        if (m_strip->photos() != m_photos)
            m_strip->setPhotos(m_photos);
        if (m_saving) {
            // An empty callback takes away the removal while the place is being stored.
            m_strip->setOnRemovePhoto({});
        } else {
            const QPointer<PlaceEditor> self(this);
            m_strip->setOnRemovePhoto([self](int index) -> QCoro::Task<void> {
                // Only the working copy changes: the stored place keeps the photo until a save.
                if (self)
                    self->removeStoredPhoto(index);
                co_return;
            });
        }
    }
    auto* layout = static_cast<QVBoxLayout*>(m_pendingBox->layout());
    // The preview is built anew on each call instead of being updated, so the old widget has to go
    // first. Without a pending photo the box stays hidden and no preview is created.
    if (m_pendingImage) {
        delete m_pendingImage;
        m_pendingImage = nullptr;
    }
    m_pendingBox->setVisible(m_pendingPhoto.has_value());
    if (m_pendingPhoto) {
        // loadFromData() leaves the image null when the bytes cannot be decoded, which
        // EditorCoverImage shows as a plain box.
        QImage image;
        image.loadFromData(m_pendingPhoto->bytes);
        auto* cover = new EditorCoverImage(image, kEditorPendingPhotoHeight, m_pendingBox);
        cover->setObjectName(QStringLiteral("place-editor-pending-image"));
        m_pendingImage = cover;
        // Position 0 puts the picture above the row with the remove and identify buttons.
        layout->insertWidget(0, cover);
    }
}

// Builds a chip for the main collection, the memberships and the tags. Needed after a change to
// the selection, the offered lists or m_saving.
void PlaceEditor::rebuildChips()
{
    auto* layout = m_chips->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // This can run from the deleted signal of one of these chips, by way of removeTag() or
        // removeCollection(). deleteLater() lets that signal finish before the chip goes.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const bool idle = !m_saving;
    // Walks the offered list, not the selection, so the chips follow its order and an id without a
    // matching entry gets no chip. An empty m_collectionId is unequal to any id here.
    for (const PlaceCollection& collection : std::as_const(m_collections)) {
        if (collection.id != m_collectionId && !m_memberships.contains(collection.id))
            continue;
        auto* chip
            = new Chip(Chip::Kind::input, collection.icon + QLatin1Char(' ') + collection.name, m_chips);
        chip->setObjectName(QStringLiteral("place-editor-collection-") + collection.id);
        chip->setEnabled(idle);
        // Copied for the lambda, which outlives this loop and its reference into the list.
        const QString id = collection.id;
        connect(chip, &Chip::deleted, this, [this, id] { removeCollection(id); });
        layout->addWidget(chip);
    }
    // Names and icons of tags come from the catalogue, so tag chips have to wait until it has
    // loaded.
    if (m_catalog) {
        for (const PlaceTag& tag : std::as_const(*m_catalog)) {
            if (!m_tags.contains(tag.id))
                continue;
            auto* chip = new Chip(Chip::Kind::input, tag.icon + QLatin1Char(' ') + tag.name, m_chips);
            chip->setObjectName(QStringLiteral("place-editor-tag-") + tag.id);
            chip->setEnabled(idle);
            const QString id = tag.id;
            connect(chip, &Chip::deleted, this, [this, id] { removeTag(id); });
            layout->addWidget(chip);
        }
    }
    m_chips->setVisible(layout->count() > 0);
}

// Opens the editor on a page of its own and completes when that page has closed. The answer is the
// stored place, or nothing if the user left without saving or no navigator was found.
QCoro::Task<std::optional<SavedPlace>> pushPlaceEditor(QWidget* context, PlaceEditorArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* editor = new PlaceEditor(std::move(args), navigator);
    // Fetched before the push and shared with the editor, because the editor may already be
    // deleted when the push completes.
    const std::shared_ptr<std::optional<SavedPlace>> result = editor->result();
    auto* route = new Route(editor, Route::Kind::page, QStringLiteral("place-editor"));
    // Escape and the back arrow ask before unsaved edits are thrown away.
    const QPointer<PlaceEditor> guard(editor);
    route->setWillPop([guard]() -> QCoro::Task<bool> {
        if (!guard || !guard->hasUnsavedChanges())
            co_return true;
        co_return co_await askToDiscardChanges(guard);
    });
    co_await navigator->push(route);
    co_return std::optional<SavedPlace>(*result);
}

} // namespace orvanta
