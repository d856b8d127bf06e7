/*
 * Lists the photos that need a decision and lets the user mark, for each, one candidate or
 * "Unassigned". At rest a row is painted by the delegate from an Entry snapshot held in the model;
 * the live row gets real widgets built by entry() through bindEntry(). Both forms draw on the same
 * state: m_choices for the rows, m_selected for the decisions and m_thumbs for the pictures, the
 * last two keyed by digest. A click or a finished read changes that state first and then calls
 * refresh(), which rebuilds the snapshots of that digest. openGalleryPhotoAssignment() pushes the
 * page and waits for its answer.
 */
#include "gallery/ui/gallery_photo_assignment_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "services/photo_optimizer.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/image_loader.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/card_surface.h"

#include <QAbstractListModel>
#include <QButtonGroup>
#include <QCoroFuture>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSet>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace orvanta {

// One photo's entry as painted: its heading, the picture or its place while it is read, and the
// options (unassigned first) with the location lines under each candidate.
struct GalleryPhotoAssignmentPage::Entry {
    struct Option {
        QString text;
        // Empty for "Unassigned" and for a candidate without a place; the delegate then adds
        // neither lines nor spacing for it.
        QStringList location; // city line, then the address
    };
    QString digest;
    QString heading;
    PhotoState state = PhotoState::reading;
    QImage image;
    QList<Option> options;
    // Candidate i of the photo is option i + 1, because "Unassigned" takes position 0.
    int marked = 0; // the option chosen: 0 for "Unassigned"

    // Reads from top to bottom as painted: the heading, then each option followed by its location
    // lines. The heading has to stay first, because the model drops the first text to build the
    // accessible description.
    QStringList paintedTexts() const
    {
        QStringList texts { heading };
        for (const Option& option : options) {
            texts << option.text;
            texts << option.location;
        }
        return texts;
    }
};

