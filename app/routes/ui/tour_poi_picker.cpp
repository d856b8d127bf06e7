/*
 * Lets the user choose one real place near a given point, from their saved places and the results
 * of an asynchronous search. The constructor builds the fixed widgets, starts load() and fills the
 * list; load() leaves its outcome in m_state, m_results and m_failed, and rebuild() redraws the
 * list from them. Rows know only their position, so choose() computes entries() again to find the
 * tapped one, and a change to the search state or results has to be followed by rebuild().
 * confirm() hands over the chosen place and then closes the route.
 */
#include "routes/ui/tour_poi_picker.h"

#include "app_localizations.h"
#include "models/tour.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/tap_surface.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kPoiAddLocationIcon = 0xe567; // add_location

// A saved place's distance from the tapped point; infinite when either point is unusable.
double poiDistance(const SavedPlace& place, PlacePoint point)
{
    if (!place.point.isValid() || !point.isValid())
        return INFINITY;
    const double meters = tourPlaceSeparation(place.point, point);
    // NaN compares false with everything and would break the ordering that the sort in
    // tourPoiEntries() relies on, so it becomes INFINITY and sorts last.
    return std::isfinite(meters) ? meters : INFINITY;
}

// One row of the picker; the chosen one is drawn on the secondary container colour.
class TourPoiRow : public TapSurface {
public:
    TourPoiRow(const TourPoiEntry& entry, bool savedMark, bool chosen, QWidget* parent)
        : TapSurface(parent, 12)
        , m_chosen(chosen)
    {
        const ThemeData& theme = Theme::of(this);
        const AppLocalizations& texts = textsOf(parent);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = new QLabel(entry.place.name, this);
        name->setObjectName(QStringLiteral("tour-poi-name"));
        name->setWordWrap(true);
        name->setFont(theme.text.titleSmall.font(theme.fontFamilies));
        column->addWidget(name);
        if (savedMark) {
            auto* saved = new QLabel(texts.savedInOrvanta(), this);
            saved->setObjectName(QStringLiteral("tour-poi-saved"));
            saved->setFont(theme.text.labelMedium.font(theme.fontFamilies));
            // The brand colour reads too faintly on a row that holds the keyboard (4.1:1): the muted
            // text colour keeps 4.5:1 there.
            QPalette palette = saved->palette();
            palette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
            saved->setPalette(palette);
            column->addWidget(saved);
        }
        column->addWidget(new PlaceLocationText(entry.place, 2, std::nullopt, this));
        row->addLayout(column, 1);
        auto* mark = new ThemedGlyphLabel(chosen ? MaterialIcons::checkCircle : MaterialIcons::radioUnchecked,
            chosen ? &ColorScheme::primary : &ColorScheme::onSurfaceVariant, 24, this);
        mark->setObjectName(QStringLiteral("tour-poi-mark"));
        row->addWidget(mark, 0, Qt::AlignVCenter);
        setAccessibleName(entry.place.name);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (m_chosen) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 12, 12);
            painter.fillPath(shape, Theme::of(this).colors.secondaryContainer);
        }
        // The base class paints after the fill, which would otherwise cover what it draws.
        TapSurface::paintEvent(event);
    }

private:
    bool m_chosen;
};

} // namespace

// Puts saved places first, nearest first, then the results not yet listed. The last two fields of
// an entry tell its source: -1 and the index in `savedPlaces`, or the search number and the index
// in `results`. The second result of search 3 becomes { place, false, 3, 1 }.
QList<TourPoiEntry> tourPoiEntries(
    const QList<SavedPlace>& savedPlaces, const QList<SavedPlace>& results, PlacePoint point, int search)
{
    struct Near {
        int index;
        double distance;
    };
    QList<Near> near;
    for (int i = 0; i < savedPlaces.size(); ++i) {
        const SavedPlace& saved = savedPlaces[i];
        const double distance = poiDistance(saved, point);
        const bool named = std::any_of(results.begin(), results.end(),
            [&saved](const SavedPlace& result) { return sameTourPlace(saved, result); });
        // A saved place that a result names is kept at any distance, even INFINITY when it has no
        // valid point; the others must lie within kTourPoiNearMeters.
        if (named || distance <= kTourPoiNearMeters)
            near.append({ i, distance });
    }
    // Places at equal distance, several INFINITY ones included, keep their order from
    // `savedPlaces`.
    std::stable_sort(
        near.begin(), near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });

    QList<TourPoiEntry> entries;
    for (const Near& n : near)
        entries.append(TourPoiEntry { savedPlaces[n.index], true, -1, n.index });
    for (int r = 0; r < results.size(); ++r) {
        TourPoiEntry entry { results[r], false, search, r };
        // The first matching saved place stands in for the result. With saved A (too far away) and
        // B, and results B' (the same place as B) and C, the pass above lists B, B' turns into B
        // here and is dropped as already listed, and C is appended: B, C.
        for (int i = 0; i < savedPlaces.size(); ++i) {
            if (sameTourPlace(savedPlaces[i], results[r])) {
                entry = TourPoiEntry { savedPlaces[i], true, -1, i };
                break;
            }
        }
        // Checked against the growing list, so two results for the same place give one row and the
        // earlier one wins.
        const bool listed = std::any_of(entries.begin(), entries.end(),
            [&entry](const TourPoiEntry& known) { return sameTourPlace(known.place, entry.place); });
        if (!listed)
            entries.append(entry);
    }
    return entries;
}

