/*
 * Drives a DravoPackDownloadDisplay against the fixture's loopback HTTP server. The tests check
 * how the page requests the catalogue, how it orders and labels its rows, how a download moves
 * from its progress bar to an outcome, and how each failure is worded. Each test sets up server
 * responses and the catalogue first, then shows the page and waits for the download manager's
 * snapshot to settle before it inspects rows and buttons. The helpers pump the message loop
 * instead of sleeping, so assertions see the page after its posted callbacks have run. The failure
 * test also lowers the process file-size limit and ignores SIGXFSZ, then puts both back.
 */
#include "PackViewsTestSupport.h"

#include "views/DravoPackDownloadDisplay.h"

#include <csignal>
#include <sys/resource.h>

using namespace pack_views_testing;
using editor_testing::pumpUntil;
namespace
{
    using DownloadDisplayJobState = DravoPackDownloadManager::JobState;

    struct DravoPackDownloadDisplayTest : PackViewsFixture
    {
        // A derived-class member is built after the PackViewsFixture base, so processor already
        // exists when the page takes it.
        DravoPackDownloadDisplay page{processor};

        void SetUp() override
        {
            PackViewsFixture::SetUp();
            // The size is set after the base SetUp. The failure-label geometry checks in the last
            // test measure against these bounds.
            page.setBounds (0, 0, 950, 405);
        }

        /** Shows the page and lets its posted catalogue request run. */
        void showPage()
        {
            // Hiding and then showing gives a real visibility change even if the page is already
            // visible. Each such change is what makes the page request the catalogue once.
            page.setVisible (false);
            page.setVisible (true);
            bool delivered = false;
            // The marker is posted after the page's own request, so once it has run, the earlier
            // posted work has been delivered too.
            juce::MessageManager::callAsync ([&]
                                             { delivered = true; });
            pumpUntil ([&]
                       { return delivered; });
        }

        // Settles when the manager is not loading and has either a loaded catalogue or an error
        // text. It returns false if neither happens within the longer wait limit passed here.
        bool waitForCatalog()
        {
            return pumpUntil ([&]
                              { const auto s = processor.getDownloadManager().getSnapshot();
                                return !s.catalogLoading && (s.catalogLoaded || s.catalogError.isNotEmpty()); },
                              20000);
        }

        // Searches the page's current rows by catalogue id and returns -1 when the id is absent.
        // That -1 is passed unchanged to selectRow and getComponentForRowNumber.
        int rowOf (const juce::String& id) const
        {
            const auto& rows = page.getRows();

            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].item.id == id)
                    return (int) i;

            return -1;
        }

        juce::String selectedId()
        {
            const auto row = page.getListBox().getSelectedRow();
            // Covers both no selection (-1) and an index beyond the current rows, returning an
            // empty id for each.
            return row >= 0 && row < (int) page.getRows().size() ? page.getRows()[(size_t) row].item.id : juce::String();
        }

        DravoPackDownloadDisplay::RowComponent* rowComponent (const juce::String& id)
        {
            // dynamic_cast gives nullptr when the list box has no component for the row or it is
            // another type, so callers check the result before using it.
            return dynamic_cast<DravoPackDownloadDisplay::RowComponent*> (page.getListBox().getComponentForRowNumber (rowOf (id)));
        }

        void clickInstall()
        {
            auto& button = page.getInstallButton();
            // Fails with the button's current text when it is disabled, so the message shows which
            // state the page was in.
            ASSERT_TRUE (button.isEnabled()) << button.getButtonText();
            button.triggerClick();
            // triggerClick delivers the click through the message loop, so this pumps until the
            // button no longer shows as down.
            pumpUntil ([&]
                       { return !button.isDown(); });
        }
    };
} // namespace

