/*
 * Starts the built program on a real X display and judges it from outside, through a separate xcb
 * connection. The helper walks the windows of the display and returns the state of the one with
 * the wanted title; the test polls it until that window can be seen, then checks its size. A
 * second process is started with a link while the first still runs, and both have to share one
 * environment for that step to mean anything.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

struct FoundWindow {
    // Stays false when the attributes could not be read, so a window that vanished between two
    // requests counts as not shown.
    bool viewable = false;
    QSize size;
};

// Looks through the top-level windows of the X display for one titled `title`.
std::optional<FoundWindow> findWindow(xcb_connection_t* connection, const QByteArray& title)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Lists direct children of the root only. xcb replies are allocated with malloc and belong to
    // the caller, hence the free for each one here.
    auto tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<FoundWindow> found;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        // The length 256 counts 4-byte units, so up to 1024 bytes of title are fetched. A window
        // closed since the tree was read gives a null reply and is passed over.
        auto name = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
        if (name) {
            const QByteArray value(
                static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
            if (value == title) {
                FoundWindow window;
                auto attributes = xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, children[i]), nullptr);
                // A window can exist before it is mapped; viewable means that it and its ancestors
                // are mapped.
                window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attributes);
                auto geometry
                    = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
                if (geometry)
                    window.size = QSize(geometry->width, geometry->height);
                free(geometry);
                found = window;
            }
            free(name);
        }
    }
    free(tree);
    return found;
}

} // namespace

TEST(HostWindow, TheRealProgramShowsItsWindowAndTakesLinksOfLaterStarts)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect does not return null on failure, so the connection has to be asked for its
    // error.
    ASSERT_FALSE(xcb_connection_has_error(connection));

    // An empty runtime directory keeps both starts apart from a copy of the program that already
    // runs in the user's session.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // At scale 1 the logical size of the window equals the pixels X reports, which the 1280 by 720
    // check relies on.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(ORVANTA_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted());

    std::optional<FoundWindow> window;
    // The window appears some time after the process has started, so the display is searched again
    // until the title is found and mapped, for at most 60 seconds.
    const bool shown = QTest::qWaitFor(
        [&] {
            window = findWindow(connection, QByteArrayLiteral("Orvanta"));
            return window && window->viewable;
        },
        60000);
    EXPECT_TRUE(shown) << first.readAllStandardError().toStdString();
    if (window)
        EXPECT_EQ(window->size, QSize(1280, 720));

    // The later start has to end by itself with code 0 while the first process keeps running.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(
        QStringLiteral(ORVANTA_EXECUTABLE), { QStringLiteral(ORVANTA_LINK_SCHEME "://group-invite?id=a") });
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(10000))
        first.kill();
    xcb_disconnect(connection);
}
