/*
 * Tests the library menu that createPatchMenu builds from the pack registry's patch tree, the
 * preset browser's list and menu, and the bar's library button. Packs are written with writePack
 * and picked up by rescan, which waits until the registry holds the given count. Menus are
 * compared as the text lines that describe produces, so ticks, disabled items, separators and
 * nesting are all checked.
 */
#include "PackFixture.h"

#include "editor/MenuArea.h"
#include "editor/PatchMenu.h"
#include "editor/PresetBrowser.h"

using namespace editor_testing;
using namespace menu_testing;

namespace
{
    struct PatchMenus : PackFixture
    {
        std::vector<std::string> library() { return describe (createPatchMenu (processor->getPackRegistry()->getPatchesTree(), *processor, true)); }
    };

    using Lines = std::vector<std::string>;
} // namespace

// No packs gives one disabled line. A single pack is inlined at the top followed by a separator.
// With several packs, the presets pack's folders are inlined above a separator and the other packs
// become submenus; Alpha comes before Solo although Solo was written first.
TEST_F (PatchMenus, LibraryInlinesThePresetsPackAndTheOnlyPack)
{
    rescan (0);
    EXPECT_EQ (library(), (Lines{"~No libraries found"}));

    writePack ("Solo", {"Bass/Deep.dravo", "Bass/Low.dravo", "Top.dravo"});
    rescan (1);
    EXPECT_EQ (library(), (Lines{"Bass >", "  Deep", "  Low", "Top", "---"}));

    writePack ("Dravolune Presets", {"Factory/Init.dravo"});
    writePack ("Alpha", {"Leads/Saw.dravo", "Leads/Square.dravo"});
    rescan (3);
    EXPECT_EQ (library(), (Lines{"Factory >", "  Init", "---", "Alpha >", "  Leads >", "    Saw", "    Square", "Solo >", "  Bass >",
                                 "    Deep", "    Low", "  Top"}));
}

TEST_F (PatchMenus, TheCurrentPatchIsTickedAlongItsPathAndInert)
{
    writePack ("Dravolune Presets", {"Factory/Init.dravo"});
    writePack ("Alpha", {"Leads/Saw.dravo", "Leads/Square.dravo"});
    writePack ("Beta", {"Pads/Warm.dravo"});
    rescan (3);

    auto menu = createPatchMenu (processor->getPackRegistry()->getPatchesTree(), *processor, true);
    // Loading from the pack gives location type 2 with the pack's ID as base.
    ASSERT_TRUE (choose (menu, {"Alpha", "Leads", "Square"}));
    ASSERT_EQ (processor->getPatchLocationType(), 2);
    ASSERT_EQ (processor->getPatchLocationBase(), "Alpha");
    EXPECT_EQ (processor->getProgramName (0), "Square");

    // The current patch and every submenu on its path are ticked. Choosing it again fails because
    // its item carries no action.
    EXPECT_EQ (library(), (Lines{"Factory >", "  Init", "---", "*Alpha >", "  *Leads >", "    Saw", "    *Square", "Beta >",
                                 "  Pads >", "    Warm"}));
    EXPECT_FALSE (choose (createPatchMenu (processor->getPackRegistry()->getPatchesTree(), *processor, true), {"Alpha", "Leads", "Square"}));

    // The browser lists the patch's folder and steps through it.
    PresetBrowser browser (*processor, processor->getParameterTree());
    // The browser lists the current patch's folder under a pack/folder header and marks the loaded
    // entry. Running the first entry's action loads Saw, and a fresh list then marks Saw current.
    const auto list = browser.getPresetList();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].header, "Alpha/Leads");
    EXPECT_EQ (list[0].name, "Saw");
    EXPECT_FALSE (list[0].current);
    EXPECT_EQ (list[1].name, "Square");
    EXPECT_TRUE (list[1].current);
    EXPECT_EQ (describe (browser.createPresetMenu (list)), (Lines{"# Alpha/Leads", "Saw", "*Square"}));

    list[0].action();
    EXPECT_EQ (processor->getProgramName (0), "Saw");
    EXPECT_TRUE (browser.getPresetList()[0].current);
}

TEST_F (PatchMenus, TheBrowserListsTheCassettesOfTheFolder)
{
    const auto folder = files.getChildFile ("Tapes");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto current = folder.getChildFile ("b.cassette");
    ASSERT_TRUE (processor->saveCassette (current));

    for (const auto* name : {"A", "c"})
        ASSERT_TRUE (current.copyFileTo (folder.getChildFile (juce::String (name) + ".cassette")));

    // The text file in the folder must not appear in the browser's list.
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a cassette"));
    ASSERT_EQ (processor->loadCassette (current).status, LoadResult::loaded);

    PresetBrowser browser (*processor, processor->getParameterTree());
    // Entries are listed in name order (A, b, c) under a folder header, with the loaded cassette
    // ticked. After a new cassette the list is empty.
    EXPECT_EQ (describe (browser.createPresetMenu (browser.getPresetList())), (Lines{"# /Tapes", "A", "*b", "c"}));

    processor->newCassette();
    EXPECT_TRUE (browser.getPresetList().empty());
}

TEST_F (PatchMenus, LibraryButtonOpensTheMenuAndGoesDarkWhenItCloses)
{
    writePack ("Solo", {"Bass/Deep.dravo"});
    rescan (1);
    MenuArea bar (*processor, processor->getParameterTree());
    wrapper.addAndMakeVisible (bar);
    auto& library = bar.getButton (MenuArea::Control::library);
    // A full click opens the menu modally and lights the button. It goes dark only after the menu
    // is dismissed and the message loop has run.
    library.mouseDown (mouseAt (library, {2.0f, 2.0f}));
    library.mouseUp (mouseAt (library, {2.0f, 2.0f}));
    EXPECT_TRUE (library.isOn());
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (editor_testing::pumpUntil ([&]
                                            { return !library.isOn(); }));
}