// A 500 response must become the status text after exactly one request. Serving a catalogue then
// lets the next showing request again, but a showing after a success must not.
TEST_F (DravoPackDownloadDisplayTest, TheCatalogueIsRequestedOncePerShowingAndAgainAfterAnError)
{
    const auto path = DravoPackDownloadManager::catalogPath;
    processor.getDownloadManager().setContentServer (server.getBaseAddress());
    server.setTextResponse (path, 500, "down");

    // Before any showing, the label already holds the loading text.
    EXPECT_EQ (page.getStatusLabel().getText(), "Loading catalog...");
    showPage();
    ASSERT_TRUE (waitForCatalog());
    const auto error = processor.getDownloadManager().getSnapshot().catalogError;
    ASSERT_TRUE (error.isNotEmpty());
    EXPECT_TRUE (pumpUntil ([&]
                            { return page.getStatusLabel().getText() == error; }));
    EXPECT_TRUE (page.getStatusLabel().isVisible());
    EXPECT_EQ (server.getRequestCount (path), 1);

    // An empty catalogue loads successfully but yields no rows, so the status label explains that
    // instead of an error.
    serveCatalog ({});
    showPage();
    ASSERT_TRUE (waitForCatalog());
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.getStatusLabel().getText() == "No downloads available."; }));
    EXPECT_EQ (server.getRequestCount (path), 2);

    // The third showing follows a successful load, so the request count stays at 2. With no rows
    // selected, the install button is disabled and keeps its default text.
    showPage();
    EXPECT_EQ (server.getRequestCount (path), 2);
    EXPECT_FALSE (page.getInstallButton().isEnabled());
    EXPECT_EQ (page.getInstallButton().getButtonText(), "Install Dravopack");
}