namespace {

// The spacing of an entry's widgets, which the painted entry keeps.
constexpr int kEntryPaddingH = 12, kEntryPaddingV = 10, kEntrySpacing = 8, kEntryGap = 8, kEntryRadius = 14;
constexpr int kPictureHeight = 180, kLocationIndent = 28;
constexpr int kOptionCityPixels = 13, kOptionAddressPixels = 12;

class AssignmentEntriesModel : public QAbstractListModel {
public:
    enum Role { IdRole = Qt::UserRole + 1, RowNameRole, PaintedTextsRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces all rows through a model reset. The constructor calls it once; later changes go
    // through setEntry(), which leaves the number of rows alone.
    void setEntries(QList<GalleryPhotoAssignmentPage::Entry> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    // `row` must already exist, since the list is indexed without a check. dataChanged names this
    // one row, so an attached view has no reason to touch the others.
    void setEntry(int row, GalleryPhotoAssignmentPage::Entry entry)
    {
        m_entries[row] = std::move(entry);
        emit dataChanged(index(row), index(row));
    }
    // The reference holds only until the next setEntries() or setEntry(), so use it at once and
    // don't keep it.
    const GalleryPhotoAssignmentPage::Entry& entryAt(int row) const { return m_entries[row]; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(m_entries.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        const GalleryPhotoAssignmentPage::Entry& entry = m_entries[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return entry.heading;
        case Qt::AccessibleDescriptionRole:
            // The heading is already the accessible text, so mid(1) leaves it out here and it
            // isn't read twice.
            return entry.paintedTexts().mid(1).join(QStringLiteral(", "));
        case IdRole:
            return entry.digest;
        case RowNameRole:
            // The same name that entry() gives its widget, so a row is found under one name
            // whether it is painted or live.
            return QStringLiteral("gallery-photo-entry-") + entry.digest;
        case PaintedTextsRole:
            return entry.paintedTexts();
        default:
            return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override
    {
        // Starts from the base names so that the standard roles keep theirs beside the three added
        // here.
        QHash<int, QByteArray> names = QAbstractListModel::roleNames();
        names.insert(IdRole, "id");
        names.insert(RowNameRole, "rowName");
        names.insert(PaintedTextsRole, "paintedTexts");
        return names;
    }

private:
    QList<GalleryPhotoAssignmentPage::Entry> m_entries;
};

// The theme gives the family and style, but the size is then set in pixels and overrides the
// theme's own.
QFont optionLineFont(const ThemeData& theme, bool address)
{
    QFont font = (address ? theme.text.bodySmall : theme.text.bodyMedium).font(theme.fontFamilies);
    font.setPixelSize(address ? kOptionAddressPixels : kOptionCityPixels);
    return font;
}

// Paints an entry as its widgets show it at rest; the entry under the pointer gets those widgets.
// One pass over an entry: it measures, and paints too when `painter` is given.
struct EntryPass {
    // Null while measuring. Every drawing step checks it, and the heights are worked out the same
    // way in both cases, so a painted row fits the size it was given.
    QPainter* painter = nullptr;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    // The full row, about which rectangles are mirrored in a right-to-left layout.
    QRect row;

    // `line` wrapped into the width of `rect` from its top, mirrored in a right-to-left row; its height.
    int text(const QRect& rect, const QFont& font, const QColor& colour, const QString& line) const
    {
        // The box is 1 << 20 high so that only the width decides the wrapping. The width is kept
        // at 1 or more, because a very narrow row can leave nothing after padding and indent.
        const int height
            = QFontMetrics(font)
                  .boundingRect(QRect(0, 0, std::max(1, rect.width()), 1 << 20), Qt::TextWordWrap, line)
                  .height();
        if (painter) {
            painter->setFont(font);
            painter->setPen(colour);
            // The rectangle is already the visual one: an absolute side keeps the painter, which reads in
            // the row's direction, from mirroring it once more.
            painter->drawText(
                QStyle::visualRect(direction, row, QRect(rect.topLeft(), QSize(rect.width(), height))),
                int(QStyle::visualAlignment(direction, Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap),
                line);
        }
        return height;
    }
};

class AssignmentEntryDelegate : public QStyledItemDelegate {
public:
    AssignmentEntryDelegate(QAbstractItemView* view, QMargins insets)
        : QStyledItemDelegate(view)
        , m_view(view)
        , m_insets(insets)
    { }

    // Runs the same layout as paint() with no painter. The width comes from the viewport and the
    // row's height of 1 doesn't matter: layout() moves down from the top and never uses the row's
    // height for its result.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cast needs the view to hold this model directly; a proxy model in between would make
        // it invalid.
        const auto* model = static_cast<const AssignmentEntriesModel*>(index.model());
        return { option.rect.width(),
            layout(model->entryAt(index.row()), QRect(0, 0, m_view->viewport()->width(), 1),
                Theme::of(m_view), nullptr, option) };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const AssignmentEntriesModel*>(index.model());
        // The view uses one painter for many rows, so the hint, direction, pens and fonts set here
        // are put back afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setLayoutDirection(option.direction);
        layout(model->entryAt(index.row()), option.rect, Theme::of(m_view), painter, option);
        painter->restore();
    }

private:
    // Lays the entry out from the top of `row`, painting it when `painter` is given; its height.
    int layout(const GalleryPhotoAssignmentPage::Entry& entry, const QRect& row, const ThemeData& theme,
        QPainter* painter, const QStyleOptionViewItem& option) const
    {
        const EntryPass pass { painter, option.direction, row };
        // The last kEntryGap pixels of the row stay blank as the space before the next card. The
        // returned height includes them, so card and row agree when painting.
        const QRect card(row.left() + m_insets.left(), row.top(),
            row.width() - m_insets.left() - m_insets.right(), row.height() - kEntryGap);
        // The extra 1 is the outline's width. The bottom isn't padded here because only the left,
        // top and width of `inner` are used.
        const QRect inner = card.adjusted(1 + kEntryPaddingH, 1 + kEntryPaddingV, -1 - kEntryPaddingH, 0);
        if (painter) {
            painter->setBrush(cardSurfaceOf(m_view));
            painter->setPen(QPen(theme.colors.outline, 1));
            // A pen one pixel wide is centred on its path, so moving the path in by half a pixel
            // puts the line on whole pixels inside the card. The focus ring is 2 wide and moves in
            // by 1 for the same reason.
            painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kEntryRadius, kEntryRadius);
        }
        int y = inner.top();
        y += pass.text(QRect(inner.left(), y, inner.width(), 0),
            theme.text.titleSmall.font(theme.fontFamilies), theme.colors.onSurface, entry.heading);
        // Reading and shown both take 8 + 180 = 188 pixels, so a picture that arrives doesn't move
        // the rows below. Only a collapsed photo makes its entry shorter.
        if (entry.state != GalleryPhotoAssignmentPage::PhotoState::collapsed)
            y = placePicture(entry, pass, inner, y + kEntrySpacing, theme);
        for (int i = 0; i < entry.options.size(); ++i)
            y = placeOption(entry, i, pass, inner, y + kEntrySpacing, theme);
        y += kEntryPaddingV + 1;
        // Needs both the row's own focus state and the view's focus, so the ring goes away once
        // the keys are elsewhere, such as in an option of the live row.
        if (painter && option.state & QStyle::State_HasFocus && m_view->hasFocus()) {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(theme.colors.primary, 2));
            painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kEntryRadius, kEntryRadius);
        }
        // With a collapsed photo, a heading 20 high and one option 20 high: the text starts at 11,
        // the heading ends at 31, the option runs from 39 to 59, the padding and outline end at
        // 70, and the gap makes the row 78.
        return y - row.top() + kEntryGap;
    }

    // The photo, or the ring where it comes once read, in a band from `top`; the band's end.
    static int placePicture(const GalleryPhotoAssignmentPage::Entry& entry, const EntryPass& pass,
        const QRect& inner, int top, const ThemeData& theme)
    {
        QPainter* painter = pass.painter;
        const QRect area(inner.left(), top, inner.width(), kPictureHeight);
        if (painter && entry.state == GalleryPhotoAssignmentPage::PhotoState::shown
            && !entry.image.isNull()) {
            // Scales up as well as down: a 480 x 320 image in a 400 x 180 area becomes 270 x 180.
            const QSize size = entry.image.size().scaled(area.size(), Qt::KeepAspectRatio);
            // QRect::center() rounds down for an even width, which the + 1 makes good. In an area
            // from 0 to 399 the centre is 199, and 199 - 135 + 1 = 65 leaves 65 pixels on both
            // sides of a picture 270 wide.
            const QRect at(area.center().x() - size.width() / 2 + 1,
                area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
            painter->drawImage(at, entry.image);
        } else if (painter) {
            painter->setPen(QPen(theme.colors.primary, 3));
            painter->setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree. The arc starts at the top (90) and
            // runs three quarters round clockwise, which is the negative direction; it stands
            // still, as nothing here animates it.
            painter->drawArc(QRect(area.center() - QPoint(12, 12), QSize(24, 24)), 90 * 16, -270 * 16);
        }
        // QRect::bottom() is the last row of pixels inside the area, so one more gives the first
        // free one.
        return area.bottom() + 1;
    }

    // Option `i` from `top`: its radio button and text, then its location's lines; where it ends.
    int placeOption(const GalleryPhotoAssignmentPage::Entry& entry, int i, const EntryPass& pass,
        const QRect& inner, int top, const ThemeData& theme) const
    {
        // The indicator's size and its distance from the text are asked of the view's style, so
        // the painted button follows the style and not fixed numbers.
        const QStyle* style = m_view->style();
        const Qt::LayoutDirection direction = pass.direction;
        const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, m_view);
        const int gap = style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, m_view);
        const QFont optionFont = theme.baseFont();
        const GalleryPhotoAssignmentPage::Entry::Option& choice = entry.options[i];
        int y = top;
        // The taller of indicator and text sets the line, and the other is centred in it.
        const int lineHeight = std::max(indicator, QFontMetrics(optionFont).height());
        if (pass.painter) {
            QStyleOptionButton radio;
            radio.initFrom(m_view);
            radio.direction = direction;
            // drawPrimitive() is given a final rectangle, so the mirroring is done here;
            // pass.text() does its own for the words.
            radio.rect = QStyle::visualRect(direction, pass.row,
                QRect(inner.left(), y + (lineHeight - indicator) / 2, indicator, indicator));
            // Replaces the state initFrom() took from the view, so focus or hover on the list
            // doesn't show on each button.
            radio.state = QStyle::State_Enabled | (entry.marked == i ? QStyle::State_On : QStyle::State_Off);
            style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, pass.painter, nullptr);
        }
        const int textLeft = inner.left() + indicator + gap;
        pass.text(QRect(textLeft, y + (lineHeight - QFontMetrics(optionFont).height()) / 2,
                      inner.right() - textLeft, 0),
            optionFont, theme.colors.onSurface, choice.text);
        y += lineHeight;
        if (!choice.location.isEmpty()) {
            // Added only when there are lines, so an option without a location ends right at its
            // button.
            y += kEntrySpacing;
            const QRect lines(inner.left() + kLocationIndent, y, inner.width() - kLocationIndent, 0);
            for (int l = 0; l < choice.location.size(); ++l) {
                // Two pixels separate the location lines, with none before the first. That first
                // line takes the larger font and later ones the smaller.
                y += l > 0 ? 2 : 0;
                y += pass.text(QRect(lines.left(), y, lines.width(), 0), optionLineFont(theme, l > 0),
                    theme.colors.onSurfaceVariant, choice.location[l]);
            }
        }
        return y;
    }

