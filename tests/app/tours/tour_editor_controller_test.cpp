// The tour editor's decisions without its widgets: what counts as an unsaved change, when Save
// refuses, what a save stores and reports, and how the stop and note operations change the lists.
#include "app_localizations.h"
#include "core/errors.h"
#include "links/journeys.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "support/settle_events.h"
#include "support/task_wait.h"
#include "tours/tour_editor_controller.h"

#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::settleEvents;
using orvanta::test::waitForTask;

namespace {

SavedPlace place(
    const QString& name, double latitude, double longitude, std::optional<QString> id = std::nullopt)
{
    SavedPlace p;
    p.id = std::move(id);
    p.name = name;
    p.point = PlacePoint { latitude, longitude };
    return p;
}

// A store of a group's tour whose next save meets a changed group.
class ConflictingGroupStore : public InMemoryPlacesStore, public GroupTourStore {
public:
    QCoro::Task<void> saveTour(
        QString, int, QString, QString, QList<Json>, std::optional<QString>, Json) override
    {
        calls.append(QStringLiteral("saveTour"));
        throw JourneyConflict();
        co_return;
    }
    Json groupJson() const override { return Json::object(); }
    QCoro::Task<Json> reloadGroup() override { co_return Json::object(); }
    void replaceGroup(Json) override { }
};

struct TourEditorControllerTest : ::testing::Test {
    InMemoryPlacesStore store;
    int saved = 0;
    QList<JourneyGroupCreateTourArgs> created;

