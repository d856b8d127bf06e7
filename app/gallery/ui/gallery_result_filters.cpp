/*
 * Narrows a list of gallery candidates by type and by country, and builds the two blocks of
 * widgets that offer those choices. The free functions hold the rules and need no widget:
 * galleryListComposition applies the type filter first and the country filter to what is left, and
 * the chips count photos through the same matching functions. Neither widget changes its own
 * selection: a click hands the wanted choice to a callback, and the widget goes on showing the one
 * it was built with. The country navigation is built with the names at hand, built again when the
 * label table arrives, and places its tiles by hand whenever its width changes.
 */
#include "gallery/ui/gallery_result_filters.h"

#include "app_localizations.h"
#include "models/folded_name.h"
#include "services/country_reference.h"
#include "toolkit/clamped_text.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/theme.h"
#include "toolkit/wrap_layout.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/country_flag.h"
#include "ui/shared/texts_of.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kFilterListIcon = 0xe152;
constexpr char32_t kExpandIcon = 0xe5cf;
constexpr char32_t kCollapseIcon = 0xe5ce;

bool hasType(const GalleryCandidate& candidate, const char* type)
{
    return candidate.types.contains(QLatin1String(type));
}

// An empty type list gives true as well, because the loop finds nothing to reject: a candidate
// without types counts as unverified, like one typed "other" alone. A second type, as in "other"
// with "bar", makes it false.
bool onlyOther(const GalleryCandidate& candidate)
{
    for (const QString& type : candidate.types)
        if (type != QLatin1String("other"))
            return false;
    return true;
}

} // namespace

// These strings are keys as well as an order: matchesGalleryType and galleryFilterLabel compare
// against them, and the chips' object names end in them. A kind added here needs a branch in both
// functions, or it matches no candidate and takes the label of the last return.
const QStringList& galleryFilterKinds()
{
    static const QStringList kinds
        = { QStringLiteral("restaurant"), QStringLiteral("bar"), QStringLiteral("museum"),
              QStringLiteral("monument"), QStringLiteral("poi"), QStringLiteral("unverified") };
    return kinds;
}

QString galleryFilterLabel(const AppLocalizations& texts, const QString& kind)
{
    if (kind == QLatin1String("restaurant"))
        return texts.categoryRestaurant();
    if (kind == QLatin1String("bar"))
        return texts.categoryBar();
    if (kind == QLatin1String("museum"))
        return texts.categoryMuseum();
    if (kind == QLatin1String("monument"))
        return texts.galleryMonument();
    if (kind == QLatin1String("poi"))
        return texts.galleryPointsOfInterest();
    return texts.connectionUnavailable();
}

int galleryPhotoCount(const QList<GalleryCandidateRef>& candidates)
{
    // The set removes repeats within one candidate and across candidates: digests a, b on one and
    // b, c on another give 3, not 4.
    QSet<QString> digests;
    for (const GalleryCandidateRef& candidate : candidates)
        for (const QString& digest : candidate->digests)
            digests.insert(digest);
    return int(digests.size());
}

// Kinds overlap, so the photo counts on the chips may add up to more than the total. A candidate
// typed "restaurant" matches both "restaurant" and "poi", for example.
bool matchesGalleryType(const GalleryCandidate& candidate, const QString& kind)
{
    if (kind == QLatin1String("restaurant"))
        return hasType(candidate, "restaurant");
    if (kind == QLatin1String("bar"))
        return hasType(candidate, "bar");
    if (kind == QLatin1String("museum"))
        return hasType(candidate, "museum");
    if (kind == QLatin1String("monument"))
        return hasType(candidate, "monument") || hasType(candidate, "castle");
    // Any type besides "other" is enough here. A candidate with nothing but "other" still passes
    // when it is confirmed and has no capture position, and it then matches "unverified" too.
    if (kind == QLatin1String("poi"))
        return !onlyOther(candidate) || (!candidate.capturePosition && candidate.confirmed);
    if (kind == QLatin1String("unverified"))
        return onlyOther(candidate);
    return false;
}

// The kinds are alternatives: with "bar" and "museum" chosen, a candidate needs only one of them.
// Choosing more kinds can therefore only widen the list.
bool matchesGalleryTypes(const GalleryCandidate& candidate, const QStringList& kinds)
{
    if (kinds.isEmpty())
        return true;
    for (const QString& kind : kinds)
        if (matchesGalleryType(candidate, kind))
            return true;
    return false;
}

