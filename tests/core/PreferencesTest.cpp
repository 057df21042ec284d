/*
 * Tests Preferences against a throwaway data folder. The fixture redirects DataFolders to a
 * temporary path for each test and can write or parse the preferences file directly in its
 * PROPERTIES/VALUE name-val layout. The cases cover defaults with no file, limiting of stored
 * values on reading, output assignments that need both keys, parameter defaults taken from the
 * preferences, and an immediate synchronous save from every setter. They also cover values read
 * back by a new object, batched listener notifications delivered later through the message loop,
 * no-op setters, save failures, corrupt files and the lifetime of the shared instance.
 */
#include "core/Preferences.h"
#include "common/DataFolders.h"
#include "core/ParameterSet.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
    /** Points every data folder at a fresh temporary folder for one test. */
    class PreferencesTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            // The override ends before its folder is deleted.
            folders.reset();
            base.deleteRecursively();
        }

        juce::File prefsFile() const { return DataFolders::getPreferencesFile(); }

        /** Writes a preferences file by hand, as another session would have left it. */
        void writePrefsFile (const std::vector<std::pair<const char*, const char*>>& values) const
        {
            // Same layout as a JUCE properties file: a PROPERTIES root with one VALUE element per
            // key, holding name and val attributes.
            juce::XmlElement root ("PROPERTIES");

            for (const auto& [name, val] : values)
            {
                auto* e = root.createNewChildElement ("VALUE");
                e->setAttribute ("name", name);
                e->setAttribute ("val", val);
            }

            ASSERT_TRUE (prefsFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (root.writeTo (prefsFile()));
        }

        // Null when the file is missing or cannot be parsed.
        std::unique_ptr<juce::XmlElement> readPrefsFile() const { return juce::parseXML (prefsFile()); }

        static void runMessageLoop (int milliseconds = 50)
        {
            testing_support::runMessageLoop (milliseconds);
        }

        // A random name, so test processes running side by side never share it.
        const juce::File base = juce::File::createTempFile ("DravolunePreferencesTest");
        // Constructed in place with the fixture, so the redirect is active before the test body
        // runs; it ends when reset in TearDown.
        std::optional<DataFolders::ScopedOverride> folders{std::in_place, base};
    };

    struct CountingPreferencesListener : Preferences::Listener
    {
        void preferencesChanged (Preferences&) override { ++calls; }
        int calls = 0;
    };
} // namespace

TEST_F (PreferencesTest, DefaultsWithoutAFile)
{
    Preferences prefs;

    EXPECT_FALSE (prefsFile().exists());
    // An unstored record input defaults to the number asked for.
    EXPECT_EQ (prefs.getRecordInput (3), 3);
    EXPECT_EQ (prefs.getRecordInputMode (3), 0);
    EXPECT_FALSE (prefs.getOutputAssignment (2).has_value());
    EXPECT_TRUE (prefs.isMonitorSwitchingAutomatic());
    EXPECT_FALSE (prefs.isMonitoringInputWithTape());
    EXPECT_EQ (prefs.getWindowScale(), 1.0f);
    EXPECT_TRUE (prefs.isSnapEnabled());
    EXPECT_TRUE (prefs.areTooltipsEnabled());
    EXPECT_FALSE (prefs.isCircularMode());

    const auto path = prefs.getSearchPath();
    ASSERT_EQ (path.getNumPaths(), 1);
    EXPECT_EQ (path[0], DataFolders::getSharedDataFolder());
    // With no stored path, the search path is just the shared data folder, which lies under the
    // redirected base.
    EXPECT_TRUE (path[0].isAChildOf (base));

    // Reading never writes.
    EXPECT_FALSE (prefsFile().exists());
}

