// The journey export page offscreen with fake printing and sharing: print waits for the document,
// a refused ledger fails the preview and every output, a failure text stays, a second press while
// busy does nothing, and the shared files' names.
#include "journeys/ui/journey_export_page.h"
#include "localization_scope.h"
#include "platform/printing.h"
#include "platform/share.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// The single expense is 1000, paid by m1 and owed by m2 alone, so the default share balances it
// and any other value gives a ledger that is refused. The slash in the journey's name is there for
// the file name checks.
Json groupJson(qint64 share = 1000)
{
    const Json members = Json::array(
        { Json { { "id", "m1" }, { "name", "Ada" } }, Json { { "id", "m2" }, { "name", "Bo" } } });
    const Json dinner { { "kind", "expense" }, { "date", "2026-05-02" }, { "title", "Dinner" },
        { "amount", 1000 }, { "payers", Json::array({ Json { { "member", "m1" }, { "amount", 1000 } } }) },
        { "shares", Json { { "m2", share } } }, { "status", "confirmed" } };
    return Json { { "id", "g1" }, { "name", "Lisbon/Porto" }, { "currency", "EUR" }, { "role", "owner" },
        { "revision", 1 }, { "members", members },
        { "body", Json { { "entries", Json::array({ dinner }) } } } };
}

struct ExportPage : ::testing::Test {
    // Declared first and so destroyed last: the widgets below it live until the other members are
    // gone, and the page works with its own copies of the shared fakes.
    QWidget host;
    Navigator* navigator = nullptr;
    std::shared_ptr<FakePrinting> printing = std::make_shared<FakePrinting>();
    std::shared_ptr<FakeShare> share = std::make_shared<FakeShare>();
    // Set: the document waits for it instead of being built.
    std::optional<Completion<QByteArray>> held;
    JourneyExportPage* page = nullptr;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.resize(720, 720);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // A plain first route lies under the export page, so the page is opened on top of another
        // one.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        host.show();
    }

    // Reads held at the moment of the call, so a test that wants the document to wait must fill
    // held before opening the page. With held empty, the environment's pdf function is left as it
    // is by default.
    void open(Json group = groupJson())
    {
        JourneyExportEnvironment environment;
        environment.printing = printing;
        environment.share = share;
        if (held) {
            const Completion<QByteArray> pdf = *held;
            environment.pdf
                = [pdf](JourneyGroup, const AppLocalizations&, QString) -> QCoro::Task<QByteArray> {
                // The copy refers to the same completion as held, which is how a later setValue in
                // the test ends this wait. Being a local of the coroutine, it also stays valid
                // while suspended, without going back to the lambda's capture.
                Completion<QByteArray> waiting = pdf;
                co_return co_await waiting;
            };
        }
        page = new JourneyExportPage(JourneyExportArgs { std::move(group) }, environment);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("journey-export")));
    }

    // True once building is over, whether it ended in ready or failed, so callers check the state
    // afterwards. False means the wait ran out.
    bool previewDone() const
    {
        return spinUntil(
            [this] { return page->previewState() != JourneyExportPage::PreviewState::building; });
    }

    // Calls output directly rather than clicking a button, so it reaches the page even while the
    // buttons are disabled, and it returns once the output has settled. An output that is ignored
    // or fails must settle too, or the assertion here fails.
    void press(const QString& kind)
    {
        Completion<void> done;
        settleInto(page->output(kind), done);
        ASSERT_TRUE(spinUntil([&] { return done.isDone(); }));
    }
};

} // namespace

