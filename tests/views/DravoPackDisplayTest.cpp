#include "PackViewsTestSupport.h"

#include "common/TrashFolder.h"
#include "views/DravoPackDisplay.h"

#include <unistd.h>

using namespace pack_views_testing;
using editor_testing::mouseAt;
using editor_testing::pumpUntil;
using Tab = DravoPackTabs::Tab;

namespace
{
    struct DravoPackDisplayTest : PackViewsFixture
    {
        std::unique_ptr<DravoPackDisplay> display = std::make_unique<DravoPackDisplay> (processor);

        void show (int page)
        {
            processor.setOverlayPage (page);
            display->setVisible (true);
            display->showPage (page);
        }

        /** Clicks a button as the mouse would and lets the click arrive. */
        static void click (juce::Button& button)
        {
            // ASSERT inside a helper only returns from the helper, which is why it returns void.
            ASSERT_TRUE (button.isEnabled()) << button.getButtonText();
            button.triggerClick();
            testing_support::runMessageLoop (0);
            // Waits for the button to come back up, so the click has finished before the next
            // step. The last loop run lets any follow-up messages arrive.
            pumpUntil ([&]
                       { return !button.isDown(); });
            testing_support::runMessageLoop (5);
        }
    };
} // namespace

TEST_F (DravoPackDisplayTest, EachPageRaisesItsTabAndShowsOnlyItsPage)
{
    struct Case
    {
        int page;
        Tab tab;
        bool installed, downloads, folders;
    };

    // The order switches between tabs and back, so each case must both raise its own tab and hide
    // the sub-pages of the case before it.
    const Case cases[] = {
        {6, Tab::downloads, false, true, false},
        {2, Tab::userFolders, false, false, true},
        {5, Tab::installed, true, false, false},
        {3, Tab::installed, true, false, false},
    };

    for (const auto& c : cases)
    {
        show (c.page);
        EXPECT_EQ (display->getTabs().getCurrentTab(), c.tab) << c.page;
        EXPECT_EQ (display->getInstalledPage().isVisible(), c.installed) << c.page;
        EXPECT_EQ (display->getDownloadDisplay().isVisible(), c.downloads) << c.page;
        EXPECT_EQ (display->getSearchPathDisplay().isVisible(), c.folders) << c.page;
    }
}

TEST_F (DravoPackDisplayTest, TabClicksAskTheProcessorAndTheCurrentTabWinsItsOverlap)
{
    show (5);
    auto& tabs = display->getTabs();
    ASSERT_EQ (tabs.getBounds(), juce::Rectangle<int> (50, 66, 840, 29));

    struct Case
    {
        juce::Point<float> point;
        int expectedPage;
    };

    // Points are in the tabs' own coordinates, which lie 840×29 at (50, 66). At (293, 26) the
    // Installed and Downloads tabs overlap, and the current tab takes the click.
    const Case cases[] = {
        {{293.0f, 26.0f}, 5}, // the 10 px shared by Installed (current) and Downloads
        {{240.0f, 20.0f}, 5}, // the current tab itself
        {{150.0f, 20.0f}, 5}, // no tab
        {{350.0f, 20.0f}, 6},
        {{450.0f, 20.0f}, 2},
    };

    for (const auto& c : cases)
    {
        // Resets the processor's page for each point. A click changes only the processor's page,
        // and the tab shown stays Installed until `showPage` is called.
        processor.setOverlayPage (5);
        tabs.mouseDown (mouseAt (tabs, c.point));
        EXPECT_EQ (processor.getOverlayPage(), c.expectedPage) << c.point.toString();
        EXPECT_EQ (tabs.getCurrentTab(), Tab::installed); // only showPage changes it
    }
}

TEST_F (DravoPackDisplayTest, CloseClosesTheCurrentPageAndLowerClicksPassThrough)
{
    show (6);
    // Opens a link prompt first, to check that closing and hiding take the pending action with
    // them.
    display->getActionOverlay().showVisitLink (juce::URL ("https://example.com"));
    click (display->getCloseButton());
    EXPECT_EQ (processor.getOverlayPage(), 0);

    // The main area hides the overlay; its panel and action go with it.
    display->setVisible (false);
    EXPECT_FALSE (display->getActionOverlay().isVisible());
    EXPECT_FALSE (display->getActionOverlay().hasAction());

    // The parent is covered by a component beneath the display. Clicks at y = 404 must land in the
    // display and clicks at y = 405 must reach the component beneath.
    juce::Component parent, beneath;
    parent.setSize (950, 650);
    parent.setVisible (true);
    beneath.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (beneath);
    parent.addAndMakeVisible (*display);
    show (5);

    EXPECT_TRUE (display->isParentOf (parent.getComponentAt (60, 404)) || parent.getComponentAt (60, 404) == display.get());
    EXPECT_EQ (parent.getComponentAt (60, 405), &beneath);
    parent.removeChildComponent (display.get());
}

