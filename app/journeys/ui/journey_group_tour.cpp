// The Group tour section of a group's page: the shared tour's name with its detail and editor, or
// the owner's linking of one of the user's own tours while the group has none.
#include "app_localizations.h"
#include "journeys/journey_tour_store.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_tour_detail.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcGroupTourSection, "orvanta.journeys.group_tour")

constexpr char32_t kGroupTourRouteIcon = 0xeacd; // route
constexpr char32_t kGroupTourEditIcon = 0xe3c9; // edit

} // namespace

// Builds the section anew from the given group. With a tour it shows the name, the details button
// and, for an editable group, the edit button. Without one, only the owner of an open group whose
// tour is not linked gets the link button. If tourLinked() holds but tour() is empty, the section
// stays without content.
QWidget* JourneyGroupPage::tourSection(const JourneyGroup& group)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("journey-group-tour"));
    QVBoxLayout* column = nullptr;
    // sectionScroll() fills in column, which is null until this call. The widget that layout is
    // installed on then becomes the parent of the labels and buttons below.
    sectionScroll(content, column, 24);
    const QMargins insets = AppearanceScope::pageInsets(this);
    column->setContentsMargins(insets.left(), 16, insets.right(), 24);
    QWidget* inner = column->parentWidget();
    const AliveToken alive = m_alive.token();
    if (const std::optional<Json> tour = group.tour()) {
        auto* name = new QLabel(stringOrEmpty(*tour, "name"), inner);
        name->setObjectName(QStringLiteral("journey-tour-name"));
        name->setWordWrap(true);
        name->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
        column->addWidget(name);
        column->addSpacing(16);
        // Both stay usable while a change runs: they only open screens that load on their own.
        auto* details
            = new AppButton(ButtonVariant::outlined, kGroupTourRouteIcon, texts.stopDetails(), inner);
        details->setObjectName(QStringLiteral("journey-tour-details"));
        connect(details, &QAbstractButton::clicked, this, [this, alive] {
            if (alive)
                runDetached(openTour(), QStringLiteral("group tour"));
        });
        column->addWidget(details);
        if (group.editable()) {
            column->addSpacing(16);
            auto* edit = new AppButton(ButtonVariant::outlined, kGroupTourEditIcon, texts.edit(), inner);
            edit->setObjectName(QStringLiteral("journey-tour-edit"));
            connect(edit, &QAbstractButton::clicked, this, [this, alive] {
                if (alive)
                    runDetached(editTour(), QStringLiteral("group tour editor"));
            });
            column->addWidget(edit);
        }
    } else if (group.owner() && !group.closed() && !group.tourLinked()) {
        auto* link
            = new AppButton(ButtonVariant::outlined, kGroupTourRouteIcon, texts.journeyLinkTour(), inner);
        link->setObjectName(QStringLiteral("journey-link-tour"));
        // Unlike the two buttons above, linking changes the group, so it has to wait while another
        // change runs.
        link->setEnabled(!m_busy);
        connect(link, &QAbstractButton::clicked, this, [this, alive] {
            if (alive)
                runDetached(linkTour(), QStringLiteral("link tour"));
        });
        column->addWidget(link);
    }
    column->addStretch(1);
    return content;
}

// Opens the tour's detail screen and reloads the group once that screen is done, since the tour
// may have been changed there.
QCoro::Task<void> JourneyGroupPage::openTour()
{
    if (!m_group || !open() || !m_group->tour())
        co_return;
    const AliveToken alive = m_alive.token();
    co_await openJourneyTourDetail(
        this, client(), *m_group, m_args.mapBuilder, m_args.onChanged, m_args.places, m_args.store);
    if (alive && open())
        runDetached(refresh(true), QStringLiteral("expense group"));
}

QCoro::Task<void> JourneyGroupPage::editTour()
{
    if (!m_group || !open() || !m_group->editable())
        co_return;
    const std::optional<Json> tour = groupTourForScreens(*m_group);
    // Without a registered editor, or a tour in the form the screens need, nothing opens.
    const auto openEditor = NeighbourLinks::of(this).tourEditor;
    if (!tour || !openEditor)
        co_return;
    const AliveToken alive = m_alive.token();
    auto tourStore = std::make_shared<JourneyTourStore>(m_args.store, client(), *m_group);
    TourEditorArgs editor;
    // A plain pointer that does not own the store. tourStore keeps it alive for this coroutine,
    // and the copy inside onSaved for as long as the editor holds that callback.
    editor.store = tourStore.get();
    editor.savedPlaces = m_args.places;
    editor.mapBuilder = m_args.mapBuilder;
    editor.tour = *tour;
    // A save may end after the editor closed; it still needs the store.
    editor.onSaved = [tourStore] {};
    co_await openEditor(this, editor);
    if (alive && open())
        runDetached(refresh(true), QStringLiteral("expense group"));
}

// Loads the user's own tours, lets the user pick one in a dialog and sends the choice through
// change(). Each wait is followed by a check that the page still exists and is open, because
// either can end meanwhile.
QCoro::Task<void> JourneyGroupPage::linkTour()
{
    if (!m_group || !open() || m_busy || m_group->tourLinked())
        co_return;
    const AliveToken alive = m_alive.token();
    QList<Json> tours;
    // A missing store counts as a failed load, so the user sees the error text instead of an empty
    // dialog.
    bool failed = !m_args.store;
    try {
        if (m_args.store)
            tours = co_await m_args.store->loadTours();
    } catch (const std::exception& error) {
        qCInfo(lcGroupTourSection) << "the own tours could not be loaded:" << error.what();
        failed = true;
    }
    if (!alive || !open())
        co_return;
    if (failed) {
        m_error = textsOf(this).operationFailed();
        redraw();
        co_return;
    }
    auto* dialog = new AppDialog(textsOf(this).journeyLinkTour());
    dialog->setObjectName(QStringLiteral("journey-link-tour-dialog"));
    auto* options = new QWidget(dialog);
    auto* list = new QVBoxLayout(options);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const Json& row : tours) {
        // The id is what the link command sends, so a row without one cannot be offered. A missing
        // name does not drop the row.
        const QString id = stringOrEmpty(row, "id");
        if (id.isEmpty())
            continue;
        auto* option = new AppButton(ButtonVariant::text, stringOrEmpty(row, "name"), options);
        option->setObjectName(QStringLiteral("journey-link-tour-") + id);
        option->setMinimumHeight(48);
        // The button closes the route it sits in with its tour's id, which showAppDialog() below
        // returns.
        connect(option, &QAbstractButton::clicked, option, [option, id] { closeRoute(option, id); });
        list->addWidget(option);
    }
    dialog->setBody(options);
    const QVariant chosen = co_await showAppDialog(this, dialog);
    // A dialog closed without a choice gives no text, and then nothing is sent.
    if (!alive || !open() || chosen.metaType() != QMetaType::fromType<QString>()
        || chosen.toString().isEmpty())
        co_return;
    // For a tour with the id "t1" the command carries {"tour_id": "t1", "include_notes": false}.
    Json data = Json::object();
    data["tour_id"] = chosen.toString().toStdString();
    data["include_notes"] = false;
    co_await change(QStringLiteral("link_tour"), std::move(data));
}

} // namespace orvanta