TEST_F(ExportPage, PrintWaitsForTheDocumentAndASecondPressWhileBusyDoesNothing)
{
    held.emplace();
    open();
    EXPECT_EQ(page->previewState(), JourneyExportPage::PreviewState::building);
    Completion<void> printed;
    // Not awaited here: the task stays pending on the held document while the checks below look at
    // the busy page.
    settleInto(page->output(QStringLiteral("print")), printed);
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("journey-export-xlsx"))->isEnabled());
    // The disabled button is bypassed on purpose, which shows that output itself ignores a call
    // while busy and still finishes.
    press(QStringLiteral("xlsx"));
    EXPECT_TRUE(share->calls().isEmpty()) << "pressed while printing waited";
    EXPECT_TRUE(printing->calls().isEmpty());

    // Releases the preview and the waiting print together; the print must then hand over these
    // bytes unchanged.
    held->setValue(QByteArray("%PDF-1.4 journey"));
    ASSERT_TRUE(spinUntil([&] { return printed.isDone(); }));
    ASSERT_EQ(printing->calls().size(), 1);
    EXPECT_EQ(printing->calls()[0].kind, QStringLiteral("print"));
    EXPECT_EQ(printing->calls()[0].pdf, QByteArray("%PDF-1.4 journey"));
    EXPECT_EQ(printing->calls()[0].name, QStringLiteral("Orvanta - Lisbon_Porto.pdf"));
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(page->previewState(), JourneyExportPage::PreviewState::ready);
}

TEST_F(ExportPage, SharedFilesAreNamedAfterTheJourneyAndAFailureTextStays)
{
    open();
    ASSERT_TRUE(previewDone());
    EXPECT_EQ(page->previewState(), JourneyExportPage::PreviewState::ready);
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("journey_export_page")));

    share->setFail(true);
    press(QStringLiteral("xlsx"));
    EXPECT_EQ(page->error(), QStringLiteral("Operation failed. Try again."));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("journey-export-failed"))->isVisible());
    share->setFail(false);
    press(QStringLiteral("xlsx"));
    press(QStringLiteral("pdf"));
    EXPECT_TRUE(page->error().has_value()) << "a later success leaves the failure text";

    // The fake records the refused call as well, so the list holds two calls and the successful
    // one is at index 1. The PDF is not among them, as it goes through printing.
    ASSERT_EQ(share->calls().size(), 2);
    const SharedFile& sheet = share->calls()[1].file;
    EXPECT_EQ(sheet.fileName, QStringLiteral("Orvanta - Lisbon_Porto.xlsx"));
    EXPECT_EQ(
        sheet.mimeType, QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
    // An xlsx file is a zip archive, and those begin with the letters PK.
    EXPECT_TRUE(sheet.bytes.startsWith("PK"));
    // Sharing the PDF is a call of kind "share" on the printing fake, not on the share fake.
    ASSERT_EQ(printing->calls().size(), 1);
    EXPECT_EQ(printing->calls()[0].kind, QStringLiteral("share"));
    EXPECT_EQ(printing->calls()[0].name, QStringLiteral("Orvanta - Lisbon_Porto.pdf"));
    // No document was held in this test, so these bytes come from the page's own PDF building.
    EXPECT_TRUE(printing->calls()[0].pdf.startsWith("%PDF"));
    EXPECT_FALSE(printing->calls()[0].anchor.isEmpty()) << "anchored at the buttons";
}

TEST_F(ExportPage, ARefusedLedgerFailsThePreviewAndEveryOutput)
{
    open(groupJson(900)); // the shares do not add up to the amount
    ASSERT_TRUE(previewDone());
    EXPECT_EQ(page->previewState(), JourneyExportPage::PreviewState::failed);
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("journey-export-preview-failed"))->isVisible());
    // The preview's failure has its own label; error() belongs to the outputs and stays empty
    // until one of them fails.
    EXPECT_FALSE(page->error().has_value()) << "nothing under the buttons before an output";
    for (const char* kind : { "pdf", "print", "xlsx" }) {
        press(QString::fromLatin1(kind));
        EXPECT_EQ(page->error(), QStringLiteral("Operation failed. Try again.")) << kind;
    }
    // The outputs failed before anything reached the platform side: neither fake was called even
    // once.
    EXPECT_TRUE(printing->calls().isEmpty());
    EXPECT_TRUE(share->calls().isEmpty());
}