TEST_F (DravoPackDisplayTest, LinkPromptAsksFirstAndHidesBeforeOpening)
{
    show (5);
    auto& prompt = display->getActionOverlay();
    std::vector<bool> visibleAtLaunch;
    // Records whether the prompt is still visible at the moment of launch. A single `false` proves
    // it hides before the link is opened.
    DesktopLauncher::ScopedStarter starter ([&] (const juce::StringArray&)
                                            { visibleAtLaunch.push_back (prompt.isVisible()); return true; });

    // An empty URL is still shown as a question, but with a placeholder text and a disabled
    // confirm button.
    prompt.showVisitLink (juce::URL());
    EXPECT_TRUE (prompt.isVisible());
    EXPECT_EQ (prompt.getTitle(), "Visit Dravopack Link?");
    EXPECT_EQ (prompt.getMessage(), "This link will open in your default web browser:\n\n(No valid link found)");
    EXPECT_FALSE (prompt.getConfirmButton().isEnabled());
    click (prompt.getCancelButton());
    EXPECT_FALSE (prompt.isVisible());

    prompt.showVisitLink (juce::URL ("https://example.com/packs?id=7"));
    EXPECT_EQ (prompt.getMessage(), "This link will open in your default web browser:\n\nhttps://example.com/packs?id=7");
    click (prompt.getConfirmButton());
    EXPECT_EQ (visibleAtLaunch, std::vector<bool> ({false}));

    // A page change drops the question without acting.
    prompt.showVisitLink (juce::URL ("https://example.com"));
    show (6);
    EXPECT_FALSE (prompt.isVisible());
    EXPECT_FALSE (prompt.hasAction());
    EXPECT_EQ (visibleAtLaunch.size(), 1u);
}

TEST_F (DravoPackDisplayTest, OpenIsOfferedOnlyForALinkTheLauncherOpensAndAFailedStartSaysSo)
{
    show (5);
    auto& prompt = display->getActionOverlay();
    std::vector<juce::StringArray> launches;
    bool starts = true;
    // Records each argument list and returns `starts`, so one test can cover both successful and
    // failed starts.
    DesktopLauncher::ScopedStarter starter ([&] (const juce::StringArray& a)
                                            { launches.push_back (a); return starts; });

    // A click as the mouse makes it, waited for until it took effect (a button
    // hidden by its own click would keep its pressed look while hidden).
    const auto press = [] (juce::Button& button, std::function<bool()> done)
    {
        ASSERT_TRUE (button.isEnabled()) << button.getButtonText();
        button.triggerClick();
        ASSERT_TRUE (pumpUntil (std::move (done))) << button.getButtonText();
    };
    const auto closed = [&]
    { return !prompt.isVisible(); };

    struct Case
    {
        const char* link;
        const char* opened; // what the browser gets; empty when "Open" is not offered
    };

    const Case cases[] = {
        {"http://maker.example/packs", "http://maker.example/packs"},
        {"https://maker.example/packs?id=7", "https://maker.example/packs?id=7"},
        {"www.maker.example", "https://www.maker.example"},
        {"mailto:someone@maker.example", ""},
        {"file:///etc/passwd", ""},
        {"", ""},
    };

    for (const auto& c : cases)
    {
        launches.clear();
        prompt.showVisitLink (juce::URL (c.link));
        const juce::String opened (c.opened);
        const auto shown = opened.isNotEmpty() ? opened : juce::String ("(No valid link found)");
        EXPECT_EQ (prompt.getMessage(), "This link will open in your default web browser:\n\n" + shown) << c.link;
        EXPECT_EQ (prompt.getConfirmButton().isEnabled(), opened.isNotEmpty()) << c.link;

        if (opened.isEmpty())
        {
            press (prompt.getCancelButton(), closed);
            continue;
        }

        press (prompt.getConfirmButton(), [&]
               { return !launches.empty(); });
        ASSERT_EQ (launches.size(), 1u) << c.link;
        // The opener is run with the link as its only argument.
        EXPECT_EQ (launches[0], juce::StringArray ("xdg-open", opened));
        EXPECT_FALSE (prompt.isVisible()) << c.link;
    }

    // No opener could be started: the panel comes back and says so in one line.
    starts = false;
    prompt.showVisitLink (juce::URL ("https://maker.example"));
    press (prompt.getConfirmButton(), [&]
           { return prompt.getTitle() != "Visit Dravopack Link?"; });
    EXPECT_TRUE (prompt.isVisible());
    EXPECT_EQ (prompt.getTitle(), "Could Not Open Link");
    EXPECT_EQ (prompt.getMessage(), "No web browser could be started to open https://maker.example");
    EXPECT_FALSE (prompt.getMessage().containsChar ('\n'));
    EXPECT_FALSE (prompt.getConfirmButton().isEnabled());
    press (prompt.getCancelButton(), closed);
}