    // Also the delegate's parent, so the view outlives it. It supplies the style, theme, focus and
    // viewport width.
    QAbstractItemView* m_view;
    QMargins m_insets;
};

} // namespace

// What is known of one photo's picture, shared by the choices with the same digest. The image
// stays null unless the state is `shown`.
struct GalleryPhotoAssignmentPage::Thumb {
    PhotoState state = PhotoState::reading;
    QImage image;
};

// m_selected starts as a copy of the plan's assignments, and the whole of it is the answer.
// Digests the page doesn't list therefore come back unchanged.
GalleryPhotoAssignmentPage::GalleryPhotoAssignmentPage(
    const GalleryPhotoAssignment& plan, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_choices(plan.shared())
    , m_selected(plan.assignments)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("gallery-photo-assignment-page"));
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(texts.galleryAssignPhotos(), this);
    auto* done = new IconButton(MaterialIcons::check, texts.confirm(), bar);
    done->setObjectName(QStringLiteral("gallery-photo-assignment-done"));
    connect(done, &IconButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        Route* own = Navigator::routeOf(this);
        // Answers by removing the page's own route with the decisions as its result. If the page
        // isn't on a route, the button does nothing.
        if (navigator && own)
            navigator->removeRoute(own, QVariant::fromValue(m_selected));
    });
    bar->addAction(done);
    column->addWidget(bar);

    auto* model = new AssignmentEntriesModel(this);
    // Kept under the Qt base type because the model class is local to this source file; refresh()
    // casts it back.
    m_model = model;
    LiveRowListView::LiveRow live;
    // An invalid index has row -1, which bindEntry() turns into an empty holder.
    live.bind = [this](QWidget* holder, const QModelIndex& index) { bindEntry(holder, index.row()); };
    m_list = new LiveRowListView(std::move(live), this);
    m_list->setObjectName(QStringLiteral("gallery-photo-assignment-list"));
    // Read before the delegate is made, as the delegate keeps its own copy. bindEntry() uses the
    // same margins, which keeps painted and live cards in line.
    m_insets = AppearanceScope::pageInsets(this);
    m_list->setItemDelegate(new AssignmentEntryDelegate(m_list, m_insets));
    m_list->setModel(model);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // Return on an entry puts the keys in its options, where the arrows choose.
    connect(m_list, &LiveRowListView::rowActivated, this, [this](const QModelIndex& index) {
        // The row's widgets have to exist before one can take focus, so the row is opened first.
        // Focus goes to the checked option, and entry() checks "Unassigned" when no candidate is
        // marked, so there is one to find.
        m_list->openRow(index);
        if (QWidget* row = m_list->rowWidget())
            for (QRadioButton* option : row->findChildren<QRadioButton*>())
                if (option->isChecked())
                    option->setFocus(Qt::TabFocusReason);
    });
    column->addWidget(m_list, 1);
    // The thumbs come before the entries, because entryOf() takes a digest without one for a
    // collapsed photo and would leave out the ring.
    for (const GalleryPhotoChoice& choice : m_choices)
        if (!m_thumbs.contains(choice.digest))
            m_thumbs.insert(choice.digest, std::make_shared<Thumb>());
    QList<Entry> entries;
    for (int i = 0; i < m_choices.size(); ++i)
        entries << entryOf(i);
    model->setEntries(std::move(entries));
    // Each photo is read once for the life of the page; its entries change as it arrives.
    QSet<QString> reading;
    for (const GalleryPhotoChoice& choice : m_choices) {
        if (reading.contains(choice.digest))
            continue;
        reading.insert(choice.digest);
        // Reads start last, when the thumbs and the model's rows are in place: a finished read
        // looks up its thumb and has refresh() write to those rows by number.
        runDetached(readThumb(choice.digest, choice.photo), QStringLiteral("gallery assignment photo"));
    }
}