// A candidate without a place goes through countryCode like the others, with a null string, so
// callers need no case of their own for it.
QString galleryCandidateCountry(const GalleryCandidate& candidate)
{
    return countryCode(candidate.place ? candidate.place->country : QString());
}

void sortGalleryCountries(QStringList& codes, const std::function<QString(const QString& code)>& name)
{
    // Names are looked up and folded once per code before sorting, not in each comparison. Without
    // a name function the code itself is the key.
    QHash<QString, QString> keys;
    for (const QString& code : codes)
        if (!code.isEmpty())
            keys.insert(code, foldedName(name ? name(code) : code));
    std::stable_sort(codes.begin(), codes.end(), [&keys](const QString& a, const QString& b) {
        // Handles the empty code apart from the names: it goes after each named country, and two
        // empty codes compare as equal. Returning true for two equal entries would break the
        // strict ordering std::stable_sort requires.
        if (a.isEmpty() || b.isEmpty())
            return !a.isEmpty() && b.isEmpty();
        // Plain code-unit order of the folded names, not the locale's collation.
        return keys.value(a) < keys.value(b);
    });
}

// Builds the lists in steps: typed holds what passes the type filter, inView the part of it in the
// chosen country, and addableInView the part of that which can be added. All three keep the order
// of the results.
GalleryListComposition galleryListComposition(const QList<GalleryCandidateRef>& results, bool anyReviewed,
    const QStringList& typeFilters, const std::optional<QString>& countryFilter,
    const QList<std::pair<QString, int>>& counts, const std::function<QString(const QString& code)>& name)
{
    GalleryListComposition list;
    bool typedAny = false;
    for (const GalleryCandidateRef& candidate : results)
        typedAny = typedAny || !onlyOther(*candidate);
    // Filters appear only when something was reviewed and at least one result has a type besides
    // "other". While they are hidden, the loop below ignores typeFilters, so a choice made earlier
    // can't hide results without a chip to undo it.
    list.filtersShown = anyReviewed && typedAny;
    for (const GalleryCandidateRef& candidate : results)
        if (!list.filtersShown || matchesGalleryTypes(*candidate, typeFilters))
            list.typed << candidate;
    for (const GalleryCandidateRef& candidate : list.typed) {
        const QString code = galleryCandidateCountry(*candidate);
        // An absent filter lets each country through, while a filter holding the empty code keeps
        // just the candidates whose country is not identified. The two must not be merged.
        if (countryFilter && code != *countryFilter)
            continue;
        list.inView << candidate;
        if (!list.countries.contains(code))
            list.countries << code;
        if (candidate->canAdd())
            list.addableInView << candidate;
    }
    // Adds countries that have a count but no candidate left in view, so they stay in the list
    // even when the type filter removes their results. A chosen country still limits what is
    // added.
    for (const auto& [code, count] : counts) {
        Q_UNUSED(count);
        if ((!countryFilter || code == *countryFilter) && !list.countries.contains(code))
            list.countries << code;
    }
    sortGalleryCountries(list.countries, name);
    return list;
}

GalleryNavigationGrid galleryNavigationGrid(double width)
{
    GalleryNavigationGrid grid;
    // Aims at tiles of about 170, within 2 to 4 columns: a width of 600 gives 3, 300 is raised
    // from 1 to 2, and 1000 is held at 4.
    grid.columns = std::clamp(int(std::floor(width / 170)), 2, 4);
    // Takes the gaps of 12 between columns off the width before sharing it out. At 600 with 3
    // columns this is (600 - 24) / 3 - 0.01 = 191.99; the small deduction keeps a row's sum just
    // under the full width.
    grid.tileWidth = (width - 12.0 * (grid.columns - 1)) / grid.columns - 0.01;
    return grid;
}

double galleryNavigationTileHeight(double nameHeight, double countHeight)
{
    // The 6 is the spacing between name and count, and the 24 is the tile's top and bottom margins
    // of 12, both set in build(). Heights of 40 and 16 make 86 and are raised to 88; 60 and 16
    // make 106.
    return std::max(88.0, nameHeight + countHeight + 6 + 24);
}