TEST_F (PreferencesTest, StoredValuesAreLimitedOnReading)
{
    struct Case
    {
        const char* key;
        const char* stored;
        std::function<int (const Preferences&)> read;
        int expected;
    };

    // Record inputs are limited to 1..4 and modes to 0..2. Text that is not a number reads as 0
    // and is then raised to 1, so "abc" gives 1, not input 2's default of 2. Only 1 turns the
    // monitor modes on. Snap reads the text as a number, so "true" is off and "2" is on.
    const Case cases[] = {
        {"input_2", "9", [] (const Preferences& p)
         { return p.getRecordInput (2); },
         4},
        {"input_2", "-1", [] (const Preferences& p)
         { return p.getRecordInput (2); },
         1},
        {"input_2", "abc", [] (const Preferences& p)
         { return p.getRecordInput (2); },
         1},
        {"input_2", "3", [] (const Preferences& p)
         { return p.getRecordInput (2); },
         3},
        {"input_mode_1", "5", [] (const Preferences& p)
         { return p.getRecordInputMode (1); },
         2},
        {"input_mode_1", "-3", [] (const Preferences& p)
         { return p.getRecordInputMode (1); },
         0},
        {"monitor_switching_mode", "2", [] (const Preferences& p)
         { return (int) p.isMonitorSwitchingAutomatic(); },
         0},
        {"monitor_switching_mode", "0", [] (const Preferences& p)
         { return (int) p.isMonitorSwitchingAutomatic(); },
         0},
        {"monitor_switching_mode", "1", [] (const Preferences& p)
         { return (int) p.isMonitorSwitchingAutomatic(); },
         1},
        {"monitor_tape_mode", "2", [] (const Preferences& p)
         { return (int) p.isMonitoringInputWithTape(); },
         0},
        {"monitor_tape_mode", "1", [] (const Preferences& p)
         { return (int) p.isMonitoringInputWithTape(); },
         1},
        {"snap", "true", [] (const Preferences& p)
         { return (int) p.isSnapEnabled(); },
         0},
        {"snap", "2", [] (const Preferences& p)
         { return (int) p.isSnapEnabled(); },
         1},
        {"tooltips", "0", [] (const Preferences& p)
         { return (int) p.areTooltipsEnabled(); },
         0},
        {"circular_mode", "1", [] (const Preferences& p)
         { return (int) p.isCircularMode(); },
         1},
    };

    for (const auto& c : cases)
    {
        writePrefsFile ({{c.key, c.stored}});
        // A fresh object per case reads only the file just written.
        const Preferences prefs;
        EXPECT_EQ (c.read (prefs), c.expected) << c.key << " = " << c.stored;
    }

    // Limiting on reading never rewrites the file.
    writePrefsFile ({{"input_2", "9"}});
    {
        const Preferences prefs;
        EXPECT_EQ (prefs.getRecordInput (2), 4);
    }
    // The file still holds the out-of-range 9 that the reader limited to 4.
    EXPECT_EQ (readPrefsFile()->getChildByName ("VALUE")->getStringAttribute ("val"), "9");
}

TEST_F (PreferencesTest, OutputAssignmentNeedsBothKeys)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> stored;
        int logicalOutput;
        bool hasStoredPair;
        OutputAssignment expectedDefault;
    };

    // Keys are numbered from 1, so logical output 0 uses output_bus_1. With no pair, the default
    // is the output's own number with mode 1. Stored buses read back shifted and limited: 3 gives
    // 2, 12 gives 6 and 0 gives 0. Modes are limited, so -4 gives 0 and 9 gives 3.
    const Case cases[] = {
        {{}, 4, false, {4, 1}},
        {{{"output_bus_3", "5"}}, 2, false, {2, 1}},
        {{{"output_bus_1", "3"}, {"output_mode_1", "2"}}, 0, true, {2, 2}},
        {{{"output_bus_7", "12"}, {"output_mode_7", "-4"}}, 6, true, {6, 0}},
        {{{"output_bus_2", "0"}, {"output_mode_2", "9"}}, 1, true, {0, 3}},
    };

    for (const auto& c : cases)
    {
        writePrefsFile (c.stored);
        const Preferences prefs;
        EXPECT_EQ (prefs.getOutputAssignment (c.logicalOutput).has_value(), c.hasStoredPair) << c.logicalOutput;
        EXPECT_EQ (getDefaultOutputAssignment (prefs, c.logicalOutput), c.expectedDefault) << c.logicalOutput;
    }
}