TourPoiPicker::TourPoiPicker(
    TourPoiSearch search, QList<SavedPlace> savedPlaces, PlacePoint point, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_search(std::move(search))
    , m_savedPlaces(std::move(savedPlaces))
    , m_point(point)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("tour-poi-picker"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const ThemeData& theme = Theme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel(texts.chooseRealTourPlace(), this);
    title->setObjectName(QStringLiteral("tour-poi-title"));
    title->setWordWrap(true);
    title->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    column->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tour-poi-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new QWidget(scroll);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(4);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);

    m_confirm = new AppButton(ButtonVariant::filled, kPoiAddLocationIcon, texts.useTourStop(), this);
    m_confirm->setObjectName(QStringLiteral("confirm-tour-poi"));
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
    column->addWidget(m_confirm, 0, Qt::AlignRight);

    // The widgets must exist by now: a QCoro task runs at once up to its first suspension, so a
    // search that throws straight away reaches rebuild() inside this call. If it suspends instead,
    // the rebuild() below already sees the running state.
    runDetached(load(), QStringLiteral("tour point search"));
    rebuild();
}

TourPoiPicker::~TourPoiPicker() = default;

QList<TourPoiEntry> TourPoiPicker::entries() const
{
    // Until the search succeeds the list holds just the nearby saved places, which can already be
    // chosen while it runs.
    return tourPoiEntries(m_savedPlaces, m_state == SearchState::succeeded ? m_results : QList<SavedPlace>(),
        m_point, m_searchNumber);
}

bool TourPoiPicker::failureShown() const
{
    return m_failed;
}

std::optional<SavedPlace> TourPoiPicker::chosen() const
{
    if (!m_chosen)
        return std::nullopt;
    return m_chosen->place;
}

void TourPoiPicker::choose(int row)
{
    const QList<TourPoiEntry> rows = entries();
    if (row < 0 || row >= rows.size())
        return;
    // Keeps a copy of the entry and not its row number, since rows can shift when results arrive.
    m_chosen = rows[row];
    rebuild();
}

void TourPoiPicker::retry()
{
    runDetached(load(), QStringLiteral("tour point search"));
    rebuild();
}

void TourPoiPicker::confirm()
{
    if (!m_chosen)
        return;
    const SavedPlace place = m_chosen->place;
    if (m_onConfirmed)
        m_onConfirmed(place);
    closeRoute(this);
}

QCoro::Task<void> TourPoiPicker::load()
{
    // A later load() raises m_searchNumber, which makes earlier ones stale: if search 1 is still
    // waiting when a retry starts search 2, it resumes, finds 1 != 2 and leaves the state alone.
    const int number = ++m_searchNumber;
    m_state = SearchState::running;
    m_results.clear();
    const AliveToken alive = m_alive.token();
    Clock& clock = m_clock ? *m_clock : Clock::system();
    try {
        // A search that throws before it can be awaited is a failed search like any other.
        QCoro::Task<QList<SavedPlace>> running = m_search();
        QList<SavedPlace> found = co_await withTimeout(std::move(running), kTourPoiSearchLimitMs, {}, clock);
        // `alive` is tested first because the picker may be gone after the wait, and
        // m_searchNumber with it.
        if (!alive || number != m_searchNumber)
            co_return;
        m_results = std::move(found);
        m_state = SearchState::succeeded;
        m_failed = false;
    } catch (const std::exception&) {
        if (!alive || number != m_searchNumber)
            co_return;
        m_state = SearchState::failed;
        m_failed = true;
    }
    rebuild();
}

void TourPoiPicker::rebuild()
{
    const AppLocalizations& texts = textsOf(this);
    while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // This can run inside the tapped or clicked signal of one of these very widgets, so
            // deletion waits for the event loop and hiding removes them from view meanwhile.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<TourPoiEntry> rows = entries();
    if (!rows.isEmpty()) {
        for (int i = 0; i < rows.size(); ++i) {
            const TourPoiEntry& entry = rows[i];
            // The id must be present and not empty: two missing ids compare equal, which would
            // mark a result without an id as saved beside any saved place without one.
            const bool savedMark = entry.place.id && !entry.place.id->isEmpty()
                && std::any_of(m_savedPlaces.begin(), m_savedPlaces.end(),
                    [&entry](const SavedPlace& saved) { return saved.id == entry.place.id; });
            auto* row = new TourPoiRow(entry, savedMark, m_chosen && m_chosen->sameEntry(entry), m_body);
            row->setObjectName(QStringLiteral("tour-poi-") + QString::number(i));
            connect(row, &TapSurface::tapped, this, [this, i] { choose(i); });
            m_bodyLayout->addWidget(row);
        }
        m_bodyLayout->addStretch(1);
    } else if (m_failed) {
        // Tested before the running state: m_failed stays set during a retry, so the message
        // remains until a search succeeds or rows appear.
        auto* message = new QLabel(texts.searchFailed(), m_body);
        message->setObjectName(QStringLiteral("tour-poi-failed"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        auto* retryButton = new AppButton(ButtonVariant::outlined, texts.retry(), m_body);
        retryButton->setObjectName(QStringLiteral("tour-poi-retry"));
        connect(retryButton, &QAbstractButton::clicked, this, [this] { retry(); });
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(message);
        m_bodyLayout->addWidget(retryButton, 0, Qt::AlignHCenter);
        m_bodyLayout->addStretch(1);
    } else if (m_state == SearchState::running) {
        auto* spinner = new CircularProgress(m_body);
        spinner->setObjectName(QStringLiteral("tour-poi-waiting"));
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(spinner, 0, Qt::AlignCenter);
        m_bodyLayout->addStretch(1);
    } else {
        auto* message = new QLabel(texts.noNearbyTourPlace(), m_body);
        message->setObjectName(QStringLiteral("tour-poi-nothing"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(message);
        m_bodyLayout->addStretch(1);
    }
    // The same condition that confirm() checks, refreshed here because choose() ends in rebuild().
    m_confirm->setEnabled(m_chosen.has_value());
}

} // namespace orvanta