QString GalleryResultFilters::title(const AppLocalizations& texts, const QStringList& selected)
{
    if (selected.isEmpty())
        return texts.galleryAllTypes();
    QStringList labels;
    for (const QString& kind : selected)
        labels << galleryFilterLabel(texts, kind);
    return labels.join(QStringLiteral(" · "));
}

// Stays long: a straight list of the filter block's widgets, top to bottom.
GalleryResultFilters::GalleryResultFilters(QList<GalleryCandidateRef> results, QStringList selected,
    std::function<void(QStringList)> onChanged, bool expanded, std::function<void(bool)> onExpanded,
    QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("gallery-type-filters"));
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    // Only the header's photo count uses this narrowed list. Each chip below counts over all
    // results, so its number doesn't depend on which other chips are on.
    QList<GalleryCandidateRef> matching;
    for (const GalleryCandidateRef& candidate : results)
        if (matchesGalleryTypes(*candidate, selected))
            matching << candidate;

    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 8);
    auto* header = new ListRow(inner);
    header->setObjectName(QStringLiteral("gallery-type-filters-header"));
    header->setLeadingIcon(kFilterListIcon);
    header->setTitle(title(texts, selected));
    header->setSubtitle(texts.galleryPhotosCount(galleryPhotoCount(matching)));
    header->setTrailingIcon(kExpandIcon);
    column->addWidget(header);

    m_chips = new QWidget(inner);
    m_chips->setObjectName(QStringLiteral("gallery-type-chips"));
    auto* flow = new WrapLayout(m_chips, 8);
    m_chips->setContentsMargins(12, 0, 12, 0);
    const auto chip
        = [&](const QString& key, const QString& label, bool chosen, std::function<void()> action) {
              auto* item = new Chip(Chip::Kind::filter, label, m_chips);
              item->setObjectName(key);
              item->setCheckable(true);
              item->setChecked(chosen);
              item->setEnabled(bool(onChanged));
              // The action and the chosen state are captured by value because the click comes long
              // after the constructor's locals are gone. The action runs last, so the chip isn't
              // touched after the callback.
              connect(item, &Chip::clicked, this, [action = std::move(action), item, chosen] {
                  // The page answers with a new list; until then the chip shows what is chosen.
                  item->setChecked(chosen);
                  action();
              });
              flow->addWidget(item);
          };
    chip(QStringLiteral("gallery-filter-all"), texts.allFilterLabel(), selected.isEmpty(), [onChanged] {
        if (onChanged)
            onChanged({});
    });
    for (const QString& kind : galleryFilterKinds()) {
        QList<GalleryCandidateRef> ofKind;
        for (const GalleryCandidateRef& candidate : results)
            if (matchesGalleryType(*candidate, kind))
                ofKind << candidate;
        // The widget's locale formats the number, so its digits and grouping follow the interface.
        const QString label = galleryFilterLabel(texts, kind) + QStringLiteral(" · ")
            + locale().toString(galleryPhotoCount(ofKind));
        chip(QStringLiteral("gallery-filter-") + kind, label, selected.contains(kind),
            [onChanged, selected, kind] {
                if (!onChanged)
                    return;
                // Works on a copy of the selection this block was built with. Turning off the last
                // kind hands over an empty list, which means all types; a kind turned on goes to
                // the end, which is the order title() shows.
                QStringList next = selected;
                if (next.contains(kind))
                    next.removeAll(kind);
                else
                    next << kind;
                onChanged(next);
            });
    }
    m_chips->setVisible(expanded);
    header->setTrailingIcon(expanded ? kCollapseIcon : kExpandIcon);
    column->addWidget(m_chips);
    header->setOnTap([this, header, onExpanded] {
        // isVisibleTo asks whether the chips would show if this block did. isVisible would report
        // false for open chips while the page itself is hidden.
        const bool open = !m_chips->isVisibleTo(this);
        m_chips->setVisible(open);
        header->setTrailingIcon(open ? kCollapseIcon : kExpandIcon);
        if (onExpanded)
            onExpanded(open);
    });
    Q_UNUSED(theme);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new BorderedListEntry(inner, 0, std::nullopt, this));
}

// ---------------------------------------------------------------------------------------------
// Country navigation