    std::unique_ptr<TourEditorController> make(TourEditorContent content, PlacesStore* on = nullptr)
    {
        TourEditorControllerOptions options;
        options.store = on ? on : &store;
        options.savedPlaces
            = { place(QStringLiteral("Louvre"), 48.8606, 2.3376, QStringLiteral("p-louvre")) };
        options.onSaved = [this] { ++saved; };
        options.groupTourCreation = [this]() -> GroupTourCreation {
            return [this](const JourneyGroupCreateTourArgs& args) -> QCoro::Task<void> {
                created.append(args);
                co_return;
            };
        };
        options.language = [] { return QStringLiteral("fr"); };
        auto controller = std::make_unique<TourEditorController>(std::move(content), std::move(options));
        controller->markOpened();
        return controller;
    }
    static TourEditorContent paris()
    {
        TourEditorContent content;
        content.name = QStringLiteral("Paris");
        content.stops = { TourStop(place(QStringLiteral("Orsay"), 48.86, 2.3266), QStringLiteral("s-1")) };
        return content;
    }
};

TEST_F(TourEditorControllerTest, UnsavedChangesFollowWhatSaveWouldStore)
{
    auto controller = make(paris());
    EXPECT_FALSE(controller->hasUnsavedChanges());

    // Spaces around the name store nothing new; another name does, until it is taken back.
    controller->nameText()->setValue(QStringLiteral("  Paris "));
    EXPECT_FALSE(controller->hasUnsavedChanges());
    controller->nameText()->setValue(QStringLiteral("Paris in May"));
    EXPECT_TRUE(controller->hasUnsavedChanges());
    controller->nameText()->setValue(QStringLiteral("Paris"));
    EXPECT_FALSE(controller->hasUnsavedChanges());

    // A note, a stop's notes and the mode all count; while busy nothing is asked about.
    ASSERT_TRUE(controller->addNote());
    EXPECT_TRUE(controller->hasUnsavedChanges());
    controller->setBusy(true);
    EXPECT_FALSE(controller->hasUnsavedChanges());
    controller->setBusy(false);

    ASSERT_EQ(waitForTask(controller->save({})), TourEditorController::SaveOutcome::saved);
    EXPECT_FALSE(controller->hasUnsavedChanges());
    EXPECT_EQ(saved, 1);
}

TEST_F(TourEditorControllerTest, SaveChecksStoresAndReports)
{
    using Check = TourEditorController::SaveCheck;
    using Outcome = TourEditorController::SaveOutcome;

    TourEditorContent empty = paris();
    empty.stops.clear();
    EXPECT_EQ(make(empty)->checkSave(), Check::invalid);
    TourEditorContent late = paris();
    late.days = QStringLiteral("2");
    late.stops.first().day = 3;
    EXPECT_EQ(make(late)->checkSave(), Check::invalid);

    auto group = make(paris());
    group->setGroupTour(true);
    EXPECT_EQ(group->checkSave(), Check::groupInviteRequired);
    group->setRecipients({ Json { { "id", "u-2" } } });
    EXPECT_EQ(group->checkSave(), Check::ready);

    // A plain tour goes to the store with its trimmed name and the days as a number.
    auto controller = make(paris());
    controller->daysText()->setValue(QStringLiteral(" 3 "));
    ASSERT_EQ(controller->checkSave(), Check::ready);
    bool sawBusy = false;
    QObject::connect(
        controller.get(), &TourEditorController::busyChanged, [&] { sawBusy |= controller->busy(); });
    EXPECT_EQ(waitForTask(controller->save({})), Outcome::saved);
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(controller->busy());
    ASSERT_EQ(store.tours.size(), 1);
    EXPECT_EQ(store.tours.first()["name"], "Paris");
    EXPECT_EQ(store.tours.first()["duration_days"], 3);

    // A failed save is recorded in the journal and keeps the content for another try.
    store.travels.clear();
    store.failNext(
        QStringLiteral("saveTour"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    auto failing = make(paris());
    failing->nameText()->setValue(QStringLiteral("Paris again"));
    EXPECT_EQ(waitForTask(failing->save({})), Outcome::failed);
    EXPECT_FALSE(failing->busy());
    EXPECT_TRUE(failing->hasUnsavedChanges());
    EXPECT_EQ(saved, 1);
    settleEvents();
    EXPECT_TRUE(std::any_of(store.travels.begin(), store.travels.end(),
        [](const auto& travel) { return travel.first == TravelOperation::recordActivity; }));

    // A group's store that meets a changed group offers it while the editor is still busy.
    ConflictingGroupStore groupStore;
    auto conflicted = make(paris(), &groupStore);
    bool offeredWhileBusy = false;
    const auto offer = [&](GroupTourStore* offered) -> QCoro::Task<void> {
        offeredWhileBusy = offered == &groupStore && conflicted->busy();
        co_return;
    };
    EXPECT_EQ(waitForTask(conflicted->save(offer)), Outcome::conflict);
    EXPECT_TRUE(offeredWhileBusy);
    EXPECT_FALSE(conflicted->busy());
}

TEST_F(TourEditorControllerTest, GroupCreationKeepsItsRequestIdForTheSameRequest)
{
    auto controller = make(paris());
    controller->setGroupTour(true);
    controller->setRecipients({ Json { { "id", "u-2" } } });
    controller->setParticipantRole(QStringLiteral("viewer"));
    waitForTask(controller->storeTour(controller->stops()));
    waitForTask(controller->storeTour(controller->stops()));
    controller->nameText()->setValue(QStringLiteral("Paris with friends"));
    waitForTask(controller->storeTour(controller->stops()));

    ASSERT_EQ(created.size(), 3);
    EXPECT_TRUE(store.tours.isEmpty());
    EXPECT_EQ(created[0].recipients, QStringList { QStringLiteral("u-2") });
    EXPECT_EQ(created[0].participantRole, QStringLiteral("viewer"));
    EXPECT_EQ(created[0].language, QStringLiteral("fr"));
    EXPECT_EQ(created[0].tour["name"], "Paris");
    EXPECT_EQ(created[0].request, created[1].request);
    EXPECT_NE(created[1].request, created[2].request);
}

TEST_F(TourEditorControllerTest, StopAndNoteOperations)
{
    auto controller = make(paris());

    // A saved place found by the search becomes a stop at once; another needs the editor first.
    controller->setSource(TourPlaceSource::newPlaces);
    EXPECT_FALSE(controller->addFoundPlace(place(QStringLiteral("Somewhere"), 48.0, 2.0)));
    EXPECT_EQ(controller->stops().size(), 1);
    EXPECT_TRUE(controller->addFoundPlace(place(QStringLiteral("Louvre"), 48.8606, 2.3376)));
    ASSERT_EQ(controller->stops().size(), 2);
    EXPECT_EQ(controller->stops()[1].placeId, QStringLiteral("p-louvre"));
    EXPECT_EQ(controller->source(), TourPlaceSource::mixed);
    EXPECT_EQ(controller->revealCount(), 1);
    EXPECT_FALSE(controller->addEditedPlace(place(QStringLiteral("Gone"), 1, 1), 5));

    // A note lands at the end and takes the focus; moving it first needs the timeline as it was.
    ASSERT_TRUE(controller->addNote());
    const QString note = controller->inlineNotes().first().id;
    EXPECT_EQ(controller->focusNoteId(), note);
    EXPECT_EQ(controller->timelineIndexOfNote(note), 2);
    EXPECT_FALSE(controller->moveEntry(2, 1, 2));
    ASSERT_TRUE(controller->moveEntry(2, 1, 3));
    EXPECT_EQ(controller->timelineIndexOfNote(note), 0);
    EXPECT_EQ(controller->inlineNotes().first().position, 0);
    controller->removeNote(note);
    EXPECT_TRUE(controller->inlineNotes().isEmpty());
    EXPECT_FALSE(controller->focusNoteId());

    // Drawn stops without a usable point are left out; only a new stop is revealed.
    TourStop unusable(place(QStringLiteral("Nowhere"), 100, 500), QStringLiteral("bad"));
    controller->useDrawnStops({ controller->stops()[0], unusable });
    ASSERT_EQ(controller->stops().size(), 1);
    EXPECT_EQ(controller->revealCount(), 2);
    controller->useDrawnStops(
        { controller->stops()[0], TourStop(place(QStringLiteral("Pantheon"), 48.846, 2.346)) });
    EXPECT_EQ(controller->revealCount(), 3);

    // Busy, nothing is removed; the notes stop at their limit.
    controller->setBusy(true);
    EXPECT_FALSE(controller->removeStop(controller->stops()[0].key));
    EXPECT_FALSE(controller->addNote());
    controller->setBusy(false);
    for (int i = 0; i < TourEditorController::kMaxInlineNotes; ++i)
        ASSERT_TRUE(controller->addNote());
    EXPECT_FALSE(controller->canAddNote());
}

} // namespace
