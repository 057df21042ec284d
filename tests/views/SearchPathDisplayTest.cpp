/*
 * Tests the folder search-path page. A fixture writes a folder list to the preferences and hides
 * then reshows the page, then compares the folder names the list component shows with the names
 * stored in the preferences. The cases cover the default setting showing no rows, drops inserted
 * at the row under the pointer, button and move edits written back, and folders that no longer
 * exist staying listed but marked.
 */
#include "PackViewsTestSupport.h"

#include "views/SearchPathDisplay.h"

using namespace pack_views_testing;

namespace
{
    struct SearchPathDisplayTest : PackViewsFixture
    {
        SearchPathDisplay page{processor};
        PathListComponent& list = page.getPathList();

        void SetUp() override
        {
            PackViewsFixture::SetUp();
            page.setBounds (0, 0, 950, 405);
        }

        void showWithStored (const juce::StringArray& folders)
        {
            // Joining with ";" lets the FileSearchPath constructor split the string back into one
            // entry per folder.
            preferences->setSearchPath (juce::FileSearchPath (folders.joinIntoString (";")));
            // Hiding and then showing again makes the page pick up the stored path; every later
            // check of shown() relies on this.
            page.setVisible (false);
            page.setVisible (true);
        }

        // Only file names are compared, so the temporary parent paths drop out: for example,
        // temp["A"] gives "A".
        static juce::StringArray names (const juce::FileSearchPath& path)
        {
            juce::StringArray result;

            for (int i = 0; i < path.getNumPaths(); ++i)
                result.add (path[i].getFileName());

            return result;
        }

        juce::StringArray shown() { return names (list.getPaths()); }
        juce::StringArray stored() const { return names (preferences->getSearchPath()); }

        /** The y of a row inside the list component. */
        int rowY (int row) { return list.getListBox().getY() + list.getListBox().getRowPosition (row, true).getCentreY(); }

        // The directory is created so that describe treats it as found, and the full path is
        // returned for storing or dropping.
        juce::String folder (const juce::String& name)
        {
            temp[name].createDirectory();
            return temp[name].getFullPathName();
        }
    };
} // namespace

TEST_F (SearchPathDisplayTest, TheDefaultSettingListsNoFolderAndNothingIsSelectable)
{
    // The shared data folder alone is stored, yet the list shows zero rows, so that default entry
    // is not listed.
    showWithStored ({DataFolders::getSharedDataFolderPath()});
    EXPECT_EQ (list.getPaths().getNumPaths(), 0);

    // With no row there is nothing to remove, move or show, so only the add button stays enabled.
    for (auto* c : std::initializer_list<juce::Component*>{&list.getRemoveButton(), &list.getMoveUpButton(),
                                                           &list.getMoveDownButton(), &page.getShowFolderButton()})
        EXPECT_FALSE (c->isEnabled()) << c->getName();

    EXPECT_TRUE (list.getAddButton().isEnabled());
    EXPECT_EQ (page.getHelpLabel().getText(), juce::String::fromUTF8 ("Add folders where Dravolune should look for Dravopacks.\n\n"
                                                                      "Use '+' or drag folders in from your file manager \xe2\x80\x94 changes apply immediately."));
}

