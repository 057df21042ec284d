/*
 * Tests loading GUI pictures from a zip resource archive: exact name lookup, caching of decoded
 * images, retrying a missing archive, finding the archive inside a plugin bundle, filmstrips for
 * widgets, pictures stored as numbered bands, and rereading a rewritten archive. Each test writes
 * its own archives with writeArchive into a folder the fixture creates and deletes, so none relies
 * on installed resources. Most hand GUIAssets a function returning the test's archive file.
 */
#include "editor/EditorTestSupport.h"

#include "common/DataFolders.h"
#include "widgets/GUIAssets.h"
#include "widgets/HMButton.h"

using namespace editor_testing;

namespace
{
    // Encodes a solid ARGB image as PNG bytes, giving entries of known size and colour.
    juce::MemoryBlock makePng (int width, int height, juce::Colour colour = juce::Colours::orange)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics (image).fillAll (colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** Writes a small archive of named entries (PNG pictures or raw bytes). */
    void writeArchive (const juce::File& file, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        // Entries are compressed at level 9 with a fixed timestamp; the builder takes ownership of
        // each input stream.
        juce::ZipFile::Builder builder;

        for (const auto& [name, data] : entries)
            builder.addEntry (new juce::MemoryInputStream (data, true), 9, name, juce::Time (2020, 0, 1, 0, 0));

        // Deleted first because FileOutputStream appends to an existing file instead of truncating
        // it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        builder.writeToStream (out, nullptr);
    }

    struct GUIAssetsTest : ::testing::Test
    {
        // Gives only a unique path; SetUp makes a folder there and TearDown removes it with all it
        // holds.
        juce::TemporaryFile folderHolder;
        juce::File folder;
        juce::File archive;

        void SetUp() override
        {
            folder = folderHolder.getFile();
            folder.createDirectory();
            archive = folder.getChildFile ("Resources.dat");
        }

        void TearDown() override { folder.deleteRecursively(); }
    };
} // namespace

TEST_F (GUIAssetsTest, NamesAreExactAndRepeatsShareThePixels)
{
    // Broken.png holds nine bytes that are no PNG, so a failed decode must give an invalid image
    // just as a missing name does.
    writeArchive (archive, {{"Panel.png", makePng (8, 4)}, {"Broken.png", juce::MemoryBlock ("not a png", 9)}});
    GUIAssets assets ([this]
                      { return archive; });

    // Lookup is case sensitive: the lower-case name finds nothing.
    EXPECT_FALSE (assets.getImage ("panel.png").isValid());
    EXPECT_FALSE (assets.getImage ("Missing.png").isValid());
    EXPECT_FALSE (assets.getImage ("Broken.png").isValid());

    const auto first = assets.getImage ("Panel.png");
    const auto second = assets.getImage ("Panel.png");
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 8);
    // Equal pixel data shows the second request got the cached image rather than a second decode.
    EXPECT_EQ (first.getPixelData(), second.getPixelData());

    // Cached: even with the archive gone the image stays.
    archive.deleteFile();
    EXPECT_TRUE (assets.getImage ("Panel.png").isValid());
}

TEST_F (GUIAssetsTest, MissingArchiveIsTriedAgainOnEveryRequest)
{
    GUIAssets assets ([this]
                      { return archive; });
    EXPECT_FALSE (assets.getImage ("Panel.png").isValid());

    // The earlier failure is not remembered: once the archive exists the same name loads.
    writeArchive (archive, {{"Panel.png", makePng (8, 4)}});
    EXPECT_TRUE (assets.getImage ("Panel.png").isValid());
}

TEST_F (GUIAssetsTest, BundleArchiveComesFirst)
{
    // The binary sits in a per-architecture folder under Contents, and the bundled archive is
    // looked for in Contents/Resources of the same bundle.
    const auto binary = folder.getChildFile ("Dravolune.vst3/Contents/x86_64-linux/Dravolune.so");
    const auto bundled = folder.getChildFile ("Dravolune.vst3/Contents/Resources/Resources.dat");

    // With no bundled archive yet, the lookup falls back to the file DataFolders names.
    EXPECT_EQ (GUIAssets::locateArchive (binary), DataFolders::getResourceArchiveFile());

    bundled.getParentDirectory().createDirectory();
    writeArchive (bundled, {{"Panel.png", makePng (8, 4)}});
    EXPECT_EQ (GUIAssets::locateArchive (binary), bundled);

    // An LV2 bundle keeps it beside its library.
    const auto lv2Binary = folder.getChildFile ("Dravolune.lv2/libDravolune.so");
    const auto lv2Bundled = folder.getChildFile ("Dravolune.lv2/Resources.dat");
    EXPECT_EQ (GUIAssets::locateArchive (lv2Binary), DataFolders::getResourceArchiveFile());
    lv2Bundled.getParentDirectory().createDirectory();
    writeArchive (lv2Bundled, {{"Panel.png", makePng (8, 4)}});
    EXPECT_EQ (GUIAssets::locateArchive (lv2Binary), lv2Bundled);

    // The shared cache reads the file that a test names.
    GUIAssets::ScopedArchiveOverride override (bundled);
    EXPECT_EQ (GUIAssets::getArchiveFile(), bundled);
    GUIAssets assets;
    EXPECT_TRUE (assets.getImage ("Panel.png").isValid());
}

