/*
 * Tests a track's sample name display: the text it shows, its menu, the folder list it steps
 * through, and the library and cassette menus. The fixture builds a display for track 1 inside the
 * PackFixture's wrapper. Loads finish asynchronously, so the tests load with loadAndWait and wait
 * on the processor with pumpUntil. names() flattens the display's sample list into strings, with a
 * leading "*" on the current entry. Menus are compared as described lines, where "~" marks a
 * disabled item, "*" a ticked one, "#" a heading, " >" a submenu and indentation its depth.
 */
#include "editor/PackFixture.h"

#include "widgets/AudioFileNameDisplay.h"

using namespace editor_testing;
using namespace menu_testing;

namespace
{
    struct SampleDisplay : PackFixture
    {
        // Reset in TearDown before the fixture's own teardown, so the display never outlives the
        // processor it refers to.
        std::unique_ptr<AudioFileNameDisplay> display;

        void SetUp() override
        {
            PackFixture::SetUp();
            display = std::make_unique<AudioFileNameDisplay> (*processor, 1);
            display->setBounds (7, 36, 91, 14);
            wrapper.addAndMakeVisible (*display);
        }

        void TearDown() override
        {
            display.reset();
            PackFixture::TearDown();
        }

        static SampleLocation fileAt (const juce::File& file)
        {
            // A plain file location: the file scheme, an empty base, the full path and the file's
            // modification time.
            return {SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime()};
        }

        std::vector<std::string> names()
        {
            std::vector<std::string> result;
            // The list's second member holds the entries. The first is the folder label the tests
            // compare against, such as "Loops".
            for (const auto& entry : display->getSampleList().second)
                result.push_back (((entry.current ? juce::String ("*") : juce::String()) + entry.name).toStdString());
            return result;
        }

        std::vector<std::string> library() { return describe (AudioFileNameDisplay::createSampleMenu (processor->getPackRegistry()->getSamplesTree(), *processor, 1, true)); }

        // Presses and releases at x inside the 91 px wide display. A later test passes x near each
        // end to hit the step arrows.
        void click (juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, float x = 40.0f)
        {
            display->mouseDown (mouseAt (*display, {x, 5.0f}, mods));
            display->mouseUp (mouseAt (*display, {x, 5.0f}, mods));
        }
    };

    using Lines = std::vector<std::string>;
} // namespace