TEST_F (PreferencesTest, ParameterDefaultsComeFromThePreferences)
{
    writePrefsFile ({{"input_2", "4"}, {"input_mode_3", "1"}, {"output_bus_1", "3"}, {"output_mode_1", "2"}});
    const Preferences prefs;

    const auto defaults = ParameterSet::Defaults::fromPreferences (prefs);
    // Index i holds input_{i+1}: input_2=4 lands at index 1, and unstored entries keep their own
    // 1-based number.
    EXPECT_EQ (defaults.recordInputs, (std::array<int, 4>{1, 4, 3, 4}));
    EXPECT_EQ (defaults.recordInputModes, (std::array<int, 4>{0, 0, 1, 0}));
    EXPECT_EQ (defaults.outputAssignments[0], (OutputAssignment{2, 2}));
    // Output 5 has no keys, so it gets the default pair of its own number with mode 1.
    EXPECT_EQ (defaults.outputAssignments[5], (OutputAssignment{5, 1}));
}

TEST_F (PreferencesTest, EverySetterWritesTheFileAtOnce)
{
    Preferences prefs;

    const std::function<void()> setters[] = {
        [&]
        { prefs.setRecordInput (2, 3); },
        [&]
        { prefs.setRecordInputMode (4, 2); },
        [&]
        { prefs.setOutputAssignment (5, 6, 3); },
        [&]
        { prefs.setMonitorSwitchingMode (0); },
        [&]
        { prefs.setMonitorTapeMode (1); },
        [&]
        { prefs.setCircularMode (true); },
        [&]
        { prefs.setSnapEnabled (false); },
        [&]
        { prefs.setTooltipsEnabled (false); },
        [&]
        { prefs.setWindowScale (1.25f); },
        [&]
        { prefs.setSearchPath (juce::FileSearchPath (base.getChildFile ("packs").getFullPathName())); },
    };

    int expectedValues = 0;

    for (const auto& set : setters)
    {
        // The file is removed first, so reading it afterwards proves this setter wrote it.
        ASSERT_TRUE (!prefsFile().exists() || prefsFile().deleteFile());
        set();

        // Written before any message is delivered, as valid properties XML.
        const auto xml = readPrefsFile();
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        // Counts run 1, 2, 4, 5 and so on, because each save writes every key stored so far and
        // the output setter adds two.
        expectedValues += (expectedValues == 2) ? 2 : 1; // the output pair stores two keys
        EXPECT_EQ (xml->getNumChildElements(), expectedValues);
    }

    // Keys appear in the order they were first stored, with their value texts.
    const auto xml = readPrefsFile();
    // Only the first nine entries are checked. Booleans and modes are stored as integer text, and
    // the output setter stores the bus it was given under the logical output's number plus one.
    const std::pair<const char*, const char*> expected[] = {
        {"input_2", "3"},
        {"input_mode_4", "2"},
        {"output_bus_6", "6"},
        {"output_mode_6", "3"},
        {"monitor_switching_mode", "0"},
        {"monitor_tape_mode", "1"},
        {"circular_mode", "1"},
        {"snap", "0"},
        {"tooltips", "0"},
    };

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto* e = xml->getChildElement (i);
        EXPECT_EQ (e->getStringAttribute ("name"), expected[i].first);
        EXPECT_EQ (e->getStringAttribute ("val"), expected[i].second);
    }

    // Delivers the notifications queued by the setters while prefs still exists.
    runMessageLoop();
}

TEST_F (PreferencesTest, ValuesSurviveANewObject)
{
    const auto folderWithSemicolon = base.getChildFile ("a;b");
    juce::FileSearchPath path;
    path.add (base.getChildFile ("first"));
    // FileSearchPath separates entries with ";", so this name checks that a folder containing one
    // survives the round trip.
    path.add (folderWithSemicolon);

    {
        Preferences prefs;
        prefs.setWindowScale (1.75f);
        prefs.setOutputAssignment (3, 7, 2);
        prefs.setSearchPath (path);
        runMessageLoop();
    }

    const Preferences prefs;
    EXPECT_EQ (prefs.getWindowScale(), 1.75f);
    // getOutputAssignment returns the bus as stored, 7, unlike the shifted default mapping.
    ASSERT_TRUE (prefs.getOutputAssignment (3).has_value());
    EXPECT_EQ (prefs.getOutputAssignment (3)->bus, 7);
    EXPECT_EQ (prefs.getOutputAssignment (3)->mode, 2);

    const auto readBack = prefs.getSearchPath();
    ASSERT_EQ (readBack.getNumPaths(), 2);
    EXPECT_EQ (readBack[0], base.getChildFile ("first"));
    EXPECT_EQ (readBack[1], folderWithSemicolon);

    // The folder with ";" in its name is quoted in the stored text.
    EXPECT_TRUE (readPrefsFile()->toString().contains ("&quot;" + folderWithSemicolon.getFullPathName() + "&quot;"));
}