// Answers a position among the candidates, counted from 0 without "Unassigned". With candidates A,
// B and C and B chosen it gives 1, which entryOf() turns into option 2.
std::optional<int> GalleryPhotoAssignmentPage::marked(const QString& digest) const
{
    // value() gives a null reference for an unknown digest, so a photo never decided and one set
    // to "Unassigned" read alike.
    const GalleryCandidateRef chosen = m_selected.value(digest);
    if (!chosen)
        return std::nullopt;
    for (const GalleryPhotoChoice& choice : m_choices) {
        if (choice.digest != digest)
            continue;
        const qsizetype at = choice.candidates.indexOf(chosen);
        // A candidate that is no longer among the holders counts as no choice.
        return at < 0 ? std::nullopt : std::optional<int>(int(at));
    }
    return std::nullopt;
}

GalleryPhotoAssignmentPage::PhotoState GalleryPhotoAssignmentPage::photoState(const QString& digest) const
{
    const std::shared_ptr<Thumb> thumb = m_thumbs.value(digest);
    // An unknown digest answers collapsed, the state that takes no room.
    return thumb ? thumb->state : PhotoState::collapsed;
}

// Both arguments are taken by value because the coroutine goes on after the constructor's loop has
// ended. A failure on the way ends as a null image and so as a collapsed photo, never as an error
// for the caller.
QCoro::Task<void> GalleryPhotoAssignmentPage::readThumb(QString digest, GalleryPhotoRef photo)
{
    const AliveToken alive = m_alive.token();
    QImage image;
    try {
        // The wait is bounded by kReadTimeoutMs, 45 seconds, measured on the given clock or on the
        // system's when none was passed.
        const PhotoDraft draft
            = co_await withTimeout(photo->read(), kReadTimeoutMs, {}, m_clock ? *m_clock : Clock::system());
        const QByteArray small = co_await PhotoOptimizer::thumbnail(draft.bytes);
        // Decoding runs on a pool thread so the interface stays responsive. The lambda holds only
        // its own copy of the bytes and nothing of the page, which may be gone before it ends.
        image = co_await QtConcurrent::run([small] {
            try {
                return decodeImage(small, 480);
            } catch (...) {
                return QImage();
            }
        });
    } catch (...) {
        image = QImage();
    }
    // The page may have been destroyed during a wait, so this test has to come before any member
    // is touched.
    if (!alive)
        co_return;
    const std::shared_ptr<Thumb> thumb = m_thumbs.value(digest);
    if (!thumb)
        co_return;
    // Image and state are both set before refresh(), since entryOf() copies the two together into
    // the snapshot.
    thumb->image = image;
    // An unreadable photo takes no room: its entry keeps its heading and choices.
    thumb->state = image.isNull() ? PhotoState::collapsed : PhotoState::shown;
    refresh(digest);
}