TEST_F (SampleDisplay, ShowsThePromptTheNameOrTheMissingWarning)
{
    EXPECT_EQ (display->getShownText(), "LOAD SAMPLE . . .");
    EXPECT_FALSE (find (display->createMenu(), {"Remove Sample"})->isEnabled);

    ASSERT_TRUE (loadAndWait (1, fileAt (writeSample ("Drums/Kick One.wav"))));
    EXPECT_EQ (display->getShownText(), "Kick One");
    EXPECT_TRUE (find (display->createMenu(), {"Remove Sample"})->isEnabled);

    // Ctrl-click removes the sample.
    click (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    // Ctrl-click clears the track's location, and the prompt comes back.
    EXPECT_TRUE (processor->getTrack (1).getLocation().isEmpty());
    EXPECT_EQ (display->getShownText(), "LOAD SAMPLE . . .");

    // A missing sample: a plain click opens the missing-samples page.
    ASSERT_TRUE (loadAndWait (1, fileAt (files.getChildFile ("Gone/Lost.wav"))));
    ASSERT_TRUE (processor->getTrack (1).isSampleMissing());
    EXPECT_EQ (display->getShownText(), "*** MISSING ***");
    click();
    EXPECT_EQ (processor->getOverlayPage(), VornakiteAudioProcessor::missingSamplesPage);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (SampleDisplay, TheFolderListSortsNaturallyAndStepsFromTheLastFolder)
{
    for (const auto* name : {"s10.wav", "s2.wav", "S1.aiff"})
        writeSample (juce::String ("Loops/") + name);
    files.getChildFile ("Loops/readme.txt").replaceWithText ("no sample");

    // An empty track with nothing loaded anywhere lists nothing.
    EXPECT_EQ (display->getSampleList().first, "");
    EXPECT_TRUE (names().empty());

    // Another track's load decides the last folder: listed with none current.
    ASSERT_TRUE (loadAndWait (2, fileAt (files.getChildFile ("Loops/s10.wav"))));
    // Track 1 is empty, yet track 2's load sets the listed folder. The sort is natural and ignores
    // case, so s2 comes before s10 and S1 comes first.
    EXPECT_EQ (display->getSampleList().first, "Loops");
    EXPECT_EQ (names(), (std::vector<std::string>{"S1.aiff", "s2.wav", "s10.wav"}));
    // Remove Sample is disabled because track 1 is empty, and the Library submenu holds only its
    // disabled notice because no pack was scanned.
    EXPECT_EQ (describe (display->createMenu()),
               (Lines{"Browse...", "~Remove Sample", "Library >", "  ~No libraries found", "---", "# Loops", "S1.aiff", "s2.wav", "s10.wav"}));

    // Steps, then waits until the track holds the expected file and has finished loading. It
    // returns false if pumpUntil gives up.
    const auto stepTo = [&] (AudioFileNameDisplay& d, int track, int direction, const char* expected)
    {
        d.step (direction);
        const auto wanted = files.getChildFile (juce::String ("Loops/") + expected).getFullPathName();
        return pumpUntil (*processor, [&]
                          { return processor->getTrack (track).getLocation().path == wanted && !processor->getTrack (track).isLoading(); });
    };

    // Stepping back with none current picks the last entry.
    AudioFileNameDisplay third (*processor, 3);
    EXPECT_TRUE (stepTo (third, 3, -1, "s10.wav"));

    // Forward with none current picks the second; then both ways wrap.
    struct Case
    {
        int direction;
        const char* expected;
    };
    // Track 1 starts empty. +1 gives s2.wav, -1 gives S1.aiff, -1 from the first entry wraps to
    // s10.wav, and +1 from the last wraps back to S1.aiff.
    for (const auto& c : {Case{1, "s2.wav"}, Case{-1, "S1.aiff"}, Case{-1, "s10.wav"}, Case{1, "S1.aiff"}})
    {
        ASSERT_TRUE (stepTo (*display, 1, c.direction, c.expected)) << c.expected;
        const auto list = display->getSampleList().second;
        const auto current = std::find_if (list.begin(), list.end(), [] (const auto& e)
                                           { return e.current; });
        ASSERT_NE (current, list.end());
        EXPECT_EQ (current->name, c.expected);
        // The current entry carries no action, so choosing it again does not reload.
        EXPECT_FALSE (current->action);
    }

    // A folder holding only the current sample: the arrows do nothing.
    for (const auto* name : {"s10.wav", "s2.wav"})
        files.getChildFile (juce::String ("Loops/") + name).deleteFile();
    // Only S1.aiff is left. Clicks on both arrows leave it current and open no menu.
    display->showStepArrows = true;
    click (juce::ModifierKeys::leftButtonModifier, 89.0f);
    click (juce::ModifierKeys::leftButtonModifier, 2.0f);
    EXPECT_EQ (names(), (std::vector<std::string>{"*S1.aiff"}));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (SampleDisplay, LibraryListsThePacksAndTicksTheCurrentSample)
{
    rescan (0);
    EXPECT_EQ (library(), (Lines{"~No libraries found"}));

    writePack ("Solo", {}, {"Drums/Kick.wav", "Drums/Snare.wav", "Hum.wav"});
    rescan (1);
    EXPECT_EQ (library(), (Lines{"Drums >", "  Kick", "  Snare", "Hum"}));

    writePack ("Dravolune Presets", {}, {"Keys/Piano.wav"});
    writePack ("Alpha", {}, {"Pads/Deep/Warm.wav", "Pads/Deep/Cold.wav"});
    rescan (3);
    // The presets pack comes first with a separator after it, and the other packs follow in name
    // order. Sample names drop their extension, and Warm stays before Cold as written in the pack.
    EXPECT_EQ (library(), (Lines{"Dravolune Presets >", "  Keys >", "    Piano", "---", "Alpha >", "  Pads >", "    Deep >", "      Warm",
                                 "      Cold", "Solo >", "  Drums >", "    Kick", "    Snare", "  Hum"}));

    // Walks the menu path and picks Cold, which loads a pack location on track 1.
    ASSERT_TRUE (choose (AudioFileNameDisplay::createSampleMenu (processor->getPackRegistry()->getSamplesTree(), *processor, 1, true),
                         {"Alpha", "Pads", "Deep", "Cold"}));
    ASSERT_TRUE (pumpUntil (*processor, [&]
                            { return processor->getTrack (1).getLocation().scheme == SampleLocation::pack && !processor->getTrack (1).isLoading(); }));
    EXPECT_FALSE (processor->getTrack (1).isSampleMissing());

    const auto menu = describe (display->createMenu());
    // Ticks run down the path to Cold. The folder list below takes its heading from the pack
    // folder path.
    const Lines expected{"Browse...", "Remove Sample", "*Library >", "  Dravolune Presets >", "    Keys >", "      Piano", "  ---",
                         "  *Alpha >", "    *Pads >", "      *Deep >", "        Warm", "        *Cold", "  Solo >", "    Drums >",
                         "      Kick", "      Snare", "    Hum", "---", "# Alpha/Pads/Deep", "Warm", "*Cold"};
    EXPECT_EQ (menu, expected);

    // An empty track lists the last pack folder with the last sample current.
    AudioFileNameDisplay other (*processor, 2);
    // Warm and Cold are listed, and Cold, index 1, the last sample loaded from a pack, is current.
    const auto list = other.getSampleList();
    EXPECT_EQ (list.first, "Alpha/Pads/Deep");
    ASSERT_EQ (list.second.size(), 2u);
    EXPECT_TRUE (list.second[1].current);
}

TEST_F (SampleDisplay, CassetteSamplesAreListedAndAChosenCassetteOpensItsMenu)
{
    ASSERT_TRUE (loadAndWait (2, fileAt (writeSample ("Drums/Kick.wav"))));
    ASSERT_TRUE (loadAndWait (3, fileAt (writeSample ("Drums/Hat.wav"))));
    const auto cassette = files.getChildFile ("Beat.cassette");
    // The cassette is saved while tracks 2 and 3 hold Kick and Hat.
    ASSERT_TRUE (processor->saveCassette (cassette));

    std::vector<SampleLocation> locations;
    // Fills `locations` in menu order. Each is a patch location with the cassette's path as base
    // and the sample name as path.
    const auto menu = AudioFileNameDisplay::createCassetteMenu (cassette, locations);
    EXPECT_EQ (describe (menu), (Lines{"# Beat.cassette", "Kick.wav", "Hat.wav"}));
    ASSERT_EQ (locations.size(), 2u);
    EXPECT_EQ (locations[0].scheme, SampleLocation::patch);
    EXPECT_EQ (locations[0].base, cassette.getFullPathName());
    EXPECT_EQ (locations[0].path, "Kick.wav");

    // The chooser's cassette opens the menu and loads nothing by itself.
    display->sampleFileChosen (cassette);
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_TRUE (processor->getTrack (1).getLocation().isEmpty());
    juce::PopupMenu::dismissAllActiveMenus();

    // A cassette sample on the track lists its cassette.
    ASSERT_TRUE (loadAndWait (1, locations[1]));
    EXPECT_EQ (display->getSampleList().first, "Beat.cassette");
    EXPECT_EQ (names(), (std::vector<std::string>{"Kick.wav", "*Hat.wav"}));

    // Another chosen file loads at once; the browser then starts in its folder.
    const auto loop = writeSample ("Loops/Loop.wav");
    // A plain audio file loads directly, and the browser's start folder then follows it.
    display->sampleFileChosen (loop);
    ASSERT_TRUE (pumpUntil (*processor, [&]
                            { return processor->getTrack (1).getLocation().path == loop.getFullPathName() && !processor->getTrack (1).isLoading(); }));
    EXPECT_EQ (display->getBrowseStartFolder(), loop.getParentDirectory());
    // A file that does not exist loads nothing, so the track keeps Loop.wav.
    display->sampleFileChosen (files.getChildFile ("nothing.wav"));
    EXPECT_EQ (processor->getTrack (1).getLocation().path, loop.getFullPathName());
}