TEST_F (DravoPackDisplayTest, OpenSaysSoWhenNoOpenerCouldBeStarted)
{
    show (5);
    auto& prompt = display->getActionOverlay();
    // The working opener writes its first argument here, so the link it received can be read back.
    const auto received = temp["received"];

    const auto program = [&] (const juce::String& name, const juce::String& content)
    {
        const auto file = temp[name];
        file.replaceWithText (content, false, false, "\n");
        file.setExecutePermission (true);
        return file;
    };

    struct Case
    {
        const char* what;
        juce::File opener;
        bool saysSo;
    };

    // The real start, with these programs in place of the desktop's opener.
    const Case cases[] = {
        {"no opener", temp["missing-opener"], true},
        {"an opener that fails to start", program ("broken-opener", "#!/nonexistent/dravolune-shell\n"), true},
        {"an opener that starts", program ("opener", "#!/bin/sh\nprintf '%s' \"$1\" > '" + received.getFullPathName() + "'\n"), false},
    };

    for (const auto& c : cases)
    {
        bool asked = false;
        // Replaces only the program path and keeps the arguments, then uses the real detached
        // start.
        DesktopLauncher::ScopedStarter starter ([&] (const juce::StringArray& a)
                                                {
                                                    asked = true;
                                                    auto replaced = a;
                                                    replaced.set (0, c.opener.getFullPathName());
                                                    return DesktopLauncher::startDetached (replaced); });

        prompt.showVisitLink (juce::URL ("https://maker.example/packs"));
        prompt.getConfirmButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&]
                                { return asked; }))
            << c.what;

        EXPECT_EQ (prompt.isVisible(), c.saysSo) << c.what;

        if (c.saysSo)
        {
            EXPECT_EQ (prompt.getTitle(), "Could Not Open Link") << c.what;
            EXPECT_EQ (prompt.getMessage(), "No web browser could be started to open https://maker.example/packs") << c.what;
            EXPECT_FALSE (prompt.getConfirmButton().isEnabled()) << c.what;
            // Hides the error panel so the next case starts from a closed prompt.
            prompt.hide();
        }
    }

    // The one that started got the link.
    ASSERT_TRUE (pumpUntil ([&]
                            { return DesktopLauncher::getNumUnreaped() == 0 && received.existsAsFile(); }));
    EXPECT_EQ (received.loadFileAsString(), "https://maker.example/packs");
}

//==============================================================================
namespace
{
    /** Updates installed from the catalogue over older copies kept in a user folder. */
    struct CleanupTest : DravoPackDisplayTest
    {
        // Points the data home into the temp folder, so downloads and the trash stay inside the
        // test's files.
        ScopedDataHome dataHome{temp["data"]};
        juce::StringArray names;

        juce::File previousFile (const juce::String& name) { return temp["user"].getChildFile (name + ".dravopack"); }
        juce::File newFile (const juce::String& name) { return DravoPackRegistry::getDownloadFolder().getChildFile (name + ".dravopack"); }

        /** Installs 1.2.0 of each pack over its 1.1.0 and waits for the registry to list the new files. */
        void updatePacks (const juce::StringArray& packNames)
        {
            names = packNames;
            juce::Array<juce::var> entries;

            for (auto& name : names)
            {
                writePack (previousFile (name), {name, "1.1.0", "Halvenmoor", {}});
                entries.add (serveEntry (name.toLowerCase(), name, "1.2.0", packBytes (name, "1.2.0")));
            }

            ASSERT_TRUE (scanFolders ({temp["user"]}, (size_t) names.size()));
            serveCatalog (entries);
            auto& manager = processor.getDownloadManager();
            manager.requestCatalog();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return manager.getSnapshot().catalogLoaded; },
                                    20000));

            for (auto& name : names)
                manager.startDownload (name.toLowerCase(), previousFile (name));

            for (auto& name : names)
                ASSERT_TRUE (waitForJob (name.toLowerCase(), DravoPackDownloadManager::JobState::installed)) << name;

            ASSERT_TRUE (pumpUntil ([&]
                                    {
                if (registry().isScanning())
                    return false;

                for (auto& name : names)
                    if (auto pack = registry().getPack (name); pack == nullptr || pack->getInfo().file != newFile (name))
                        return false;

                return true; },
                                    20000));
        }

        // Builds the exact text of the removal question for one pack.
        juce::String promptMessageFor (const juce::String& name)
        {
            return "\"" + name + "\" was updated successfully.\n\nThe previous file is still installed outside Dravolune's Downloads folder. Remove it now?";
        }
    };
} // namespace

