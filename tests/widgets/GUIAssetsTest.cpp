#include "editor/EditorTestSupport.h"

#include "common/DataFolders.h"
#include "widgets/GUIAssets.h"
#include "widgets/HMButton.h"

using namespace editor_testing;

namespace
{
    juce::MemoryBlock makePng (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics (image).fillAll (juce::Colours::orange);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** Writes a small archive of named entries (PNG pictures or raw bytes). */
    void writeArchive (const juce::File& file, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        juce::ZipFile::Builder builder;

        for (const auto& [name, data] : entries)
            builder.addEntry (new juce::MemoryInputStream (data, true), 9, name, juce::Time (2020, 0, 1, 0, 0));

        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        builder.writeToStream (out, nullptr);
    }

    struct GUIAssetsTest : ::testing::Test
    {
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
    writeArchive (archive, {{"Panel.png", makePng (8, 4)}, {"Broken.png", juce::MemoryBlock ("not a png", 9)}});
    GUIAssets assets ([this]
                      { return archive; });

    EXPECT_FALSE (assets.getImage ("panel.png").isValid());
    EXPECT_FALSE (assets.getImage ("Missing.png").isValid());
    EXPECT_FALSE (assets.getImage ("Broken.png").isValid());

    const auto first = assets.getImage ("Panel.png");
    const auto second = assets.getImage ("Panel.png");
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 8);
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

    writeArchive (archive, {{"Panel.png", makePng (8, 4)}});
    EXPECT_TRUE (assets.getImage ("Panel.png").isValid());
}

TEST_F (GUIAssetsTest, BundleArchiveComesFirst)
{
    const auto binary = folder.getChildFile ("Dravolune.vst3/Contents/x86_64-linux/Dravolune.so");
    const auto bundled = folder.getChildFile ("Dravolune.vst3/Contents/Resources/Resources.dat");

    EXPECT_EQ (GUIAssets::locateArchive (binary), DataFolders::getResourceArchiveFile());

    bundled.getParentDirectory().createDirectory();
    writeArchive (bundled, {{"Panel.png", makePng (8, 4)}});
    EXPECT_EQ (GUIAssets::locateArchive (binary), bundled);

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

    const auto strip = makeFilmstrip (assets.getImage ("Switch_3frames.png"), 3);
    EXPECT_EQ (strip.getFrameArea (1), juce::Rectangle<int> (0, 200, 200, 200));

    HMButton button (strip, nullptr, nullptr);
    EXPECT_EQ (button.getWidth(), 100);
    EXPECT_EQ (button.getHeight(), 100);

    // A missing picture leaves the widget at 0 x 0, drawing nothing.
    HMButton blank (makeFilmstrip (assets.getImage ("Nothing.png"), 3), nullptr, nullptr);
    EXPECT_EQ (blank.getBounds(), juce::Rectangle<int>());
    blank.setSize (10, 10);
    const auto image = blank.createComponentSnapshot (blank.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
}
