/*
 * Lets the user choose which years of a photo catalogue to analyse. The constructor copies the
 * counts per year, orders the years, picks the first selection, builds the widgets and then calls
 * refresh, and that order matters because each step uses the one before. The selection in
 * m_selected is the single source of truth: a click on a box changes it through toggle or
 * toggleAll, and refresh then writes it back to the boxes, counts, notice and analyse button. The
 * result leaves through the onAnalyse callback.
 */
#include "gallery/ui/gallery_year_picker.h"

#include "app_localizations.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kHistoryIcon = 0xe889;
constexpr char32_t kDocumentScannerIcon = 0xe5fa;
constexpr int kPadding = 20;

// Gives object names such as "gallery-year-2021"; photos without a known year get
// "gallery-year-null".
QString yearKey(const GalleryCatalog::Year& year)
{
    return QStringLiteral("gallery-year-") + (year ? QString::number(*year) : QStringLiteral("null"));
}

// A year's row: a click anywhere on it toggles its check box, not only on the box's few pixels.
class CheckRow : public QWidget {
public:
    using QWidget::QWidget;
    // Set by the code that builds the row; while it is null, clicks do nothing.
    QCheckBox* box = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still lie inside the row, so dragging off it before letting go cancels
        // the click.
        if (box && box->isEnabled() && event->button() == Qt::LeftButton
            && rect().contains(event->position().toPoint()))
            box->click();
        QWidget::mouseReleaseEvent(event);
    }
    // Accepting the press is what makes Qt deliver the matching release to this row; a plain
    // widget ignores it and the release would go to a parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