void GalleryPhotoAssignmentPage::choose(const QString& digest, const GalleryCandidateRef& candidate)
{
    // A null candidate is stored under the digest and not removed, so the answer holds an explicit
    // "unassigned" for a photo the user cleared.
    m_selected.insert(digest, candidate);
    refresh(digest);
}

void GalleryPhotoAssignmentPage::refresh(const QString& digest)
{
    auto* model = static_cast<AssignmentEntriesModel*>(m_model);
    // Goes on after a match, because several choices can carry the same digest and each has its
    // own row.
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices[i].digest == digest)
            model->setEntry(i, entryOf(i));
}

GalleryPhotoAssignmentPage::Entry GalleryPhotoAssignmentPage::entryOf(int index) const
{
    const AppLocalizations& texts = textsOf(this);
    const GalleryPhotoChoice& choice = m_choices[index];
    Entry entry;
    entry.digest = choice.digest;
    // The number is the row's position counted from 1, in the digits of the widget's locale.
    // entry() builds the same heading.
    entry.heading = texts.placePhotosTitle() + QLatin1Char(' ') + locale().toString(index + 1);
    if (const std::shared_ptr<Thumb> thumb = m_thumbs.value(choice.digest)) {
        entry.state = thumb->state;
        entry.image = thumb->image;
    } else {
        entry.state = PhotoState::collapsed;
    }
    // Goes in before the candidates; the + 1 on `marked` below depends on that order.
    entry.options << Entry::Option { texts.galleryPhotoUnassigned(), {} };
    for (const GalleryCandidateRef& candidate : choice.candidates) {
        Entry::Option option { candidate->displayName(), {} };
        if (candidate->place) {
            const PlaceLocationLines lines = placeLocationLines(*candidate->place, std::nullopt,
                countryLabels().loaded(), interfaceLanguageCode(this), texts);
            // Empty or absent lines are left out, so the delegate doesn't reserve height for a
            // blank one.
            if (!lines.cityLine.isEmpty())
                option.location << lines.cityLine;
            if (lines.addressLine)
                option.location << *lines.addressLine;
        }
        entry.options << option;
    }
    const std::optional<int> current = marked(choice.digest);
    entry.marked = current ? *current + 1 : 0;
    return entry;
}

