/*
 * Builds a card that tells who an item is shared with, in one of two forms. When a revoke callback
 * and at least one row are given, each row becomes an entry with its own status and, where it
 * applies, a revoke button. Otherwise the card is compact: an icon beside the sender, the names
 * grouped by status, and a retry button if a retry callback is set. Only the first form fills the
 * entry lists that are laid out again on every resize, so for the compact form that pass does
 * nothing.
 */
#include "sharing/ui/tour_sharing_summary.h"

#include "app_localizations.h"
#include "sharing/ui/sharing_history_page.h"
#include "sharing/ui/tour_sharing_info.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/texts_of.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kGroupIcon = 0xe7ef; // group
// Both widths hold for a text scale of 1 and are multiplied by the current scale where they are
// used.
constexpr double kDetailsMin = 86;
constexpr double kButtonWidth = 112;

// Checks for an object first, so a row of another JSON type counts as having no value for the key.
std::optional<QString> summaryText(const Json& row, const char* key)
{
    return row.is_object() ? optionalString(row, key) : std::nullopt;
}

QLabel* summaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

bool tourRevokeBeside(double width, double textScale)
{
    // At scale 1 the two fit side by side from a width of 198 (86 + 112); at scale 1.5 it takes
    // 297.
    return width >= (kDetailsMin + kButtonWidth) * textScale;
}

QList<TourSharingGroup> tourSharingGroups(const QList<Json>& rows, const QString& nameKey)
{
    // This list fixes both the display order and the accepted statuses: a row with any other
    // status, such as "link", matches no group and is left out.
    QList<TourSharingGroup> groups { { QStringLiteral("accepted"), {} }, { QStringLiteral("pending"), {} },
        { QStringLiteral("copied"), {} } };
    // Keeps the UTF-8 bytes alive for the whole loop, since constData() only points into them.
    const QByteArray key = nameKey.toUtf8();
    for (const Json& row : rows) {
        const std::optional<QString> name = summaryText(row, key.constData());
        const std::optional<QString> status = summaryText(row, "status");
        if (!name || name->trimmed().isEmpty() || !status)
            continue;
        for (TourSharingGroup& group : groups)
            if (group.status == *status)
                group.names.append(name->trimmed());
    }
    // Dropped last, so that callers never get a heading without names under it.
    groups.removeIf([](const TourSharingGroup& group) { return group.names.isEmpty(); });
    return groups;
}

bool TourSharingSummary::showsAnything(const TourSharingSummaryArgs& args)
{
    // Must use the same condition as the constructor's choice of form. The revocable list shows
    // every row, even one without a usable name, so it needs no look at the groups.
    if (args.onRevoke && !args.rows.isEmpty())
        return true;
    return args.senderName || bool(args.onRetry) || !tourSharingGroups(args.rows, args.nameKey).isEmpty();
}