GalleryYearPicker::GalleryYearPicker(std::shared_ptr<GalleryCatalog> catalog,
    std::optional<Years> initialYears, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_catalog(std::move(catalog))
    , m_actions(std::move(actions))
{
    // Without a catalogue the counts stay empty, so the page shows no year rows, a total of 0 and
    // a disabled analyse button.
    if (m_catalog) {
        for (const auto& entry : m_catalog->years())
            m_counts[entry.first] = entry.second;
    }
    m_years = orderedYears(m_counts);
    m_selected = initialSelection(m_years, initialYears);
    build();
    refresh();
}

QList<GalleryYearPicker::Year> GalleryYearPicker::orderedYears(const std::map<Year, int>& counts)
{
    QList<Year> years;
    // The map is sorted by year and an empty optional sorts before every number, so walking it
    // backwards gives the newest year first. The unknown year is skipped here and added last:
    // unknown, 2019 and 2021 become 2021, 2019, unknown.
    for (auto it = counts.rbegin(); it != counts.rend(); ++it) {
        if (it->first)
            years << it->first;
    }
    if (counts.count(std::nullopt))
        years << std::nullopt;
    return years;
}

GalleryYearPicker::Years GalleryYearPicker::initialSelection(
    const QList<Year>& years, const std::optional<Years>& initialYears)
{
    Years selected;
    // A given selection is respected even if nothing of it is left after years missing from the
    // catalogue are dropped, so the result can be empty. The default below applies only when none
    // was given.
    if (initialYears) {
        for (const Year& year : *initialYears) {
            if (years.contains(year))
                selected.insert(year);
        }
        return selected;
    }
    // The first entry is the newest known year, or the unknown one when there is no other.
    if (!years.isEmpty())
        selected.insert(years.constFirst());
    return selected;
}

QString GalleryYearPicker::formatCount(int count, const QLocale& locale)
{
    // QLocale groups whole numbers by default, with the locale's own separator and group sizes.
    QLocale grouped = locale;
    // Clears just the flag that suppresses group separators and keeps the other options, so 12345
    // reads "12,345" in an English locale.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(count);
}

int GalleryYearPicker::selectedCount() const
{
    // Counts photos, not years: selected years with 8 and 5 photos give 13.
    int sum = 0;
    for (const Year& year : m_selected) {
        const auto it = m_counts.find(year);
        if (it != m_counts.end())
            sum += it->second;
    }
    return sum;
}

Qt::CheckState GalleryYearPicker::allYearsState() const
{
    // Comparing sizes is enough because the selection holds only years from m_years, which
    // initialSelection, toggle and toggleAll maintain. The test for an empty list keeps a
    // catalogue without years from reading as all selected.
    if (!m_years.isEmpty() && int(m_selected.size()) == m_years.size())
        return Qt::Checked;
    return m_selected.empty() ? Qt::Unchecked : Qt::PartiallyChecked;
}

void GalleryYearPicker::toggle(const Year& year)
{
    // Removal comes first, so a selected year is dropped and an unselected one is added if it is
    // among the listed years.
    if (m_selected.count(year))
        m_selected.erase(year);
    else if (m_years.contains(year))
        m_selected.insert(year);
    refresh();
}

void GalleryYearPicker::toggleAll()
{
    // A partial selection becomes a full one; only a full selection is cleared.
    if (allYearsState() == Qt::Checked)
        m_selected.clear();
    else
        m_selected = Years(m_years.begin(), m_years.end());
    refresh();
}

QString GalleryYearPicker::yearTitle(const Year& year) const
{
    // A year is written without the locale's grouping, so it reads 2021 and not "2,021".
    return year ? QString::number(*year) : textsOf(this).galleryUnknownYear();
}

// Stays long: a straight list of the years view's widgets, top to bottom.
void GalleryYearPicker::build()
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new AppBar(texts.fromPhoto(), this);
    auto* back = new IconButton(MaterialIcons::arrowBack, QStringLiteral("Back"), bar);
    back->setObjectName(QStringLiteral("gallery-years-back"));
    connect(back, &IconButton::clicked, this, [this] {
        if (m_actions.onBack)
            m_actions.onBack();
    });
    bar->setLeading(back);
    auto* history = new IconButton(kHistoryIcon, texts.galleryHistory(), bar);
    history->setObjectName(QStringLiteral("gallery-history"));
    connect(history, &IconButton::clicked, this, [this] {
        if (m_actions.onHistory)
            m_actions.onHistory();
    });
    bar->addAction(history);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), bar);
    close->setObjectName(QStringLiteral("gallery-close"));
    connect(close, &IconButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
    bar->addAction(close);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(8);
    m_heading = new QLabel(texts.galleryChooseYears(), body);
    m_heading->setWordWrap(true);
    m_heading->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    column->addWidget(m_heading);
    m_total = new QLabel(body);
    m_total->setObjectName(QStringLiteral("gallery-years-total"));
    column->addWidget(m_total);

    // Wraps a box and an optional subtitle in a clickable row. Both are made without a parent by
    // the code below and get the row as their parent here.
    const auto row = [body, column](QCheckBox* box, QLabel* subtitle) {
        auto* line = new CheckRow(body);
        line->box = box;
        line->setCursor(Qt::PointingHandCursor);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(16, 8, 16, 8);
        lineLayout->setSpacing(12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        box->setParent(line);
        texts->addWidget(box);
        if (subtitle) {
            subtitle->setParent(line);
            texts->addWidget(subtitle);
        }
        lineLayout->addLayout(texts, 1);
        column->addWidget(new BorderedListEntry(line, 8, std::nullopt, body));
    };

    m_all = new QCheckBox(texts.allYears());
    m_all->setObjectName(QStringLiteral("gallery-all-years"));
    m_all->setTristate(true);
    // A click moves a tristate box on to its next state by itself, which can differ from the
    // selection; toggleAll ends in refresh, which sets the state that fits.
    connect(m_all, &QCheckBox::clicked, this, [this] { toggleAll(); });
    row(m_all, nullptr);
    for (const Year& year : m_years) {
        auto* box = new QCheckBox(yearTitle(year));
        box->setObjectName(yearKey(year));
        // The handler keeps its own copy of the year, so it does not depend on the list being
        // walked.
        const Year chosen = year;
        connect(box, &QCheckBox::clicked, this, [this, chosen] { toggle(chosen); });
        auto* count = new QLabel();
        count->setObjectName(yearKey(year) + QStringLiteral("-count"));
        // The two lists grow together, because refresh uses one index for a year's box and its
        // count label.
        m_rows.append({ year, box });
        m_rowCounts << count;
        row(box, count);
    }
    m_notice = new QLabel(texts.galleryAllYearsNotice(), body);
    m_notice->setObjectName(QStringLiteral("gallery-all-years-notice"));
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    m_bar = new QWidget(this);
    auto* bottom = new QVBoxLayout(m_bar);
    bottom->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    bottom->setSpacing(16);
    m_analyse = new AppButton(ButtonVariant::outlined, kDocumentScannerIcon, QString(), m_bar);
    m_analyse->setObjectName(QStringLiteral("gallery-analyse-years"));
    connect(m_analyse, &AppButton::clicked, this, [this] {
        // The count is tested again at the click, so an empty selection is not passed on even if
        // the button's enabled state were out of step.
        if (m_actions.onAnalyse && selectedCount() != 0)
            m_actions.onAnalyse(m_selected);
    });
    bottom->addWidget(m_analyse);
    // The button exists only if the callback was given at construction, which is why changeEvent
    // tests m_previous before setting its text.
    if (m_actions.onPreviousResults) {
        m_previous
            = new AppButton(ButtonVariant::outlined, kHistoryIcon, texts.galleryPreviousResults(), m_bar);
        m_previous->setObjectName(QStringLiteral("gallery-previous-results"));
        connect(m_previous, &AppButton::clicked, this, [this] {
            if (m_actions.onPreviousResults)
                m_actions.onPreviousResults();
        });
        bottom->addWidget(m_previous);
    }
    layout->addWidget(m_bar);
}

void GalleryYearPicker::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    const QLocale locale = displayLocale(texts);
    // The total is the size of the catalogue's photo list and does not depend on the selection.
    m_total->setText(
        texts.galleryPhotoCount(formatCount(int(m_catalog ? m_catalog->photos.size() : 0), locale)));
    m_all->setCheckState(allYearsState());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const Year& year = m_rows[i].first;
        // Setting a box from code does not send clicked, so this does not call toggle and start
        // another refresh.
        m_rows[i].second->setChecked(m_selected.count(year) > 0);
        const auto count = m_counts.find(year);
        m_rowCounts[i]->setText(
            texts.galleryPhotoCount(formatCount(count == m_counts.end() ? 0 : count->second, locale)));
    }
    // The notice belongs to the full selection alone and disappears as soon as one year is taken
    // out.
    m_notice->setVisible(allYearsState() == Qt::Checked);
    const int count = selectedCount();
    m_analyse->setText(texts.galleryAnalyseSelected(formatCount(count, locale)));
    m_analyse->setEnabled(count != 0);
}

void GalleryYearPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // m_analyse is created after the heading, the boxes and the notice, so testing it skips a
    // language change that arrives before build has made the widgets used here.
    if (event->type() == QEvent::LanguageChange && m_analyse) {
        const AppLocalizations& texts = textsOf(this);
        m_heading->setText(texts.galleryChooseYears());
        m_all->setText(texts.allYears());
        m_notice->setText(texts.galleryAllYearsNotice());
        for (const auto& [year, box] : m_rows)
            box->setText(yearTitle(year));
        if (m_previous)
            m_previous->setText(texts.galleryPreviousResults());
        // The texts with numbers in them, the total, the counts and the analyse button, are
        // written by refresh in the new language and locale.
        refresh();
    }
}

} // namespace orvanta
