// The place editor opened by the home shell against the local stand-in backend: a new place with a
// photo from a stub picker stored through the shell's save, then edited again under the same id.
#include "core/app_lifecycle.h"
#include "core/scope.h"
#include "home/ui/home_shell.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "places/ui/place_editor.h"
#include "places/ui/point_picker.h"
#include "platform/file_selector.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "root/fill_neighbour_links.h"
#include "services/automatic_place_information.h"
#include "services/desktop_location.h"
#include "shared_backend.h"
#include "state/places_state.h"
#include "support/home_shell_e2e_probe.h"
#include "support/photo_fixtures.h"
#include "support/recording_map.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/task_capture.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The stub point picker answers with this position, and the stored place must carry it. The
// photo's own record is expected near latitude 51.51, so a mix-up of the two positions would show.
const PlacePoint kPicked { 45.4642, 9.1916 };

PlaceEditor* shownEditor(QWidget& root)
{
    // A closed editor may still wait for its deferred deletion. Flushing those events for every
    // receiver first means the lookup by name can't return a page that is already on its way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root.findChild<PlaceEditor*>(QStringLiteral("place-editor"));
}

TEST(PlaceEditorE2E, StoresANewPlaceWithItsPhotoThroughTheHomeShellAndEditsItUnderItsId)
{
    StandInAccount ada = signedInAccount("editor");
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->setHold(true);
    // This state is static, so what an earlier test left is dropped before the fake goes in.
    DesktopLocation::resetForTests();
    DesktopLocation::setGeolocation(geolocation);

    QTemporaryDir folder;
    const QString photoPath = folder.filePath(QStringLiteral("gps.jpg"));
    {
        // The inner scope closes the file, so its bytes are on disk before the picker hands out
        // the path.
        QFile file(photoPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withGps(encoded(filled(320, 240), "JPEG")));
    }
    FakeImagePicker picker;
    picker.answer(photoPath);

    PlacesState places(ada.store.get());
    // Waits until the account's places have loaded before the shell is built on them, so the new
    // place isn't saved in the middle of that load.
    ASSERT_TRUE(spinUntil([&] { return !places.loading(); }, 30000));
    MemoryPreferences preferences;
    AppLifecycle lifecycle;
    NeighbourLinks links;
    // Answers at once with a bare point and no place, so there is no venue name to fill in and the
    // name below comes from typing alone.
    links.pointPicker = [](QWidget*, const PointPickerArgs& args) -> QCoro::Task<void> {
        args.onSelected({ kPicked, std::nullopt });
        co_return;
    };
    fillNeighbourLinks(links);

    QWidget root;
    installLocalizations(&root);
    NeighbourLinks::install(&root, &links);
    Scope<ImagePicker>::install(&root, &picker);
    root.resize(900, 900);
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(&root);
    layout->addWidget(navigator);
    new SnackbarMessenger(&root);

    HomeShellArgs args;
    args.places = &places;
    args.preferences = &preferences;
    args.signOut = [](QWidget*) {};
    args.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
    HomeShell::Environment environment;
    environment.lifecycle = &lifecycle;
    auto* shell = new HomeShell(args, environment);
    navigator->pushRoute(new Route(shell, Route::Kind::page, QStringLiteral("home")));
    root.show();
    HomeShellProbe probe { shell };

    auto created = probe.edit(std::nullopt);
    // The edit task stays open until the editor closes, so the test waits for the page itself
    // instead of for the task.
    ASSERT_TRUE(spinUntil([&] { return shownEditor(root) != nullptr; }));
    PlaceEditor* editor = shownEditor(root);
    runDetached(editor->pickPoint());
    ASSERT_TRUE(spinUntil([&] { return editor->point().has_value(); }));
    auto* name = editor->findChild<TextField*>(QStringLiteral("place-name"));
    // Typed in lower case on purpose: the stored name is expected as "Café sul lago", with its
    // first letter raised on the way.
    name->input()->insert(QStringLiteral("café sul lago"));
    runDetached(editor->addPhoto());
    // Both halves matter. The draft must be there, and preparation must be over, because the
    // editor refuses a save while a photo is still being prepared.
    ASSERT_TRUE(
        spinUntil([&] { return editor->pendingPhoto().has_value() && !editor->preparingPhoto(); }, 30000));
    runDetached(editor->save());
    ASSERT_TRUE(spinUntil([&] { return created->done; }, 30000));
    ASSERT_FALSE(created->error);
    // Two layers: the outer optional says that the task returned, the inner one that a place was
    // really saved rather than the editor left without one.
    ASSERT_TRUE(created->value && *created->value);
    const SavedPlace stored = **created->value;
    ASSERT_TRUE(stored.id);
    EXPECT_EQ(stored.name, QStringLiteral("Café sul lago"));
    EXPECT_EQ(stored.point, kPicked);
    ASSERT_EQ(stored.photos.size(), 1);
    // The stored path begins with the account's id as its folder, which shows the upload went
    // under the signed-in user.
    EXPECT_TRUE(stored.photos[0]["path"].get<std::string>().starts_with(ada.id.toStdString() + "/"));
    // The photo's own point travels with its record, apart from the place's.
    EXPECT_NEAR(stored.photos[0]["latitude"].get<double>(), 51.51, 0.01);
    EXPECT_EQ(automaticInformationStatus(stored.webInfo), QStringLiteral("pending"));
    // The first editor must be gone before the second opens, since both carry the same object name
    // and the lookup would find the old one.
    EXPECT_TRUE(spinUntil([&] { return shownEditor(root) == nullptr; }));

    auto edited = probe.edit(stored);
    ASSERT_TRUE(spinUntil([&] { return shownEditor(root) != nullptr; }));
    editor = shownEditor(root);
    // Only the notes change, so the same id and an equal photo list afterwards prove that the
    // second save updated the place without touching its photos.
    editor->findChild<FormattedTextEdit*>(QStringLiteral("place-notes"))
        ->setText(QStringLiteral("Terrace at sunset"));
    runDetached(editor->save());
    ASSERT_TRUE(spinUntil([&] { return edited->done; }, 30000));
    ASSERT_TRUE(edited->value && *edited->value);
    EXPECT_EQ((**edited->value).id, stored.id);
    EXPECT_EQ((**edited->value).notes, QStringLiteral("Terrace at sunset"));
    EXPECT_EQ((**edited->value).photos, stored.photos);

    // The shell goes first, while the fake location is still installed. Then the static state is
    // cleared so that later tests in the process start without it.
    delete shell;
    DesktopLocation::resetForTests();
}

} // namespace