TEST_F (DravoPackDownloadDisplayTest, ADownloadShowsItsBarThenItsOutcomeAndTheSelectionFollowsTheEntry)
{
    const auto keysData = packBytes ("Keys", "1.0.0");
    auto keys = serveEntry ("keys", "Keys", "1.0.0", keysData);
    // The sha256 is overridden so this entry's download fails its check. That is how the end of
    // the test reaches "Retry Download".
    auto bad = serveEntry ("bad", "Bad", "1.0.0", packBytes ("Bad", "1.0.0"), [] (juce::DynamicObject& o)
                           { o.setProperty ("sha256", juce::String::repeatedString ("0", 64)); });
    // formatVersion 3 makes the entry unsupported. The websiteUrl is what enables the visit-link
    // button when the entry is selected.
    auto future = serveEntry ("future", "Future", "1.0.0", keysData, [] (juce::DynamicObject& o)
                              { o.setProperty ("formatVersion", 3); o.setProperty ("websiteUrl", "https://example.com/future"); });
    serveCatalog ({future, keys, bad});

    LoopbackHttpServer::Response stalled;
    stalled.body = keysData;
    // The server stops after half the body, so the job stays in the downloading state long enough
    // for the bar and the Cancel text to be observed.
    stalled.stallAfterBytes = (juce::int64) keysData.getSize() / 2;
    server.setResponse ("/packs/keys", stalled);

    // Scanning no folders leaves nothing installed, so both supported entries start as
    // installable.
    ASSERT_TRUE (scanFolders ({}, 0));
    showPage();
    ASSERT_TRUE (waitForCatalog());
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.getRows().size() == 3; }));
    EXPECT_FALSE (page.getStatusLabel().isVisible());

    // Installable entries first, by name; the unsupported one last, greyed, with its link.
    EXPECT_EQ (rowOf ("bad"), 0);
    // Worked order: "Bad" and "Keys" are installable and sort by name, giving rows 0 and 1. The
    // unsupported "Future" comes last at row 2.
    EXPECT_EQ (rowOf ("keys"), 1);
    EXPECT_EQ (rowOf ("future"), 2);
    page.getListBox().selectRow (rowOf ("future"));
    EXPECT_EQ (page.getInstallButton().getButtonText(), "Unsupported");
    EXPECT_FALSE (page.getInstallButton().isEnabled());
    EXPECT_TRUE (page.getVisitLinkButton().isEnabled());

    page.getListBox().selectRow (rowOf ("keys"));
    EXPECT_EQ (page.getInstallButton().getButtonText(), "Install Dravopack");
    EXPECT_FALSE (page.getVisitLinkButton().isEnabled());
    clickInstall();

    // Both conditions are needed: the server has stalled mid-body and the page's job view reports
    // downloading. Only then do the button text and bar reflect an in-flight download.
    ASSERT_TRUE (pumpUntil ([&]
                            { return server.isStalled() && page.findJob ("keys").has_value() && page.findJob ("keys")->state == DownloadDisplayJobState::downloading; },
                            20000));
    EXPECT_EQ (page.getInstallButton().getButtonText(), "Cancel Download");
    EXPECT_TRUE (page.getInstallButton().isEnabled());
    ASSERT_NE (rowComponent ("keys"), nullptr);
    EXPECT_TRUE (rowComponent ("keys")->isBarShown());
    EXPECT_GE (rowComponent ("keys")->getProgress(), 0.0);
    // Only the downloading row shows a bar, and the idle "bad" row does not.
    EXPECT_FALSE (rowComponent ("bad")->isBarShown());

    // Letting the rest of the body through allows the job to finish, install, and be picked up by
    // the registry as one pack.
    server.releaseStall();
    ASSERT_TRUE (waitForJob ("keys", DownloadDisplayJobState::installed));
    ASSERT_TRUE (waitForPacks (1));
    page.refresh(); // what the overlay does when the registry reports the new pack

    // Installed now: it sorts into the lower group, after "Future", and stays selected.
    EXPECT_EQ (selectedId(), "keys");
    // After the move the rows are bad (0), future (1), keys (2).
    EXPECT_EQ (rowOf ("keys"), 2);
    EXPECT_EQ (page.getInstallButton().getButtonText(), "Installed");
    EXPECT_FALSE (page.getInstallButton().isEnabled());
    EXPECT_FALSE (rowComponent ("keys")->isBarShown());

    page.getListBox().selectRow (rowOf ("bad"));
    // This download completes but fails the overridden checksum, so the job ends failed and the
    // button offers a retry.
    clickInstall();
    ASSERT_TRUE (waitForJob ("bad", DownloadDisplayJobState::failed));
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.getInstallButton().getButtonText() == "Retry Download"; }));
    EXPECT_TRUE (page.getInstallButton().isEnabled());
}