TEST_F (GUIAssetsTest, FilmstripFramesAndWidgetSize)
{
    writeArchive (archive, {{"Switch_3frames.png", makePng (200, 600)}});
    GUIAssets assets ([this]
                      { return archive; });

    // 600 rows in 3 frames give 200 x 200 frames, frame 1 starting at y = 200.
    const auto strip = makeFilmstrip (assets.getImage ("Switch_3frames.png"), 3);
    EXPECT_EQ (strip.getFrameArea (1), juce::Rectangle<int> (0, 200, 200, 200));

    // A 200 x 200 frame gives a 100 x 100 button.
    HMButton button (strip, nullptr, nullptr);
    EXPECT_EQ (button.getWidth(), 100);
    EXPECT_EQ (button.getHeight(), 100);

    // A missing picture leaves the widget at 0 x 0, drawing nothing.
    HMButton blank (makeFilmstrip (assets.getImage ("Nothing.png"), 3), nullptr, nullptr);
    EXPECT_EQ (blank.getBounds(), juce::Rectangle<int>());
    blank.setSize (10, 10);
    // Even resized, a button without a picture leaves its pixels transparent.
    const auto image = blank.createComponentSnapshot (blank.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
}

TEST_F (GUIAssetsTest, BandedPicturesStackTheirBandsInOrder)
{
    // Bands named Name#0, #1 and so on stack top to bottom by index: heights 4 + 2 + 4 + 4 make
    // the 8 x 14 picture, band 1 on rows 4 to 5, band 2 on rows 6 to 9, band 3 on rows 10 to 13.
    writeArchive (archive, {{"Strip.png#0", makePng (8, 4, juce::Colours::red)},
                            {"Strip.png#1", makePng (8, 2, juce::Colours::green)},
                            {"Strip.png#2", makePng (8, 4, juce::Colours::transparentBlack)},
                            {"Strip.png#3", makePng (8, 4, juce::Colours::blue)},
                            {"Odd.png#0", makePng (8, 4)},
                            {"Odd.png#1", makePng (6, 4)},
                            {"Both.png", makePng (2, 2)},
                            {"Both.png#0", makePng (8, 4)}});
    GUIAssets assets ([this]
                      { return archive; });

    const auto strip = assets.getImage ("Strip.png");
    ASSERT_TRUE (strip.isValid());
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (0, 0, 8, 14));

    // Drawn a frame at a time, as a widget draws them: the last band first.
    const auto drawBand = [&] (int top, int rows)
    {
        // Copies one band's rows and samples its middle row; the transparent band must stay
        // transparent.
        juce::Image target (juce::Image::ARGB, 8, rows, true);
        juce::Graphics (target).drawImage (strip, 0, 0, 8, rows, 0, top, 8, rows);
        return target.getPixelAt (3, rows / 2);
    };
    EXPECT_EQ (drawBand (10, 4), juce::Colours::blue);
    EXPECT_EQ (drawBand (4, 2), juce::Colours::green);
    EXPECT_EQ (drawBand (6, 4).getAlpha(), 0);
    EXPECT_EQ (drawBand (0, 4), juce::Colours::red);

    // A copy holds every band.
    const auto copy = strip.createCopy();
    for (const auto& [y, colour] : {std::pair{1, juce::Colours::red}, {5, juce::Colours::green}, {12, juce::Colours::blue}})
        EXPECT_EQ (copy.getPixelAt (7, y), colour) << y;

    // Bands 8 and 6 wide make the picture invalid; a whole entry named Both.png wins over its
    // bands, giving width 2.
    EXPECT_FALSE (assets.getImage ("Odd.png").isValid()) << "bands of another width";
    EXPECT_EQ (assets.getImage ("Both.png").getWidth(), 2) << "a whole entry comes first";
}

TEST_F (GUIAssetsTest, ANewArchiveAtTheSamePlaceIsReadAfresh)
{
    writeArchive (archive, {{"Panel.png", makePng (8, 4)}});
    GUIAssets assets ([this]
                      { return archive; });
    EXPECT_TRUE (assets.getImage ("Panel.png").isValid());
    EXPECT_FALSE (assets.getImage ("Menu.png").isValid());

    // The archive rewritten at the same path is noticed: Menu.png, missing before, now loads 16
    // wide.
    writeArchive (archive, {{"Panel.png", makePng (8, 4)}, {"Menu.png", makePng (16, 2)}});
    EXPECT_EQ (assets.getImage ("Menu.png").getWidth(), 16);
}
