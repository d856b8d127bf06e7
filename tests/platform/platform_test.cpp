/*
 * Drives a Qt desktop application's platform services through their public calls: stored
 * preferences, the keyring, incoming links, sharing, PDF printing and preview, local
 * authentication and geolocation. Work that finishes later is brought to its result by wait or by
 * turning the Qt event loop. Temporary folders, fakes for the clock, file dialogs and links, and a
 * position source defined here take the place of the user's files and devices. The keyring tests
 * steer the store through environment variables, which have to be set before it is used.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "platform/deep_links.h"
#include "platform/geolocation.h"
#include "platform/local_auth.h"
#include "platform/pdf_printing.h"
#include "platform/preferences.h"
#include "platform/printing.h"
#include "platform/secure_store.h"
#include "platform/share.h"
#include "support/task_wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoroTask>
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Lets a plain test body use a coroutine: the task is moved in, run to its end and its result
// returned. An exception that ends the task comes out of this call, which the EXPECT_THROW checks
// and the geolocation test rely on.
template <typename T> T wait(QCoro::Task<T>&& task)
{
    return test::waitForTask(std::move(task), 10000);
}

QByteArray twoPagePdf()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("first"));
    writer.newPage();
    painter.drawText(100, 100, QStringLiteral("second"));
    // Ending the painter makes the writer finish the document. Read before this, the buffer would
    // hold a PDF without its closing parts.
    painter.end();
    return buffer.data();
}

} // namespace

TEST(SettingsPreferences, KeepsEachValueAndItsTypeAcrossInstances)
{
    QTemporaryDir folder;
    // The folder "nested" does not exist yet, so the first write has to create it.
    const QString path = folder.filePath(QStringLiteral("nested/preferences.json"));
    {
        // The inner scope destroys this instance before the second one opens the same path, so
        // what the second returns can only come from the file.
        SettingsPreferences preferences(path);
        EXPECT_TRUE(wait(preferences.setString(QStringLiteral("orvanta.locale"), QStringLiteral("zh-Hans"))));
        EXPECT_TRUE(wait(preferences.setBool(QStringLiteral("orvanta.flag"), true)));
        // Five billion is past the 32-bit range (4,294,967,295 at most unsigned), so a narrowing
        // on the way to the file or back would show.
        EXPECT_TRUE(wait(preferences.setInt(QStringLiteral("orvanta.count"), 5'000'000'000)));
        EXPECT_TRUE(wait(preferences.setDouble(QStringLiteral("orvanta.zoom"), 2.5)));
        EXPECT_TRUE(wait(preferences.setStringList(QStringLiteral("orvanta.list"), { "a", "b/c" })));
        EXPECT_TRUE(wait(preferences.setString(QStringLiteral("orvanta.number_text"), QStringLiteral("12"))));
        EXPECT_TRUE(wait(preferences.setString(QStringLiteral("orvanta.gone"), QStringLiteral("x"))));
        EXPECT_TRUE(wait(preferences.remove(QStringLiteral("orvanta.gone"))));
    }
    SettingsPreferences reopened(path);
    EXPECT_EQ(reopened.getString(QStringLiteral("orvanta.locale")), QStringLiteral("zh-Hans"));
    EXPECT_EQ(reopened.getBool(QStringLiteral("orvanta.flag")), true);
    EXPECT_EQ(reopened.getInt(QStringLiteral("orvanta.count")), 5'000'000'000);
    EXPECT_EQ(reopened.getDouble(QStringLiteral("orvanta.zoom")), 2.5);
    EXPECT_EQ(reopened.getStringList(QStringLiteral("orvanta.list")), (QStringList { "a", "b/c" }));
    // A text that looks like a number stays a text.
    EXPECT_EQ(reopened.getInt(QStringLiteral("orvanta.number_text")), std::nullopt);
    // The types are kept apart in the other direction too: a stored bool is not turned into text,
    // and asking for it as a string gives no value.
    EXPECT_EQ(reopened.getString(QStringLiteral("orvanta.flag")), std::nullopt);
    EXPECT_FALSE(reopened.containsKey(QStringLiteral("orvanta.gone")));
}

// The old value here is no value at all. After the refused write the key must still be missing, so
// a new value may not stay in memory when it did not reach the file.
TEST(SettingsPreferences, AFailedWriteReportsFalseAndKeepsTheOldValue)
{
    QTemporaryDir folder;
    const QString blocker = folder.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The folder of the preferences file is a file: nothing can be written, not even by root.
    SettingsPreferences preferences(blocker + QStringLiteral("/preferences.json"));
    EXPECT_FALSE(wait(preferences.setString(QStringLiteral("orvanta.locale"), QStringLiteral("de"))));
    EXPECT_FALSE(preferences.containsKey(QStringLiteral("orvanta.locale")));
}

TEST(KeychainSecureStore, AnUnreachableKeyringFailsInsteadOfFallingBack)
{
    QTemporaryDir home;
    // Both folders point into the empty temporary home, so a fallback file written below either of
    // them would turn up in the listing at the end.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // A bus address that may exist, so that the keyring library itself is asked and fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=orvanta-test-no-bus-here");
    // The store measures its answer limit on this clock, so the test can pass the limit by
    // advancing it instead of waiting in real time.
    FakeClock clock;
    KeychainSecureStore store(QStringLiteral("OrvantaTest"), clock);
    // Depending on the keyring library the failure comes at once or the keyring never answers.
    auto outcome = [&](QCoro::Task<void> task) {
        std::optional<bool> refused;
        // The task and the reference are parameters, not captures, because a coroutine keeps its
        // parameters in its own frame while this temporary lambda is gone after the statement. The
        // variable behind the reference must stay alive until the coroutine has ended.
        [](QCoro::Task<void> task, std::optional<bool>& refused) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                refused = false;
            } catch (const SecureStoreError&) {
                refused = true;
            }
        }(std::move(task), refused);
        // Real time is given first, for a keyring library that fails by itself. Only if nothing
        // came is the fake clock moved to the limit, and the loop is then turned again so that the
        // timeout can be delivered.
        if (!QTest::qWaitFor([&] { return refused.has_value(); }, 2000)) {
            clock.advance(KeychainSecureStore::kAnswerLimitMs);
            EXPECT_TRUE(QTest::qWaitFor([&] { return refused.has_value(); }, 2000))
                << "no answer after the limit";
        }
        return refused;
    };
    EXPECT_EQ(outcome(store.write(QStringLiteral("session"), QStringLiteral("secret-token"))), true);
    // Reading yields a value, while the helper takes a task without one, so a small coroutine
    // awaits the read and drops its result. The store is passed as a parameter for the same
    // lifetime reason as above.
    EXPECT_EQ(outcome([](KeychainSecureStore& store) -> QCoro::Task<void> {
        co_await store.read(QStringLiteral("session"));
    }(store)),
        true);
    // Nothing was written anywhere as plain text.
    const QStringList written = QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(written.isEmpty()) << written.join(u',').toStdString();
}

TEST(KeychainSecureStore, WithoutASessionBusEveryOperationFailsAtOnce)
{
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("bus"));
    // A plain file is enough to play the socket, since the check on the address asks whether the
    // path is there and does not connect.
    QFile placeholder(socket);
    ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
    placeholder.close();
    const QString missing = folder.filePath(QStringLiteral("gone"));

    struct Case {
        QString address;
        bool mayExist;
    };
    // An address list is separated by semicolons, and one entry that may exist is enough for the
    // whole list. Only paths known to be missing give false; abstract sockets, TCP and an empty
    // address cannot be ruled out by looking at the file system.
    const QList<Case> cases {
        { QStringLiteral("unix:path=") + missing, false },
        { QStringLiteral("unix:path=") + missing + QStringLiteral(",guid=0123"), false },
        { QStringLiteral("unix:path=") + missing + QStringLiteral(";unix:path=") + missing, false },
        // D-Bus escapes bytes in addresses the way URLs do.
        { QStringLiteral("unix:path=") + QString(socket).replace(QLatin1Char('/'), QStringLiteral("%2f")),
            true },
        { QStringLiteral("unix:path=") + socket, true },
        { QStringLiteral("unix:path=") + missing + QStringLiteral(";unix:path=") + socket, true },
        { QStringLiteral("unix:abstract=/tmp/dbus-XYZ"), true },
        { QStringLiteral("tcp:host=localhost,port=1234"), true },
        { QString(), true }, // the bus library resolves or autolaunches one
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionBusMayExist(c.address), c.mayExist) << c.address.toStdString();

    qputenv("DBUS_SESSION_BUS_ADDRESS", (QStringLiteral("unix:path=") + missing).toUtf8());
    FakeClock clock;
    KeychainSecureStore store(QStringLiteral("OrvantaTest"), clock);
    // Settled before the event loop runs once: nothing waits for the keyring library.
    auto refusedAtOnce = [](QCoro::Task<void> task) {
        std::optional<QString> failure;
        [](QCoro::Task<void> task, std::optional<QString>& failure) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                failure = QString();
            } catch (const SecureStoreError& error) {
                failure = error.message();
            }
        }(std::move(task), failure);
        return failure;
    };
    const std::optional<QString> noBus = QStringLiteral("Secure storage unavailable: no session bus");
    EXPECT_EQ(refusedAtOnce([](KeychainSecureStore& store) -> QCoro::Task<void> {
        co_await store.read(QStringLiteral("session"));
    }(store)),
        noBus);
    EXPECT_EQ(refusedAtOnce(store.write(QStringLiteral("session"), QStringLiteral("secret"))), noBus);
    EXPECT_EQ(refusedAtOnce(store.remove(QStringLiteral("session"))), noBus);
}

// Follows the links across the moment of the first connection: one and two arrive before it and
// are held, three arrives after it, and all must come out in the order received.
TEST(DeepLinks, LinksBeforeTheFirstReceiverAreKeptInOrder)
{
    FakeDeepLinks links(QStringLiteral("orvanta://start"));
    links.receive(QStringLiteral("orvanta://one"));
    links.receive(QStringLiteral("orvanta://two"));
    QStringList seen;
    QObject::connect(&links, &DeepLinks::linkReceived, [&](const QString& link) { seen.append(link); });
    links.receive(QStringLiteral("orvanta://three"));
    // The held links may be handed over from the event loop, so the test turns it until three have
    // arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }, 1000));
    EXPECT_EQ(seen, (QStringList { "orvanta://one", "orvanta://two", "orvanta://three" }));
    // Once the held links are out, a new one is delivered during the call itself; there is no wait
    // before the check.
    links.receive(QStringLiteral("orvanta://four"));
    EXPECT_EQ(seen.last(), QStringLiteral("orvanta://four"));
    // The starting link is kept apart: it can still be asked for, and it was never among the links
    // signalled.
    EXPECT_EQ(links.initialLink(), QStringLiteral("orvanta://start"));
}

TEST(DesktopShare, SavesFilesWhereTheUserChoosesAndPutsLinksOnTheClipboard)
{
    QTemporaryDir folder;
    auto selector = std::make_shared<FakeFileSelector>();
    DesktopShare share(selector);
    const QString target = folder.filePath(QStringLiteral("Orvanta - Trip.pdf"));

    // The fake dialog's answer is set before the call, because sharing a file asks for the target
    // while it runs.
    selector->answer({ target });
    EXPECT_EQ(wait(share.shareFile({ "%PDF-1.4 bytes", "Orvanta - Trip.pdf", "application/pdf" })),
        ShareResult::shared);
    ASSERT_EQ(selector->requests().size(), 1);
    EXPECT_EQ(selector->requests().first().kind, QStringLiteral("save"));
    EXPECT_EQ(selector->requests().first().options.suggestedName, QStringLiteral("Orvanta - Trip.pdf"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("%PDF-1.4 bytes"));

    selector->answer({}); // cancelled
    EXPECT_EQ(wait(share.shareFile({ "x", "a.pdf", "application/pdf" })), ShareResult::dismissed);

    // The target lies below an existing file, so it cannot be created. That is an error, unlike a
    // cancelled dialog, which is the ordinary result "dismissed".
    selector->answer({ target + QStringLiteral("/inside-a-file.pdf") });
    EXPECT_THROW(wait(share.shareFile({ "x", "a.pdf", "application/pdf" })), StateError);

    EXPECT_EQ(wait(share.shareUri(
                  QUrl(QStringLiteral("orvanta://tour-invite?token=abc")), QStringLiteral("Orvanta"))),
        ShareResult::shared);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("orvanta://tour-invite?token=abc"));
}

TEST(Printing, PrintsEveryPageOfAPdf)
{
    QTemporaryDir folder;
    // Output goes to a PDF file, so no real printer is needed and the result can be loaded again
    // to count its pages independently of the returned number.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("printed.pdf")));
    EXPECT_EQ(printPdfPages(printer, twoPagePdf()), 2);
    QPdfDocument printed;
    ASSERT_EQ(printed.load(printer.outputFileName()), QPdfDocument::Error::None);
    EXPECT_EQ(printed.pageCount(), 2);

    QPrinter other(QPrinter::ScreenResolution);
    other.setOutputFormat(QPrinter::PdfFormat);
    other.setOutputFileName(folder.filePath(QStringLiteral("none.pdf")));
    EXPECT_THROW(printPdfPages(other, QByteArray("not a pdf")), FormatError);
}

TEST(Printing, TheDesktopServiceShowsPagesThroughItsPdfPlugin)
{
    DesktopPrinting printing(nullptr, std::make_shared<FakeFileSelector>());
    // The preview has no parent here, so the test owns it. The view obtained below is the same
    // object under its real type and is valid only as long as this pointer.
    std::unique_ptr<QWidget> preview(printing.createPreview(twoPagePdf(), { QStringLiteral("tour.pdf") }));
    auto* view = qobject_cast<QPdfView*>(preview.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->objectName(), QStringLiteral("pdf-preview"));
    ASSERT_NE(view->document(), nullptr);
    EXPECT_EQ(view->document()->pageCount(), 2);

    // In a wide place the pages keep their width and stand in the middle; in a narrow one they fill it.
    for (const int width : { 1600, 500 }) {
        view->resize(width, 700);
        view->show();
        QCoreApplication::processEvents();
        const QMargins margins = view->documentMargins();
        EXPECT_EQ(margins.left(), margins.right()) << width;
        // What the margins leave is the width of the pages. In a viewport 1600 wide, 720 for the
        // pages leaves 880, or 440 on each side; in the narrow case both margins together may take
        // at most 12.
        const int pages = view->viewport()->width() - margins.left() - margins.right();
        if (width > 1000)
            EXPECT_EQ(pages, 720) << width;
        else
            EXPECT_GE(pages, view->viewport()->width() - 12) << width;
    }
}

// Asking whether the device is supported is an ordinary question answered with false; only the
// attempt to authenticate throws.
TEST(LocalAuthentication, TheLinuxDesktopReportsUnsupported)
{
    UnsupportedLocalAuthentication authentication;
    EXPECT_FALSE(wait(authentication.isDeviceSupported()));
    EXPECT_THROW(wait(authentication.authenticate(QStringLiteral("Unlock Orvanta"))), UnsupportedError);
}

// ---------------------------------------------------------------------------------------------
// The system position source

namespace {

// Answers from inside its own timer and then still touches itself, as the GeoClue back end does;
// notes whether it was deleted while its answer was being handed out.
class SelfTouchingSource : public QGeoPositionInfoSource {
public:
    SelfTouchingSource(std::optional<QGeoCoordinate> fix, bool& deletedInsideAnswer)
        : QGeoPositionInfoSource(nullptr)
        , m_fix(fix)
        , m_deletedInsideAnswer(deletedInsideAnswer)
    { }
    // Runs while m_answering is still set only if a receiver deletes the source during the emit
    // below. The flag lives outside the object, so the test can read it afterwards.
    ~SelfTouchingSource() override
    {
        if (m_answering)
            m_deletedInsideAnswer = true;
    }
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override { }
    void stopUpdates() override { }
    void requestUpdate(int) override
    {
        // The source is also the timer's context object, so if it is deleted before the timer
        // fires, the lambda does not run.
        QTimer::singleShot(0, this, [this] {
            // Cleared by Qt when the object is destroyed. Without this check, a deletion during
            // the emit would make the last assignment write to freed memory.
            const QPointer<SelfTouchingSource> self(this);
            m_answering = true;
            if (m_fix)
                emit positionUpdated(QGeoPositionInfo(*m_fix, QDateTime::currentDateTimeUtc()));
            else
                emit errorOccurred(UpdateTimeoutError);
            if (self)
                m_answering = false;
        });
    }

private:
    std::optional<QGeoCoordinate> m_fix;
    bool& m_deletedInsideAnswer;
    bool m_answering = false;
};

} // namespace

TEST(SystemGeolocation, TheSourceOutlivesTheAnswerItIsGiving)
{
    // Runs once with a position and once without, so both ways of answering, the position signal
    // and the error signal, are checked for the same lifetime rule.
    for (const std::optional<QGeoCoordinate>& fix :
        { std::optional(QGeoCoordinate(45.46, 9.19)), std::optional<QGeoCoordinate>() }) {
        bool deletedInsideAnswer = false;
        QPointer<SelfTouchingSource> made;
        // The geolocation object receives a bare pointer and has to dispose of the source itself.
        // The guarded pointer outside only watches, and turns null when that has happened.
        SystemGeolocation geolocation(Clock::system(), [&]() -> QGeoPositionInfoSource* {
            auto* source = new SelfTouchingSource(fix, deletedInsideAnswer);
            made = source;
            return source;
        });
        bool fixed = false;
        try {
            const GeoPosition position = wait(geolocation.currentPosition());
            fixed = true;
            EXPECT_DOUBLE_EQ(position.latitude, 45.46);
        } catch (const LocationError& error) {
            EXPECT_EQ(error.kind(), LocationError::Kind::timeout);
        }
        EXPECT_EQ(fixed, fix.has_value());
        EXPECT_FALSE(deletedInsideAnswer);
        // Gone once the loop turned: nothing is kept per request.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(made.isNull());
    }
}
