/*
 * Tests the page that routes each of seven tracks to an output pair or a mono side of a pair. The
 * fixture builds the page on the shared processor. Its helpers set routings and then read which
 * rows show a conflict mark or a conflict stripe, and the button text colour. Each test changes
 * routing through the page, then checks the page's controls, the processor's assignments, the
 * popup menu's item ids and tick marks, and the undo history. In `OutputAssignment` the first
 * value is the bus index and the second is the mode: 1 is L/R, 2 is Left, 3 is Right and 0 is
 * None.
 */
#include "ViewsTestSupport.h"

#include "views/AssignOutputsComponent.h"
#include "widgets/ParameterEdits.h"

using namespace editor_testing;
using namespace views_testing;

namespace
{
    struct AssignOutputsTest : ViewsFixture
    {
        AssignOutputsComponent page{processor};

        // Sets every row back to its own pair in L/R mode before applying the listed changes, so
        // each table case starts from the defaults and is not affected by earlier cases.
        void route (std::initializer_list<std::pair<int, OutputAssignment>> assignments)
        {
            for (int i = 0; i < 7; ++i)
                page.setOutputAssignment (i, {i, 1}, false);

            for (const auto& [output, a] : assignments)
                page.setOutputAssignment (output, a, false);
        }

        // Returns, in ascending order, the indices of the seven rows whose chosen sub-component is
        // visible; `part` picks that sub-component from a row.
        std::vector<int> rowsShowing (std::function<juce::Component&(AssignOutputsComponent::OutputRow&)> part)
        {
            std::vector<int> showing;
            for (int i = 0; i < 7; ++i)
                if (part (page.getRow (i)).isVisible())
                    showing.push_back (i);
            return showing;
        }

        std::vector<int> conflictMarks()
        {
            return rowsShowing ([] (auto& row) -> juce::Component&
                                { return row.conflictButton; });
        }
        std::vector<int> stripes()
        {
            return rowsShowing ([] (auto& row) -> juce::Component&
                                { return row.conflictHighlight; });
        }

        // Reads the colour the row's output button uses for its text when the button is not
        // toggled on.
        juce::uint32 buttonTextColour (int output)
        {
            return page.getRow (output).outputButton.findColour (juce::TextButton::textColourOffId).getARGB();
        }
    };
} // namespace

// A row is marked only when it uses a physical channel that another row also uses. For example,
// main on pair 0 Left and delay on pair 0 Right share nothing, while None uses no channel at all.
// Setting the routing alone shows marks but never the conflict label or stripes.
TEST_F (AssignOutputsTest, ConflictsAreChannelsShared)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<int, OutputAssignment>> routing;
        std::vector<int> marked;
    };
    // In "delay on both mono channels", row 5's L/R on pair 0 overlaps row 0's left and row 1's
    // right, so all three rows are marked.
    const Case cases[] = {
        {"defaults", {}, {}},
        {"track 1 on Output 1 L/R", {{1, {0, 1}}}, {0, 1}},
        {"main left, delay right", {{0, {0, 2}}, {5, {0, 3}}}, {}},
        {"delay on both mono channels", {{0, {0, 2}}, {1, {0, 3}}, {5, {0, 1}}}, {0, 1, 5}},
        {"two None on one pair", {{3, {2, 0}}, {4, {2, 0}}}, {}},
        {"track 4 on track 3's right", {{4, {3, 3}}}, {3, 4}},
    };

    for (const auto& c : cases)
    {
        route (c.routing);
        EXPECT_EQ (conflictMarks(), c.marked) << c.name;
        EXPECT_FALSE (page.getConflictLabel().isVisible()) << c.name;
        EXPECT_TRUE (stripes().empty()) << c.name;
    }
}

TEST_F (AssignOutputsTest, MenuCodes)
{
    struct Case
    {
        int result;
        std::optional<OutputAssignment> decoded;
    };
    // Each code is a thousands digit for the mode plus the bus index. For example, 2006 gives mode
    // 2 (Left) on bus 6, and 4000 gives None. Zero decodes to nothing.
    const Case cases[] = {
        {1003, OutputAssignment{3, 1}},
        {2006, OutputAssignment{6, 2}},
        {3000, OutputAssignment{0, 3}},
        {4000, OutputAssignment{0, 0}},
        {0, std::nullopt},
    };

    for (const auto& c : cases)
        EXPECT_EQ (AssignOutputsComponent::decodeMenuResult (c.result), c.decoded) << c.result;

    // Routing row 2 to Right on bus 2 must tick the "Mono Outputs" group and "Output 3 Right" in
    // its menu, because menu labels count from 1.
    page.setOutputAssignment (2, {2, 3}, false);
    const auto items = listItems (page.createOutputMenu (2));
    std::vector<juce::String> ticked;
    for (const auto& item : items)
        if (item.ticked)
            ticked.push_back (item.text);

    EXPECT_EQ (ticked, (std::vector<juce::String>{"Mono Outputs", "Output 3 Right"}));
    ASSERT_NE (findItem (items, "None"), nullptr);
    EXPECT_EQ (findItem (items, "None")->id, 4000);
    EXPECT_EQ (findItem (items, "Output 7 L/R")->id, 1006);
    EXPECT_EQ (findItem (items, "Output 7 Left")->id, 2006);
    EXPECT_EQ (findItem (items, "Output 7 Right")->id, 3006);
}