GalleryCountryNavigation::GalleryCountryNavigation(QList<std::pair<QString, int>> counts,
    std::function<void(std::optional<QString>)> onSelected, std::optional<QString> selected, bool enabled,
    QWidget* parent)
    : QWidget(parent)
    , m_counts(std::move(counts))
    , m_onSelected(std::move(onSelected))
    , m_selected(std::move(selected))
    , m_enabled(enabled)
{
    setObjectName(QStringLiteral("gallery-country-navigation"));
    build();
    // The coroutine gets the widget as a parameter and captures nothing: the lambda is a
    // temporary, and captures would be gone when the coroutine resumes. The QPointer turns null if
    // the widget is destroyed during the wait.
    if (!countryLabels().loaded()) {
        // Codes stand in until the names arrive; a failed read keeps them.
        [](QPointer<GalleryCountryNavigation> self) -> QCoro::Task<void> {
            try {
                co_await loadCountryLabels();
            } catch (...) {
                co_return;
            }
            if (self)
                self->build();
        }(this);
    }
}

// The empty code gets its text before any lookup, so that tile reads properly even while the
// others still show codes.
QString GalleryCountryNavigation::name(const QString& code) const
{
    if (code.isEmpty())
        return textsOf(this).galleryUnknownCountry();
    return countryLabel(countryLabels().loaded(), interfaceLanguageCode(this), code);
}