TEST_F (CleanupTest, RemoveTrashesTheOldFileAndRequestsComeInTurn)
{
    updatePacks ({"Keys", "Pads", "Vox"});
    auto& prompt = display->getActionOverlay();

    // A file that vanished meanwhile needs no question.
    ASSERT_TRUE (previousFile ("Vox").deleteFile());

    // Opening the Downloads page shows the first request, Keys. Each later request waits for an
    // explicit `showPendingCleanupRequest` call.
    show (6); // asks for the first request
    ASSERT_TRUE (prompt.isVisible());
    EXPECT_EQ (prompt.getTitle(), "Remove Old Dravopack?");
    EXPECT_EQ (prompt.getMessage(), promptMessageFor ("Keys"));
    EXPECT_EQ (prompt.getConfirmButton().getButtonText(), "Remove");

    // "Cancel" keeps the file; the next request waits for the next call.
    click (prompt.getCancelButton());
    EXPECT_FALSE (prompt.isVisible());
    EXPECT_TRUE (previousFile ("Keys").existsAsFile());

    display->showPendingCleanupRequest();
    ASSERT_TRUE (prompt.isVisible());
    EXPECT_EQ (prompt.getMessage(), promptMessageFor ("Pads"));
    click (prompt.getConfirmButton());

    // Removing moves the old file into the trash and writes an info file that records its original
    // path.
    EXPECT_FALSE (previousFile ("Pads").exists());
    const auto trash = TrashFolder::getLocation();
    EXPECT_TRUE (trash.getChildFile ("files/Pads.dravopack").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Pads.dravopack.trashinfo").loadFileAsString().contains ("Path=" + previousFile ("Pads").getFullPathName()));
    // Confirming Pads does not chain on to Vox, because Vox's file is gone. The final call finds
    // nothing left to ask.
    EXPECT_FALSE (prompt.isVisible()); // the vanished file was passed over

    display->showPendingCleanupRequest();
    EXPECT_FALSE (prompt.isVisible());
}

TEST_F (CleanupTest, AFileThatCannotBeTrashedOffersItsFolder)
{
    updatePacks ({"Keys"});
    LaunchRecorder launcher;

    // A read-only folder stops the old file from being moved.
    temp["user"].setReadOnly (true);

    // The super-user ignores the read-only flag, so the test blocks the trash instead by turning
    // the data home into a plain file.
    if (geteuid() == 0) // the super-user writes anywhere: block the trash instead
    {
        ASSERT_TRUE (temp["data"].replaceWithText ("not a folder"));
    }

    auto& prompt = display->getActionOverlay();
    show (6);
    ASSERT_EQ (prompt.getMessage(), promptMessageFor ("Keys"));
    click (prompt.getConfirmButton());

    ASSERT_TRUE (prompt.isVisible());
    EXPECT_EQ (prompt.getTitle(), "Could Not Remove Dravopack");
    EXPECT_EQ (prompt.getMessage(), "Dravolune could not remove the previous file. You may not have permission to modify its folder.\n\n"
                                    "Show the file in its folder so you can remove it manually?");
    EXPECT_TRUE (previousFile ("Keys").existsAsFile());

    // Confirming the error opens the folder that holds the file rather than the file itself. Write
    // access is restored afterwards so the temp folder can be removed.
    click (prompt.getConfirmButton());
    EXPECT_FALSE (prompt.isVisible());
    ASSERT_EQ (launcher.launches.size(), 1u);
    EXPECT_EQ (launcher.launches[0], juce::StringArray ("xdg-open", temp["user"].getFullPathName()));
    temp["user"].setReadOnly (false);
}

TEST_F (CleanupTest, ARequestWaitsUntilTheRegistryListsTheUpdate)
{
    updatePacks ({"Keys"});
    // Moving the new file away and rescanning makes the registry list the old copy again. Showing
    // the page must then not ask about removing that copy.
    const auto parked = temp["parked.dravopack"];
    ASSERT_TRUE (newFile ("Keys").moveFileTo (parked));
    processor.rescanPacks();
    ASSERT_TRUE (pumpUntil ([&]
                            { return !registry().isScanning() && registry().getPack ("Keys") != nullptr && registry().getPack ("Keys")->getInfo().file == previousFile ("Keys"); },
                            20000));

    show (6);
    EXPECT_FALSE (display->getActionOverlay().isVisible());

    // Once the downloaded file is back and listed again, the pending request is asked.
    ASSERT_TRUE (parked.moveFileTo (newFile ("Keys")));
    processor.rescanPacks();
    ASSERT_TRUE (pumpUntil ([&]
                            { return !registry().isScanning() && registry().getPack ("Keys")->getInfo().file == newFile ("Keys"); },
                            20000));

    display->showPendingCleanupRequest();
    EXPECT_EQ (display->getActionOverlay().getMessage(), promptMessageFor ("Keys"));
}
