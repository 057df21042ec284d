// Artwork that lives inside archives: a saved cassette and a sample pack.

#include "EditorTestSupport.h"

#include "common/DataFolders.h"
#include "editor/CassetteArtwork.h"
#include "editor/MainArea.h"
#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"
#include "widgets/GUIAssets.h"

using namespace editor_testing;

namespace
{
    struct CassetteArtworkTest : EditorFixture
    {
        // Points the GUI assets at the resource archive so that built-in artworks can be loaded.
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        // Used as a scratch folder: its path is made into a directory in SetUp and removed in
        // TearDown.
        juce::TemporaryFile folder;

        void SetUp() override
        {
            EditorFixture::SetUp();
            folder.getFile().createDirectory();
        }
        void TearDown() override { folder.getFile().deleteRecursively(); }

        /** A 442 x 282 picture, one colour with a transparent hole at (80, 80). */
        static juce::MemoryBlock picture (juce::Colour colour)
        {
            juce::Image image (juce::Image::ARGB, CassetteArtwork::width, CassetteArtwork::height, true);
            juce::Graphics (image).fillAll (colour);
            image.clear ({80, 80, 40, 40});
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            return out.getMemoryBlock();
        }

        static bool showsColour (const juce::Image& image, juce::Colour colour)
        {
            // Pixel (10, 10) lies in the coloured area and (100, 100) inside the transparent hole,
            // which must show the second built-in artwork. This checks both the picture and what
            // shows through it.
            return image.getWidth() == CassetteArtwork::width && image.getPixelAt (10, 10) == colour && image.getPixelAt (100, 100) == CassetteArtwork::getBuiltIn (2).getPixelAt (100, 100);
        }

        static bool isFirstBuiltIn (const juce::Image& image)
        {
            // Compares the width and two sample pixels with those of the first built-in artwork.
            const auto first = CassetteArtwork::getBuiltIn (1);
            return image.getWidth() == first.getWidth() && image.getPixelAt (10, 10) == first.getPixelAt (10, 10) && image.getPixelAt (300, 200) == first.getPixelAt (300, 200);
        }
    };
} // namespace

TEST_F (CassetteArtworkTest, PictureOfASavedCassette)
{
    const auto cover = folder.getFile().getChildFile ("Cover.png");
    const auto bytes = picture (juce::Colours::blue);
    ASSERT_TRUE (cover.replaceWithData (bytes.getData(), bytes.getSize()));
    processor.setArtworkLocation ("file://" + cover.getFullPathName(), false);

    const auto cassette = folder.getFile().getChildFile ("Song.cassette");
    ASSERT_TRUE (processor.saveCassette (cassette));
    // Deleting the cover after saving proves that the loaded picture comes from inside the
    // cassette.
    cover.deleteFile();

    VornakiteAudioProcessor fresh;
    ASSERT_EQ (fresh.loadCassette (cassette).status, LoadResult::loaded);
    const auto location = fresh.getArtworkLocation();
    ASSERT_TRUE (location.startsWith ("patch://")) << location;

    EXPECT_TRUE (showsColour (CassetteArtwork::load (fresh, location), juce::Colours::blue));

    // The main area shows it as soon as it is built.
    MainArea area (fresh, fresh.getParameterTree());
    EXPECT_TRUE (showsColour (area.getArtwork().getImage(), juce::Colours::blue));
    // 221 is half the picture's width of 442.
    EXPECT_EQ (area.getArtwork().getWidth(), 221);

    // An entry the cassette does not hold gives the first built-in artwork.
    EXPECT_TRUE (isFirstBuiltIn (CassetteArtwork::load (fresh, "patch://" + cassette.getFullPathName() + "/Other.png")));
}

TEST_F (CassetteArtworkTest, PictureOfAWrittenAndOfAMissingPack)
{
    // The writer's data callback ignores what it is given; the pack reaches disk through writeTo.
    DravoPackWriter writer (2, [] (void*, size_t) {});
    writer.addManifest ({"Art Pack", "1.0.0", "Halvenmoor", {}});
    writer.addArtwork ("Sunset.png", picture (juce::Colours::green));
    const auto packFolder = DataFolders::getSharedDataFolder();
    packFolder.createDirectory();
    const auto packFile = packFolder.getChildFile ("Art Pack.dravopack");
    ASSERT_TRUE (writer.writeTo (packFile).wasOk());

    auto& registry = *processor.getPackRegistry();
    // The scan runs in the background. pumpUntil waits until it has finished and found the pack,
    // with 30000 as its limit.
    registry.requestScan();
    ASSERT_TRUE (pumpUntil ([&]
                            { return !registry.isScanning() && registry.getPack ("Art Pack") != nullptr; },
                            30000));

    EXPECT_TRUE (showsColour (CassetteArtwork::load (processor, "pack://Art Pack/Artwork/Sunset.png"), juce::Colours::green));
    // An entry that the pack does not hold, and a pack that is not registered, both give the first
    // built-in artwork.
    EXPECT_TRUE (isFirstBuiltIn (CassetteArtwork::load (processor, "pack://Art Pack/Artwork/Dawn.png")));
    EXPECT_TRUE (isFirstBuiltIn (CassetteArtwork::load (processor, "pack://No Such Pack/Artwork/Sunset.png")));

    // The pack sits in the shared data folder, so it is deleted and the registry rescanned until
    // the pack is gone, which keeps it out of later tests.
    packFile.deleteFile();
    registry.requestScan();
    pumpUntil ([&]
               { return !registry.isScanning() && registry.getPack ("Art Pack") == nullptr; },
               30000);
}