// Stays long: a straight list of the navigation's widgets, top to bottom.
void GalleryCountryNavigation::build()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    // build() runs again once the names arrive, so the old contents go first. The tiles are
    // children of the grid box and are deleted with it, which is why m_tiles must be cleared. The
    // old layout has to go too, since a widget that has one doesn't accept another.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    m_tiles.clear();
    // Forces layoutTiles() to place the new tiles even though the width is the same as before the
    // rebuild.
    m_laidWidth = -1;

    m_codes.clear();
    int total = 0;
    for (const auto& [code, count] : m_counts) {
        m_codes << code;
        total += count;
    }
    sortGalleryCountries(m_codes, [this](const QString& code) { return name(code); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QLabel(texts.galleryPhotosByCountry(), this);
    heading->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    column->addWidget(heading);

    // A style sheet takes the texts out of the theme's palette: their colour is named too.
    const QString selectedStyle
        = QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:12px;color:%3;}")
              .arg(theme.colors.primaryContainer.name(), theme.colors.outlineVariant.name(),
                  theme.colors.onPrimaryContainer.name());
    const QString plainStyle
        = QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:12px;color:%3;}")
              .arg(theme.colors.surface.name(), theme.colors.outlineVariant.name(),
                  theme.colors.onSurface.name());
    const auto countText = [&](int count) { return texts.galleryPhotosCount(count); };

    auto* all = new QPushButton(this);
    all->setObjectName(QStringLiteral("gallery-country-all"));
    // No selection means all countries. A selection holding the empty code is a real choice, the
    // unidentified country, and leaves this button plain.
    all->setStyleSheet(m_selected ? plainStyle : selectedStyle);
    all->setEnabled(m_enabled);
    all->setAccessibleName(texts.galleryAllCountries());
    auto* allLine = new QHBoxLayout(all);
    allLine->setContentsMargins(12, 10, 12, 10);
    auto* globe = new QLabel(all);
    globe->setPixmap(
        materialIconPixmap(MaterialIcons::publicGlobe, theme.colors.onSurface, 22, devicePixelRatioF()));
    allLine->addWidget(globe);
    allLine->addWidget(new QLabel(texts.galleryAllCountries(), all), 1);
    auto* allCount = new QLabel(countText(total), all);
    allCount->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    allLine->addWidget(allCount);
    // The labels lie on top of the button, so they let the mouse through and the whole surface
    // acts as one button. This has to come after the last child is created, because it reaches
    // only those that exist by now.
    for (QWidget* child : all->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    all->setMinimumHeight(44);
    connect(all, &QPushButton::clicked, this, [this] {
        if (m_onSelected)
            m_onSelected(std::nullopt);
    });
    column->addWidget(all);

    m_gridBox = new QWidget(this);
    m_gridBox->setObjectName(QStringLiteral("gallery-country-grid"));
    column->addWidget(m_gridBox);
    for (const QString& code : m_codes) {
        // m_codes is sorted by name while m_counts keeps the caller's order, so the count is found
        // by code and not by position.
        int count = 0;
        for (const auto& [key, value] : m_counts)
            if (key == code)
                count = value;
        auto* tile = new QPushButton(m_gridBox);
        tile->setObjectName(QStringLiteral("gallery-country-jump-") + code);
        tile->setToolTip(name(code));
        tile->setAccessibleName(name(code));
        tile->setStyleSheet(m_selected == code ? selectedStyle : plainStyle);
        tile->setEnabled(m_enabled);
        auto* line = new QHBoxLayout(tile);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(8);
        auto* flag = new CountryFlag(code, tile);
        flag->setObjectName(QStringLiteral("gallery-country-flag-") + code);
        flag->setFixedSize(28, 21);
        line->addWidget(flag, 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout();
        text->setSpacing(6);
        auto* label = new ClampedText(name(code), tile);
        label->setObjectName(QStringLiteral("gallery-country-name-") + code);
        label->setMaxLines(3);
        label->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
        text->addWidget(label);
        auto* number = new QLabel(countText(count), tile);
        number->setObjectName(QStringLiteral("gallery-country-count-") + code);
        number->setFont(theme.text.bodySmall.font(theme.fontFamilies));
        text->addWidget(number);
        line->addLayout(text, 1);
        for (QWidget* child : tile->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(tile, &QPushButton::clicked, this, [this, code] {
            if (m_onSelected)
                m_onSelected(code);
        });
        m_tiles << tile;
    }
    // After a rebuild at an unchanged width no resize event follows, so the tiles are placed here.
    layoutTiles();
}

void GalleryCountryNavigation::layoutTiles()
{
    if (!m_gridBox)
        return;
    // The grid spans the navigation's width: the layout has no margins.
    const int width = std::max(1, this->width());
    // Setting the grid box's height below can resize this widget again. The width is then the
    // same, and returning here avoids measuring the texts once more.
    if (width == m_laidWidth)
        return;
    m_laidWidth = width;
    m_grid = galleryNavigationGrid(width);
    const ThemeData& theme = Theme::of(this);
    const AppLocalizations& texts = textsOf(this);
    // Mirrors the tile built in build(): 24 for the side margins, 28 for the flag and 8 for the
    // spacing. A tile 191 wide leaves 131 for text. A change to those sizes must be made here too.
    const int textWidth = std::max(1, int(m_grid.tileWidth) - 24 - 28 - 8);
    const QFontMetrics nameMetrics(theme.text.bodyMedium.font(theme.fontFamilies));
    const QFontMetrics countMetrics(theme.text.bodySmall.font(theme.fontFamilies));
    int nameHeight = 0;
    int countHeight = 0;
    for (const auto& [code, count] : m_counts) {
        const QRect laid
            = nameMetrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, name(code));
        // The cap of three lines matches setMaxLines(3) on the name label, so a very long name
        // doesn't stretch the tiles beyond what is shown.
        nameHeight = std::max(nameHeight, std::min(laid.height(), 3 * nameMetrics.lineSpacing()));
        const QString number = texts.galleryPhotosCount(count);
        countHeight = std::max(countHeight,
            countMetrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, number).height());
    }
    m_tileHeight = int(std::ceil(galleryNavigationTileHeight(nameHeight, countHeight)));
    // The tiles sit in no layout, so Qt doesn't mirror them. For right-to-left the x position is
    // flipped: at a width of 600 with tiles 191 wide, the first column starts at 409.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / m_grid.columns;
        const int column = i % m_grid.columns;
        int x = int(column * (m_grid.tileWidth + 12));
        if (rtl)
            x = width - x - int(m_grid.tileWidth);
        m_tiles[i]->setGeometry(x, row * (m_tileHeight + 12), int(m_grid.tileWidth), m_tileHeight);
    }
    // Rounds up so a part-filled row counts: 5 tiles in 3 columns make 2 rows. With tiles 88 high
    // the box is 2 * 88 + 12 = 188, as gaps lie only between rows.
    const int rows = (int(m_tiles.size()) + m_grid.columns - 1) / m_grid.columns;
    m_gridBox->setFixedHeight(rows == 0 ? 0 : rows * m_tileHeight + (rows - 1) * 12);
}

void GalleryCountryNavigation::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

// Read from the chips' own visibility, so there is no separate flag to keep in step with the
// header's tap.
bool GalleryResultFilters::expanded() const
{
    return m_chips->isVisibleTo(this);
}

} // namespace orvanta