TEST_F (PreferencesTest, OneNotificationPerBatchDeliveredLater)
{
    Preferences prefs;
    CountingPreferencesListener first, second;
    prefs.addListener (&first);
    prefs.addListener (&second);
    // Adding an existing listener again changes nothing, so first counts one call per batch, not
    // two.
    prefs.addListener (&first); // held once

    // Three setters storing four keys before the loop runs produce a single notification for each
    // listener.
    prefs.setOutputAssignment (2, 4, 1); // two keys, one save
    prefs.setSnapEnabled (false);
    prefs.setWindowScale (0.5f);

    EXPECT_EQ (first.calls, 0); // never inside a setter
    runMessageLoop();
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);

    prefs.removeListener (&second);
    prefs.removeListener (&second); // absent: nothing happens
    prefs.setTooltipsEnabled (false);
    runMessageLoop();
    EXPECT_EQ (first.calls, 2);
    EXPECT_EQ (second.calls, 1);

    prefs.removeListener (&first);
}

TEST_F (PreferencesTest, UnchangedValueWritesNothingAndNotifiesNobody)
{
    // snap is stored as 1, so setting it to true later is no change.
    writePrefsFile ({{"snap", "1"}});

    Preferences prefs;
    CountingPreferencesListener listener;
    prefs.addListener (&listener);

    ASSERT_TRUE (prefsFile().deleteFile());
    prefs.setSnapEnabled (true);
    prefs.setRecordInput (1, 1); // the default, but not yet stored: a change
    // Deleting the file again shows that the repeated call writes nothing; the only notification
    // comes from the first setRecordInput.
    ASSERT_TRUE (prefsFile().deleteFile());
    prefs.setRecordInput (1, 1); // now unchanged

    runMessageLoop();
    EXPECT_FALSE (prefsFile().exists());
    EXPECT_EQ (listener.calls, 1);

    prefs.removeListener (&listener);
}

TEST_F (PreferencesTest, UnwritableFolderKeepsValuesInMemory)
{
    // A plain file where the preferences folder should be makes every save fail.
    ASSERT_TRUE (DataFolders::getUserDataFolder().getParentDirectory().createDirectory());
    // With a plain file where the user data folder should be, saving fails, yet the value stays
    // readable from memory and no file appears.
    ASSERT_TRUE (DataFolders::getUserDataFolder().replaceWithText ("not a folder"));

    Preferences prefs;
    prefs.setRecordInput (2, 4);
    EXPECT_EQ (prefs.getRecordInput (2), 4);
    EXPECT_FALSE (prefsFile().exists());
    runMessageLoop();
}

TEST_F (PreferencesTest, CorruptFileReadsAsDefaults)
{
    ASSERT_TRUE (prefsFile().getParentDirectory().createDirectory());
    // A wrong root tag reads as defaults, just like unreadable bytes.
    ASSERT_TRUE (prefsFile().replaceWithText ("<NOTPROPERTIES><VALUE name=\"input_1\" val=\"4\"/></NOTPROPERTIES>"));
    EXPECT_EQ (Preferences().getRecordInput (1), 1);

    ASSERT_TRUE (prefsFile().replaceWithText ("\x01\x02 garbage <<<"));
    EXPECT_EQ (Preferences().getRecordInput (1), 1);
}

TEST_F (PreferencesTest, SharedInstanceLivesWhileHeld)
{
    auto first = getSharedPreferences();
    auto second = Preferences::getInstance();
    // getSharedPreferences and getInstance hand out the same shared object.
    EXPECT_EQ (first.get(), second.get());

    first->setRecordInput (3, 1);
    first.reset();
    // The object lives while any holder remains. 1 differs from track 3's default of 3, so the
    // fresh instance below reading 1 shows the value came from the file.
    EXPECT_EQ (second->getRecordInput (3), 1);

    std::weak_ptr<Preferences> watcher = second;
    second.reset();
    // Releasing the last holder destroys the object.
    EXPECT_TRUE (watcher.expired());

    // A later user gets a fresh object that reads the saved file.
    const auto fresh = Preferences::getInstance();
    EXPECT_EQ (fresh->getRecordInput (3), 1);
    runMessageLoop();
}