// Fills the live row's holder with the widgets of entry `index`. The holder must already have a
// layout. An index outside the choices leaves it empty.
void GalleryPhotoAssignmentPage::bindEntry(QWidget* holder, int index)
{
    QLayout* layout = holder->layout();
    layout->setContentsMargins(m_insets.left(), 0, m_insets.right(), 0);
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so a button isn't destroyed while its own click
            // is still being handled. Until then the old widget is hidden, or it would show
            // through the new one.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item but not its widget, so the two are released
        // separately.
        delete item;
    }
    if (index >= 0 && index < m_choices.size())
        layout->addWidget(entry(index));
}

// Builds the working form of a row with the same order, spacing and texts the delegate paints; a
// change in one needs the same change in the other. bindEntry() puts the result into a layout,
// which gives it its parent.
QWidget* GalleryPhotoAssignmentPage::entry(int index)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const GalleryPhotoChoice& choice = m_choices[index];
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* heading
        = new QLabel(texts.placePhotosTitle() + QLatin1Char(' ') + locale().toString(index + 1), inner);
    heading->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    column->addWidget(heading);

    const std::shared_ptr<Thumb> thumb = m_thumbs.value(choice.digest);
    // A collapsed photo matches neither branch and adds no widget, as in the painted row.
    if (thumb && thumb->state == PhotoState::reading) {
        auto* area = new QWidget(inner);
        area->setFixedHeight(180);
        auto* centre = new QVBoxLayout(area);
        centre->addWidget(new CircularProgress(area, 28), 0, Qt::AlignCenter);
        column->addWidget(area);
    } else if (thumb && thumb->state == PhotoState::shown) {
        auto* picture = new QLabel(inner);
        picture->setObjectName(QStringLiteral("gallery-photo-image-") + choice.digest);
        picture->setFixedHeight(180);
        picture->setAlignment(Qt::AlignCenter);
        // Scaled to device pixels and then marked with the ratio, so it stays sharp. At a ratio of
        // 2, a 480 x 320 image is fitted into 960 x 360 as 540 x 360 and shows at 270 x 180.
        const qreal dpr = devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(
            thumb->image.scaled(QSize(480, 180) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        picture->setPixmap(pixmap);
        column->addWidget(picture);
    }

    auto* group = new QButtonGroup(inner);
    const std::optional<int> current = marked(choice.digest);
    // The handlers keep copies of the digest and the candidate, as they run long after this call
    // has returned.
    const QString digest = choice.digest;
    auto* none = new QRadioButton(texts.galleryPhotoUnassigned(), inner);
    none->setObjectName(QStringLiteral("gallery-photo-none-") + digest);
    none->setChecked(!current);
    group->addButton(none);
    // clicked comes from the user and not from setChecked(), so marking the current option while
    // building doesn't call choose().
    connect(none, &QRadioButton::clicked, this, [this, digest] { choose(digest, nullptr); });
    column->addWidget(none);
    for (int i = 0; i < choice.candidates.size(); ++i) {
        const GalleryCandidateRef candidate = choice.candidates[i];
        // A button takes "&" in its text for a shortcut mark, while the painted text shows it as
        // it is; so the name is passed through mnemonicSafe() here and not in entryOf().
        auto* option = new QRadioButton(mnemonicSafe(candidate->displayName()), inner);
        option->setObjectName(QStringLiteral("gallery-photo-%1-%2").arg(digest).arg(i));
        // An empty `current` equals no position, so every candidate stays unchecked and
        // "Unassigned" holds the mark.
        option->setChecked(current == i);
        group->addButton(option);
        connect(
            option, &QRadioButton::clicked, this, [this, digest, candidate] { choose(digest, candidate); });
        column->addWidget(option);
        if (candidate->place) {
            auto* location = new PlaceLocationText(*candidate->place, std::nullopt, 2, inner);
            location->setContentsMargins(28, 0, 0, 0);
            column->addWidget(location);
        }
    }
    auto* shown = new BorderedListEntry(inner, 8);
    shown->setObjectName(QStringLiteral("gallery-photo-entry-") + choice.digest);
    return shown;
}

// The page copies what it needs from `plan` before the first wait, so the plan needn't live as
// long as the page does.
QCoro::Task<std::optional<GalleryPhotoAssignmentPage::Decisions>> openGalleryPhotoAssignment(
    QWidget* context, const GalleryPhotoAssignment& plan, Clock* clock)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* page = new GalleryPhotoAssignmentPage(plan, clock, navigator);
    const QVariant result = co_await navigator->push(
        new Route(page, Route::Kind::page, QStringLiteral("gallery-photo-assignment")));
    // Only the confirm button sends Decisions. Any other way out gives a result without them and
    // so nullopt, whereas a confirmed but empty set still comes back as a value.
    if (!result.canConvert<GalleryPhotoAssignmentPage::Decisions>())
        co_return std::nullopt;
    co_return result.value<GalleryPhotoAssignmentPage::Decisions>();
}

} // namespace orvanta