TEST_F (SearchPathDisplayTest, DropsInsertInDragOrderAndEveryEditIsStored)
{
    showWithStored ({folder ("A"), folder ("B")});
    ASSERT_EQ (shown(), juce::StringArray ({"A", "B"}));

    // A lower-case and an upper-case pack file sit in separate folders P and Q, so the expected
    // lists show which parent folder was added.
    const auto pack = temp["P"].getChildFile ("x.dravopack");
    temp["P"].createDirectory();
    ASSERT_TRUE (pack.create().wasOk());
    const auto capitals = temp["Q"].getChildFile ("X.DRAVOPACK");
    temp["Q"].createDirectory();
    ASSERT_TRUE (capitals.create().wasOk());

    struct Case
    {
        const char* what;
        juce::StringArray dropped;
        int row; // -1: below the rows
        juce::StringArray expected;
    };

    // The cases run in order on one list, each starting from the previous expected list. Dropping
    // X, Y and Z on row 1, which is B's row, inserts them before B. A pack dropped below the rows
    // appends its folder P. The rejected drops leave the list as it was. Dropping B again on row 0
    // moves it to the front rather than adding a duplicate.
    const Case cases[] = {
        {"three folders on row 2", {folder ("X"), folder ("Y"), folder ("Z")}, 1, {"A", "X", "Y", "Z", "B"}},
        {"a pack adds its folder", {pack.getFullPathName()}, -1, {"A", "X", "Y", "Z", "B", "P"}},
        {"capitals are no pack", {capitals.getFullPathName()}, 0, {"A", "X", "Y", "Z", "B", "P"}},
        {"a plain file is ignored", {temp["P"].getChildFile ("notes.txt").getFullPathName()}, 0, {"A", "X", "Y", "Z", "B", "P"}},
        {"the download folder never stays", {DravoPackRegistry::getDownloadFolder().getFullPathName()}, 0, {"A", "X", "Y", "Z", "B", "P"}},
        {"a repeat moves the folder up", {folder ("B")}, 0, {"B", "A", "X", "Y", "Z", "P"}},
    };

    // The download folder is made to exist so that its drop is a real folder that still gets
    // rejected.
    DravoPackRegistry::createDownloadFolder();

    for (const auto& c : cases)
    {
        // Row -1 maps to 2 px above the list box's bottom, which is past the last row.
        const int y = c.row >= 0 ? rowY (c.row) : list.getListBox().getBottom() - 2;
        list.filesDropped (c.dropped, 10, y);
        EXPECT_EQ (shown(), c.expected) << c.what;
        EXPECT_EQ (stored(), c.expected) << c.what;
    }

    // The buttons: remove the selected row, move it; the first row moved up saves nothing.
    list.getListBox().selectRow (1);
    EXPECT_TRUE (page.getShowFolderButton().isEnabled());
    list.getRemoveButton().triggerClick();
    // The removal is awaited by pumping messages before checking. Removing row 1 ("A") leaves B,
    // X, Y, Z, P.
    editor_testing::pumpUntil ([&]
                               { return shown().size() == 5; });
    EXPECT_EQ (stored(), juce::StringArray ({"B", "X", "Y", "Z", "P"}));

    list.getListBox().selectRow (0);
    // Moving by +1 swaps rows 0 and 1, and the selection follows the moved folder to row 1.
    list.moveSelectedPath (1);
    EXPECT_EQ (stored(), juce::StringArray ({"X", "B", "Y", "Z", "P"}));
    EXPECT_EQ (list.getListBox().getSelectedRow(), 1);

    // The store is changed behind the page's back. Moving row 0 up and row 4 down change nothing,
    // so the store keeps "elsewhere" and the list keeps its own rows.
    preferences->setSearchPath (juce::FileSearchPath (folder ("elsewhere")));
    list.getListBox().selectRow (0);
    list.moveSelectedPath (-1);
    list.getListBox().selectRow (4);
    list.moveSelectedPath (1);
    EXPECT_EQ (stored(), juce::StringArray ({"elsewhere"}));
    EXPECT_EQ (shown(), juce::StringArray ({"X", "B", "Y", "Z", "P"}));
}

TEST_F (SearchPathDisplayTest, MissingFoldersStayListedAndMarked)
{
    const auto missing = temp["gone"];
    using Row = std::pair<juce::String, float>;
    // A missing folder gets the "  [NOT FOUND]" suffix and 0.5, while an existing one gets its
    // bare path and 1.0.
    EXPECT_EQ (PathListComponent::describe (missing), Row (missing.getFullPathName() + "  [NOT FOUND]", 0.5f));
    EXPECT_EQ (PathListComponent::describe (juce::File (folder ("here"))), Row (temp["here"].getFullPathName(), 1.0f));

    showWithStored ({missing.getFullPathName()});
    list.getListBox().selectRow (0);
    EXPECT_EQ (shown(), juce::StringArray ({"gone"}));
    // A missing folder can be selected, but the show-folder button stays disabled.
    EXPECT_FALSE (page.getShowFolderButton().isEnabled());
}