// Stays long: a straight list of the summary card's widgets, top to bottom.
TourSharingSummary::TourSharingSummary(TourSharingSummaryArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("tour-sharing-summary-block"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new BorderedListEntry(body, 10, std::nullopt, this);
    card->setObjectName(QStringLiteral("tour-sharing-summary"));
    outer->addWidget(card);

    // This form returns early, so a sender name or retry callback passed along with it is not
    // shown. With a revoke callback but no rows, the compact form is built instead.
    if (m_args.onRevoke && !m_args.rows.isEmpty()) {
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(0);
        column->addWidget(summaryLabel(texts.tourSharedWith(), body));
        bool first = true;
        for (const Json& row : m_args.rows) {
            // Dividers go only between entries: three rows get two.
            if (!first) {
                auto* divider = new QFrame(body);
                divider->setFrameShape(QFrame::HLine);
                divider->setFixedHeight(16);
                column->addWidget(divider);
            }
            first = false;
            auto* entry = new QWidget(body);
            auto* grid = new QGridLayout(entry);
            grid->setContentsMargins(0, 0, 0, 0);
            auto* details = new QWidget(entry);
            auto* lines = new QVBoxLayout(details);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->addWidget(summaryLabel(tourShareName(row, texts), details));
            // A missing status becomes an empty string, which reads as pending below but gets no
            // revoke button.
            const QString status = summaryText(row, "status").value_or(QString());
            lines->addWidget(summaryLabel(status == QLatin1String("accepted") ? texts.shareAccepted()
                    : status == QLatin1String("copied")                       ? texts.personalCopySaved()
                                                                              : texts.sharePending(),
                details));
            const QString expiry = sharingEventTime(row.value("expires_at", Json(nullptr)), texts);
            if (!expiry.isEmpty())
                lines->addWidget(summaryLabel(expiry, details));
            const std::optional<QString> id = summaryText(row, "id");
            AppButton* revoke = nullptr;
            // Revoking needs an id and a share that is still open. A "copied" row gets no button,
            // while a "link" row shows the pending text and does get one.
            if (id
                && (status == QLatin1String("accepted") || status == QLatin1String("pending")
                    || status == QLatin1String("link"))) {
                revoke = new AppButton(ButtonVariant::outlined, texts.tourRevoke(), entry);
                revoke->setObjectName(QStringLiteral("tour-revoke-") + *id);
                revoke->setEnabled(!m_args.busy);
                // The handler holds its own copies of the callback and the row, as the loop's
                // reference is gone by the time of a click.
                const auto onRevoke = m_args.onRevoke;
                connect(revoke, &QAbstractButton::clicked, this, [onRevoke, row] { onRevoke(row); });
            }
            // Both lists are appended together, one item per row, because layOutEntries() pairs
            // them by index. The button is null when the row can't be revoked.
            m_entries.append({ details, revoke });
            m_entryLayouts.append(grid);
            column->addWidget(entry);
        }
        // Until this call the details and buttons sit in no grid cell; later resizes only move
        // them.
        layOutEntries();
        return;
    }

    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = new ThemedGlyphLabel(kGroupIcon, &ColorScheme::onSurfaceVariant, 24, body);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    if (m_args.senderName)
        right->addWidget(summaryLabel(texts.sharedBy(*m_args.senderName), body));
    for (const TourSharingGroup& group : tourSharingGroups(m_args.rows, m_args.nameKey)) {
        const QString heading = group.status == QLatin1String("accepted") ? texts.tourSharedWith()
            : group.status == QLatin1String("pending")                    ? texts.sharePending()
                                                                          : texts.personalCopySaved();
        auto* block
            = summaryLabel(heading + QLatin1Char('\n') + group.names.join(QStringLiteral(" · ")), body);
        block->setObjectName(QStringLiteral("tour-sharing-group-") + group.status);
        right->addWidget(block);
    }
    // Independent of the rows: the retry block comes after whatever sender and groups were added
    // above.
    if (m_args.onRetry) {
        right->addWidget(summaryLabel(texts.tourSharedWith(), body));
        auto* retry = new AppButton(ButtonVariant::outlined, texts.retry(), body);
        retry->setObjectName(QStringLiteral("tour-sharing-retry"));
        const auto onRetry = m_args.onRetry;
        connect(retry, &QAbstractButton::clicked, this, [onRetry] { onRetry(); });
        right->addWidget(retry, 0, Qt::AlignLeft);
    }
    row->addLayout(right, 1);
}

void TourSharingSummary::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutEntries();
}

void TourSharingSummary::layOutEntries()
{
    const double scale = TextScaler::of(this).factor;
    for (int i = 0; i < m_entries.size(); ++i) {
        auto [details, revoke] = m_entries[i];
        QGridLayout* grid = m_entryLayouts[i];
        // removeWidget() only takes the widget out of the layout and keeps it alive, so it can be
        // added again in another cell.
        grid->removeWidget(details);
        if (revoke)
            grid->removeWidget(revoke);
        // The entry's own width, already without the card's margins, is what the two columns have
        // to share.
        const int available = details->parentWidget()->width();
        if (!revoke) {
            grid->addWidget(details, 0, 0);
        } else if (tourRevokeBeside(available, scale)) {
            grid->setHorizontalSpacing(10);
            grid->addWidget(details, 0, 0);
            revoke->setFixedWidth(int(kButtonWidth * scale));
            revoke->setMinimumHeight(0);
            grid->addWidget(revoke, 0, 1, Qt::AlignVCenter);
        } else {
            grid->setVerticalSpacing(8);
            grid->addWidget(details, 0, 0);
            // Undoes the fixed width of the side-by-side layout, which sets both minimum and
            // maximum; otherwise a button moved below the details would stay at 112 times the
            // scale.
            revoke->setMinimumWidth(0);
            revoke->setMaximumWidth(QWIDGETSIZE_MAX);
            grid->addWidget(revoke, 1, 0);
        }
    }
}

} // namespace orvanta
