/*
 * Checks DravoPackInstalledPage against packs written to a temporary folder and scanned by the
 * registry. One test covers the text each list row shows, and the other covers how the selection
 * enables the Show in Folder and Visit Link buttons and how a rescan clears it. Rows are read
 * through DravoPackListComponent::describe and joined into one string per pack, so each
 * expectation lists name, maker, version, availability, size and alpha in that order.
 */
#include "PackViewsTestSupport.h"

#include "views/DravoPackInstalledPage.h"
#include "widgets/EditorHelpers.h"

using namespace pack_views_testing;
using editor_testing::pumpUntil;

namespace
{
    struct DravoPackInstalledPageTest : PackViewsFixture
    {
        DravoPackInstalledPage page{processor};

        void SetUp() override
        {
            PackViewsFixture::SetUp();
            page.setBounds (0, 0, 950, 405);
        }

        void showPage()
        {
            // Hiding and then showing gives a real visibility change, so the page reacts as it
            // does when it is opened.
            page.setVisible (false);
            page.setVisible (true);
        }

        static void click (juce::Button& button)
        {
            ASSERT_TRUE (button.isEnabled()) << button.getButtonText();
            button.triggerClick();
            pumpUntil ([&]
                       { return !button.isDown(); });
            // After the click has been delivered, a few more message-loop passes let any work the
            // button posted finish.
            testing_support::runMessageLoop (5);
        }
    };

    juce::String joined (const DravoPackListComponent::RowTexts& t)
    {
        // Alpha is printed with two decimals, so a dimmed row reads "0.50" and a normal one
        // "1.00".
        return t.name + "|" + t.maker + "|" + t.version + "|" + t.availabilityText + "|" + t.size + "|" + juce::String (t.alpha, 2);
    }
} // namespace

TEST_F (DravoPackInstalledPageTest, RowsShowWhatTheRegistryFound)
{
    const auto folder = temp["packs"];
    // The four fields are name, version, maker and link. The 3 passed for "Future" makes it a
    // format the page marks unsupported.
    const auto keys = writePack (folder.getChildFile ("Keys.dravopack"), {"Grand Keys", "1.0.0", "Halvenmoor", "https://example.com/keys"});
    const auto future = writePack (folder.getChildFile ("Future.dravopack"), {"Future", "2.0.0", "Later", {}}, 3);
    const auto plain = writePack (folder.getChildFile ("Plain.dravopack"), {"Plain", {}, {}, {}});
    // An empty file with the pack extension still counts toward the four found packs. Its row
    // shows the file name, "Not available", an unknown size and half alpha.
    ASSERT_TRUE (folder.getChildFile ("Empty.dravopack").create().wasOk());
    ASSERT_TRUE (scanFolders ({folder}, 4));
    showPage();

    auto sizeOf = [] (const juce::File& f)
    { return formatByteSize (f.getSize()); };

    // In identifier order, whether opened or not.
    const juce::StringArray expected{
        "Empty|||Not available|??? MB|0.50",
        "Future  [UNSUPPORTED]|Later|2.0.0||" + sizeOf (future) + "|0.50",
        "Grand Keys|Halvenmoor|1.0.0||" + sizeOf (keys) + "|1.00",
        "Plain||||" + sizeOf (plain) + "|1.00",
    };

    juce::StringArray shown;

    for (auto& p : page.getList().getPacks())
        shown.add (joined (DravoPackListComponent::describe (p)));

    EXPECT_EQ (shown, expected);

    // An online-only pack has no file behind it, so its size is unknown and its availability text
    // is "Online only".
    DravoPackInfo online;
    online.name = "Cloud";
    online.availability = DravoPackInfo::Availability::onlineOnly;
    page.getList().setPacks ({online});
    EXPECT_EQ (joined (DravoPackListComponent::describe (page.getList().getPacks()[0])), "Cloud|||Online only|??? MB|0.50");
}

TEST_F (DravoPackInstalledPageTest, SelectionDrivesTheButtonsAndRescanClearsIt)
{
    ASSERT_TRUE (scanFolders ({}, 0));
    showPage();
    // With no packs, only Rescan is enabled because the other two buttons need a selection.
    EXPECT_EQ (page.getList().getListBox().getModel()->getNumRows(), 0);
    EXPECT_FALSE (page.getShowInFolderButton().isEnabled());
    EXPECT_FALSE (page.getVisitLinkButton().isEnabled());
    EXPECT_TRUE (page.getRescanButton().isEnabled());

    const auto folder = temp["packs"];
    writePack (folder.getChildFile ("Keys.dravopack"), {"Keys", "1.0.0", "Halvenmoor", "https://example.com/keys?a=1"});
    writePack (folder.getChildFile ("Pads.dravopack"), {"Pads", "1.0.0", "Halvenmoor", {}});
    ASSERT_TRUE (scanFolders ({folder}, 2));
    showPage();

    // Records launched commands. Show in Folder is expected to produce exactly one launch of
    // xdg-open on the pack's folder.
    LaunchRecorder launcher;
    std::vector<juce::URL> visited;
    // Visit Link goes through this callback and not the launcher, which is why exactly one launch
    // is recorded for the two clicks.
    page.onVisitLink = [&] (const juce::URL& url)
    { visited.push_back (url); };

    page.getList().getListBox().selectRow (0);
    ASSERT_TRUE (page.getSelectedPack().has_value());
    EXPECT_EQ (page.getSelectedPack()->name, "Keys");
    click (page.getShowInFolderButton());
    click (page.getVisitLinkButton());
    ASSERT_EQ (launcher.launches.size(), 1u);
    EXPECT_EQ (launcher.launches[0], juce::StringArray ("xdg-open", folder.getFullPathName()));
    ASSERT_EQ (visited.size(), 1u);
    // The query string of the link reaches the callback unchanged.
    EXPECT_EQ (visited[0].toString (true), "https://example.com/keys?a=1");

    page.getList().getListBox().selectRow (1);
    EXPECT_TRUE (page.getShowInFolderButton().isEnabled());
    // "Pads" was written without a link, so only Show in Folder stays enabled.
    EXPECT_FALSE (page.getVisitLinkButton().isEnabled());

    // A refill that removes the selected row reports an empty selection.
    page.getList().setPacks ({page.getList().getPacks()[0]});
    EXPECT_FALSE (page.getSelectedPack().has_value());

    page.getList().setPacks (registry().getPackInfos());
    page.getList().getListBox().selectRow (0);
    // The rescan clears both the page's selected pack and the list box selection, and it disables
    // both selection buttons. waitForPacks then confirms the two packs come back.
    click (page.getRescanButton());
    EXPECT_FALSE (page.getSelectedPack().has_value());
    EXPECT_EQ (page.getList().getListBox().getSelectedRow(), -1);
    EXPECT_FALSE (page.getShowInFolderButton().isEnabled());
    EXPECT_FALSE (page.getVisitLinkButton().isEnabled());
    EXPECT_TRUE (waitForPacks (2));
}