TEST_F (AssignOutputsTest, PairsTheHostDoesNotOfferAreMarkedButSelectable)
{
    // A None row keeps the default text colour even when its pair is one the host does not offer.
    page.setOutputAssignment (6, {3, 0}, false); // None, whatever its pair
    // The bus change happens off the message thread, so the test pumps the loop until row 1's text
    // colour changes. After this only bus 0 is listed without the "(unavailable)" suffix.
    ASSERT_TRUE (setActiveBusesOnAnotherThread (0, 1));
    ASSERT_TRUE (pumpUntil ([&]
                            { return buttonTextColour (1) == 0x80000000; }));

    EXPECT_EQ (buttonTextColour (0), 0xff000000);
    EXPECT_EQ (buttonTextColour (6), 0xff000000);

    const auto items = listItems (page.createOutputMenu (0));

    // Every bus still gets all three entries, and each entry stays enabled whether or not it is
    // unavailable.
    for (int bus = 0; bus < 7; ++bus)
    {
        const auto n = juce::String (bus + 1);
        const juce::String suffix = bus == 0 ? "" : " (unavailable)";

        for (const auto& text : {"Output " + n + " L/R", "Output " + n + " Left", "Output " + n + " Right"})
        {
            const auto* item = findItem (items, text + suffix);
            ASSERT_NE (item, nullptr) << text + suffix;
            EXPECT_TRUE (item->enabled);
        }
    }
}

TEST_F (AssignOutputsTest, BulkOperationsBecomeTheDefaultsOfNewInstances)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<OutputAssignment> expected;
    };
    // Disabling keeps row 0 on pair 0 and sets every other row to None. Auto-assign puts each row
    // on its own pair. A fresh processor must start with the same table, so the operations also
    // change the defaults for new instances.
    const Case cases[] = {
        {"disable", [&]
         { page.disableSeparateOutputs(); },
         {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
        {"auto-assign", [&]
         { page.autoAssignOutputs(); },
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
    };

    for (const auto& c : cases)
    {
        // Moves row 3 off its default first, so each operation has something to change.
        page.setOutputAssignment (3, {0, 2}, false);
        c.run();

        VornakiteAudioProcessor next;
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_EQ (processor.getOutputAssignment (i), c.expected[(size_t) i]) << c.name << " " << i;
            EXPECT_EQ (next.getOutputAssignment (i), c.expected[(size_t) i]) << c.name << " " << i;
        }
    }

    // The last case run was auto-assign, so row 2 shows its own pair before disabling turns it to
    // None.
    EXPECT_EQ (page.getRow (2).outputButton.getButtonText(), "Output 3 L/R");
    page.disableSeparateOutputs();
    EXPECT_EQ (page.getRow (0).outputButton.getButtonText(), "Output 1 L/R");
    EXPECT_EQ (page.getRow (2).outputButton.getButtonText(), "None");
}

TEST_F (AssignOutputsTest, HoldingTheMarkShowsWhatShares)
{
    // Rows 1 and 0 now share pair 0, and rows 5 and 4 share pair 4. This gives two separate
    // conflicts.
    page.setOutputAssignment (1, {0, 1}, true);
    page.setOutputAssignment (5, {4, 2}, true); // a conflict elsewhere, not shown with track 1's
    ASSERT_EQ (conflictMarks(), (std::vector<int>{0, 1, 4, 5}));

    juce::Component& mark = page.getRow (1).conflictButton; // the mouse handlers as the framework calls them
    mark.setBounds (0, 0, 26, 26);

    // Pressing shows the label and stripes only on the rows that share with the pressed row.
    // Either releasing or dragging outside the 26-pixel mark hides them again. The last mouseUp
    // ends the drag case's gesture before the next pass.
    for (const bool dragOff : {false, true})
    {
        mark.mouseDown (mouseAt (mark, {5, 5}));
        EXPECT_TRUE (page.getConflictLabel().isVisible());
        EXPECT_EQ (stripes(), (std::vector<int>{0, 1}));

        if (dragOff)
            mark.mouseDrag (mouseAt (mark, {5, -40}));
        else
            mark.mouseUp (mouseAt (mark, {5, 5}));

        EXPECT_FALSE (page.getConflictLabel().isVisible()) << dragOff;
        EXPECT_TRUE (stripes().empty()) << dragOff;
        mark.mouseUp (mouseAt (mark, {5, 5}));
    }
}

TEST_F (AssignOutputsTest, RoutingStaysOutOfTheUndoHistory)
{
    auto& speed = parameter ("tape_speed");
    auto& bus = parameter ("output_bus_2");
    GestureCounter gestures (bus);

    // Records a speed change in an open transaction so the test can check that routing adds
    // nothing to it and that undo reverts only the speed.
    undo().beginNewTransaction (makeChangeStepName (speed));
    writeParameter (speed, 0.3f, &tree(), &undo());
    const int actions = undo().getNumActionsInCurrentTransaction();

    // The routing change is reported as one begun and one ended gesture on the bus parameter, yet
    // it adds no action to the current transaction.
    page.setOutputAssignment (1, {0, 1}, true);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), actions);

    // The tree's node holds the value already, so nothing is left for the tree to file later.
    const auto node = tree().state.getChildWithProperty ("id", "output_bus_2");
    EXPECT_EQ ((float) node.getProperty ("value"), 1.0f);

    ASSERT_TRUE (undo().undo());
    EXPECT_NE (speed.getValue(), 0.3f);
    EXPECT_EQ (processor.getOutputAssignment (1), (OutputAssignment{0, 1}));
}

TEST_F (AssignOutputsTest, ButtonsRunTheirOperations)
{
    // Page 3 is the overlay page that holds this component. The clicks are handled through the
    // message loop, so their effects are polled for.
    processor.setOverlayPage (3);
    page.getDisableButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return processor.getOutputAssignment (2).mode == 0; }));

    page.getCloseButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return processor.getOverlayPage() == 0; }));
}