// Each case breaks one thing, starts a download, and checks that the failure label beside the
// button shows the manager's exact wording. The case then repairs the breakage before the next one
// runs.
TEST_F (DravoPackDownloadDisplayTest, AFailedDownloadSaysWhyBesideRetryInTheManagersWords)
{
    const auto data = packBytes ("Keys", "1.0.0");
    // Every entry shares the same small pack bytes and uses its id as its display name, so only
    // the per-entry extra changes the outcome.
    const auto entryFor = [&] (const juce::String& id, const std::function<void (juce::DynamicObject&)>& extra = {})
    { return serveEntry (id, id, "1.0.0", data, extra); };

    // A 503 with a normal body checks that the status code alone decides the failure.
    LoopbackHttpServer::Response overloaded;
    overloaded.status = 503;
    overloaded.body = data;

    juce::Random random (7);
    // 256 KB of seeded random bytes is larger than the 64 KB file-size limit set in the "full"
    // case, so writing this pack must exceed that limit.
    juce::MemoryBlock large (256 * 1024);
    random.fillBitsRandomly (large.getData(), large.getSize());

    const juce::Array<juce::var> entries{
        entryFor ("checksum", [] (juce::DynamicObject& o)
                  { o.setProperty ("sha256", juce::String::repeatedString ("0", 64)); }),
        entryFor ("server"),
        entryFor ("offline", [] (juce::DynamicObject& o)
                  { o.setProperty ("downloadUrl", "http://127.0.0.1:1/packs/offline"); }),
        entryFor ("unwritable"),
        serveEntry ("full", "full", "1.0.0", large),
    };
    // Set after serveEntry so this response replaces the normal one for the "server" entry.
    server.setResponse ("/packs/server", overloaded);
    serveCatalog (entries);

    ASSERT_TRUE (scanFolders ({}, 0));
    showPage();
    ASSERT_TRUE (waitForCatalog());
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.getRows().size() == (size_t) entries.size(); }));

    // The "unwritable" case replaces this folder with a plain file and later deletes that file.
    const auto downloadFolder = DravoPackRegistry::getDownloadFolder();

    struct Case
    {
        const char* id;
        const char* says;
        std::function<void()> breakIt, mendIt;
    };

    rlimit savedLimit{};
    // The current limit is saved so the "full" case can lower only the soft limit and then restore
    // it.
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &savedLimit), 0);
    // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. Ignoring it makes
    // the write fail with an error instead, which the manager reports.
    const auto savedSignal = std::signal (SIGXFSZ, SIG_IGN);

    const Case cases[] = {
        {"checksum", "Downloaded file checksum does not match catalog.", {}, {}},
        {"server", "the Dravopack download is temporarily unavailable (server error 503). Please try again later.", {}, {}},
        {"offline", "Unable to reach the Dravopack download. Check your Internet connection or firewall settings, then try again.", {}, {}},
        // The install folder cannot be made: a file stands in its place.
        {"unwritable", "Unable to prepare Dravopack install folder.", [&]
         { downloadFolder.deleteRecursively(); ASSERT_TRUE (downloadFolder.replaceWithText ("not a folder")); },
         [&]
         { downloadFolder.deleteFile(); }},
        // A full disk: no file may grow past 64 KB while the pack downloads.
        {"full", "Download failed while writing data.", [&]
         { rlimit small = savedLimit; small.rlim_cur = 64 * 1024; ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0); },
         [&]
         { setrlimit (RLIMIT_FSIZE, &savedLimit); }},
    };

    for (const auto& c : cases)
    {
        if (c.breakIt)
            c.breakIt();

        page.getListBox().selectRow (rowOf (c.id));
        // Before the click, no failure reason may be shown for the newly selected entry.
        EXPECT_FALSE (page.getFailureLabel().isVisible()) << c.id;
        clickInstall();
        const bool failed = waitForJob (c.id, DownloadDisplayJobState::failed);

        // Repairs happen before the ASSERTs below. An ASSERT failure returns from the test, and
        // repairing first keeps the folder and the file-size limit from staying broken for later
        // tests.
        if (c.mendIt)
            c.mendIt();

        ASSERT_TRUE (failed) << c.id;
        ASSERT_TRUE (pumpUntil ([&]
                                { return page.getInstallButton().getButtonText() == "Retry Download"; }))
            << c.id;
        EXPECT_TRUE (page.getFailureLabel().isVisible()) << c.id;
        EXPECT_EQ (page.getFailureLabel().getText(), juce::String (c.says)) << c.id;

        // Beside the button, inside the page, below it.
        const auto label = page.getFailureLabel().getBounds(), button = page.getInstallButton().getBounds();
        // The label must sit at or below the button's bottom edge and fit fully inside the page.
        EXPECT_GE (label.getY(), button.getBottom()) << c.id;
        EXPECT_TRUE (page.getLocalBounds().contains (label)) << c.id;
    }

    // Puts back whatever SIGXFSZ handler was in place before the loop.
    std::signal (SIGXFSZ, savedSignal);

    // Another entry selected: its own state, no reason shown.
    page.getListBox().deselectAllRows();
    // With no row selected, the failure label is hidden again.
    EXPECT_FALSE (page.getFailureLabel().isVisible());
}
