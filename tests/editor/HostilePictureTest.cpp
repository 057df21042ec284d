// Hostile pictures through every road a picture from outside takes: dropped on
// the lid, named by a "file://" artwork, stored as a cassette's or a pack's
// artwork entry, and checked when a cassette is saved.

#include "EditorTestSupport.h"

#include "common/DataFolders.h"
#include "common/OutsideImage.h"
#include "editor/CassetteArtwork.h"
#include "editor/CassetteLid.h"
#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"
#include "support/DroppedNames.h"
#include "widgets/ContentWrapper.h"
#include "widgets/GUIAssets.h"

#include <zlib.h>

using namespace editor_testing;

namespace
{
    // Editor fixture with the resource archive in place, so the built-in artworks load, and a
    // temporary folder where each case writes its pictures and cassettes.
    struct HostilePicture : EditorFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        juce::TemporaryFile folder;

        void SetUp() override
        {
            EditorFixture::SetUp();
            folder.getFile().createDirectory();
        }
        void TearDown() override { folder.getFile().deleteRecursively(); }

        // Compares the width and two sample pixels with built-in artwork 1; this is how the cases
        // tell the fallback picture apart from anything decoded.
        static bool isFirstBuiltIn (const juce::Image& image)
        {
            const auto first = CassetteArtwork::getBuiltIn (1);
            return image.getWidth() == first.getWidth() && image.getPixelAt (10, 10) == first.getPixelAt (10, 10) && image.getPixelAt (300, 200) == first.getPixelAt (300, 200);
        }
    };

    using Bytes = std::vector<juce::uint8>;

    // Writes the lowest `bytes` bytes of value, most significant first: 282 with bytes = 2 gives
    // 0x01 0x1a, and 442 with the default four gives 0x00 0x00 0x01 0xba.
    void appendBigEndian (Bytes& out, juce::uint32 value, int bytes = 4)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back ((juce::uint8) (value >> (8 * i)));
    }

    // Lays out a PNG chunk: the body's length, the four type letters, the body, then a zlib CRC-32
    // taken over type and body together, which is why the type is copied in front of the body
    // first.
    void appendPngChunk (Bytes& out, const char* type, const Bytes& body)
    {
        appendBigEndian (out, (juce::uint32) body.size());
        Bytes typed (type, type + 4);
        typed.insert (typed.end(), body.begin(), body.end());
        out.insert (out.end(), typed.begin(), typed.end());
        appendBigEndian (out, (juce::uint32) crc32 (0, typed.data(), (uInt) typed.size()));
    }

    /** A PNG whose header declares the size, followed by the given image data. */
    Bytes pngDeclaring (juce::uint32 width, juce::uint32 height, const Bytes& imageData)
    {
        // The eight-byte PNG signature, then a thirteen-byte IHDR (width, height and five one-byte
        // fields whose last three select compression, filter and interlace method 0), then one
        // IDAT holding imageData as given.
        Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        Bytes header;
        appendBigEndian (header, width);
        appendBigEndian (header, height);
        header.insert (header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
        appendPngChunk (out, "IHDR", header);
        appendPngChunk (out, "IDAT", imageData);
        return out;
    }

    /** A baseline JPEG frame header (SOF0) of the size, three components. */
    Bytes jpegFrame (juce::uint32 width, juce::uint32 height)
    {
        // SOF0 marker, a segment length of 17 (two length bytes, precision, two-byte height and
        // width, a component count and three three-byte entries), and precision 8; height comes
        // before width, two bytes each, so sizes above 65535 lose their upper bits.
        Bytes out{0xff, 0xc0, 0x00, 0x11, 0x08};
        appendBigEndian (out, height, 2);
        appendBigEndian (out, width, 2);
        out.insert (out.end(), {0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
        return out;
    }

    const Bytes jpegScan{0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x12, 0x34, 0xff, 0xd9};

    Bytes join (std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const auto& p : parts)
            out.insert (out.end(), p.begin(), p.end());
        return out;
    }

    // The length field counts its own two bytes, hence body.size() + 2: a six-byte scan header is
    // written with length 8.
    void appendJpegSegment (Bytes& out, juce::uint8 marker, const Bytes& body)
    {
        out.insert (out.end(), {0xff, marker});
        appendBigEndian (out, (juce::uint32) body.size() + 2, 2);
        out.insert (out.end(), body.begin(), body.end());
    }

    /** A grey progressive JPEG of the artwork size: a DC scan, then the same
        scan of all AC coefficients `acScans` times. Each AC scan is twelve
        bytes, one end-of-band run over every block, yet the decoder passes
        over the whole frame for it. */
    Bytes progressiveJpegWithScans (int acScans)
    {
        // One component in 8 by 8 blocks: (442 + 7) / 8 = 56 across and (282 + 7) / 8 = 36 down,
        // so blocks = 2016.
        constexpr juce::uint32 width = 442, height = 282;
        constexpr size_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
        Bytes out{0xff, 0xd8};

        // A DQT body: one byte for precision 0 and table 0, then 64 entries of 1.
        Bytes quantisation (65, 1);
        quantisation[0] = 0;
        appendJpegSegment (out, 0xdb, quantisation);

        // Frame body: precision 8, height, width, a component count of one, then component 1 with
        // sampling 0x11 and quantisation table 0.
        Bytes frame{8};
        appendBigEndian (frame, height, 2);
        appendBigEndian (frame, width, 2);
        frame.insert (frame.end(), {1, 1, 0x11, 0});
        appendJpegSegment (out, 0xc2, frame);

        // One Huffman code, "0": DC difference 0, and an end-of-band run of 2^14.
        const auto table = [] (juce::uint8 kind, juce::uint8 symbol)
        {
            Bytes t (18, 0); // the class and table, sixteen code counts (one code of length 1), the symbol
            t[0] = kind;
            t[1] = 1;
            t[17] = symbol;
            return t;
        };
        appendJpegSegment (out, 0xc4, table (0x00, 0x00));
        appendJpegSegment (out, 0xda, {1, 1, 0x00, 0, 0, 0}); // DC, first pass
        // 2016 blocks at one bit each need (2016 + 7) / 8 = 252 zero bytes.
        out.insert (out.end(), (blocks + 7) / 8, 0);          // a zero bit a block

        // Class 1 (AC) table 0, defined after the DC scan and before the first AC scan that reads
        // it.
        appendJpegSegment (out, 0xc4, table (0x10, 0xe0));

        // With the DC scan the file holds acScans + 1 scans, so acScans = OutsideImage::maxScans
        // gives one more than maxScans.
        for (int i = 0; i < acScans; ++i)
        {
            appendJpegSegment (out, 0xda, {1, 1, 0x00, 1, 63, 0}); // AC 1 to 63, first pass
            out.insert (out.end(), {0x00, 0x01});                  // the run: "0", fourteen zero bits
        }

        out.insert (out.end(), {0xff, 0xd9});
        return out;
    }

    // One input: a label for the trace, its bytes, and the verdict that both decode limits must
    // give.
    struct PictureCase
    {
        const char* what;
        Bytes bytes;
        OutsideImage::Status status;
    };

    // Each size claim comes with data that cannot back it, so the verdict turns on the header; the
    // list fixes which cases must be tooLarge and which undecodable. The fill-byte case checks
    // that the frame is still found after a run of 0xff bytes.
    std::vector<PictureCase> hostilePictures()
    {
        const Bytes soi{0xff, 0xd8};
        return {
            {"damaged 442 x 282 PNG", pngDeclaring (442, 282, {0x78, 0x9c, 0xff, 0xff, 0x00}), OutsideImage::Status::undecodable},
            {"PNG declaring 65535 x 65535", pngDeclaring (65535, 65535, {0x78, 0x9c, 0x03, 0x00}), OutsideImage::Status::tooLarge},
            {"PNG declaring 2^31 - 1 square", pngDeclaring (0x7fffffff, 0x7fffffff, {0x78, 0x9c}), OutsideImage::Status::undecodable},
            {"PNG declaring 0 x 0", pngDeclaring (0, 0, {0x78, 0x9c}), OutsideImage::Status::undecodable},
            {"JPEG frame without a scan", join ({soi, jpegFrame (442, 282), {0x00, 0x01, 0x02, 0x03}}), OutsideImage::Status::undecodable},
            {"JPEG scan without tables", join ({soi, jpegFrame (442, 282), jpegScan}), OutsideImage::Status::undecodable},
            {"JPEG frame of 65500 x 65500", join ({soi, jpegFrame (65500, 65500), jpegScan}), OutsideImage::Status::tooLarge},
            {"fill bytes before a 65500 x 65500 frame", join ({soi, {0xff, 0xff, 0xff}, jpegFrame (65500, 65500), jpegScan}), OutsideImage::Status::tooLarge},
            {"GIF claiming 65535 x 65535", {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0xf7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3b}, OutsideImage::Status::undecodable},
            {"empty file", {}, OutsideImage::Status::undecodable},
            {"progressive JPEG of 5000 empty scans", progressiveJpegWithScans (5000), OutsideImage::Status::undecodable},
            {"progressive JPEG of one scan more than allowed", progressiveJpegWithScans (OutsideImage::maxScans), OutsideImage::Status::undecodable},
        };
    }

    /** Keeps the log lines written while it lives. */
    struct PictureLogCapture : public juce::Logger
    {
        // Installs itself as JUCE's current logger and remembers the one it replaced; the
        // destructor puts that one back, so the capture lasts exactly as long as the object.
        PictureLogCapture()
            : previous (juce::Logger::getCurrentLogger())
        {
            juce::Logger::setCurrentLogger (this);
        }

        ~PictureLogCapture() override { juce::Logger::setCurrentLogger (previous); }

        // Each line is kept under the lock; a JUCE assertion reported through the logger also
        // fails the running test, after the lock is released.
        void logMessage (const juce::String& message) override
        {
            {
                const juce::ScopedLock sl (lock);
                lines.add (message);
            }

            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
        }

        // Returns the lines so far and leaves the list empty; calling it just before an action and
        // again just after isolates that action's lines.
        juce::StringArray take()
        {
            const juce::ScopedLock sl (lock);
            return std::exchange (lines, {});
        }

        juce::Logger* previous;
        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    /** The artwork location and entry names of a cassette read back. */
    struct ReadBack
    {
        int status = LoadResult::invalid;
        juce::String artwork;
        juce::StringArray entries;
    };

    // Entry names come straight from the zip. Status and artwork come from loading the file into a
    // separate processor, so nothing the fixture's processor holds affects what is read back.
    ReadBack readBack (const juce::File& cassette)
    {
        ReadBack result;
        juce::ZipFile zip (cassette);

        for (int i = 0; i < zip.getNumEntries(); ++i)
            result.entries.add (zip.getEntry (i)->filename);

        VornakiteAudioProcessor fresh;
        result.status = fresh.loadCassette (cassette).status;
        result.artwork = fresh.getArtworkLocation();
        return result;
    }

    juce::MemoryBlock pictureOfTheArtworkSize (juce::ImageFileFormat& format)
    {
        // An ARGB image of the artwork size, cleared, filled teal and encoded by whichever format
        // is passed in.
        juce::Image image (juce::Image::ARGB, CassetteArtwork::width, CassetteArtwork::height, true);
        juce::Graphics (image).fillAll (juce::Colours::teal);
        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }
} // namespace

TEST_F (HostilePicture, EveryRoadRefusesThemAndTheInstanceStaysUsable)
{
    // The lid sits inside a wrapper so that an alert it raises becomes the wrapper's last child,
    // where the loop below looks for it.
    ContentWrapper wrapper;
    wrapper.setSize (950, 679);
    CassetteLid lid (processor);
    lid.setSize (221, 141);
    wrapper.addAndMakeVisible (lid);

    const auto cases = hostilePictures();

    // A pack that carries every one of them as its artwork.
    DravoPackWriter packWriter (2, [] (void*, size_t) {});
    packWriter.addManifest ({"Hostile Pictures", "1.0.0", "Halvenmoor", {}});

    // Entries are named hostile-0.png, hostile-1.png and so on, matching the files the loop
    // writes, so the same index reaches the same bytes by every road.
    for (size_t i = 0; i < cases.size(); ++i)
        packWriter.addArtwork ("hostile-" + juce::String ((int) i) + ".png", juce::MemoryBlock (cases[i].bytes.data(), cases[i].bytes.size()));

    DataFolders::getSharedDataFolder().createDirectory();
    const auto packFile = DataFolders::getSharedDataFolder().getChildFile ("Hostile Pictures.dravopack");
    ASSERT_TRUE (packWriter.writeTo (packFile).wasOk());
    auto& registry = *processor.getPackRegistry();
    registry.requestScan();
    // The pack road can only be checked once a scan has finished and found the pack.
    ASSERT_TRUE (pumpUntil ([&]
                            { return !registry.isScanning() && registry.getPack ("Hostile Pictures") != nullptr; },
                            30000));
    // Created after the scan, so its lines start with the first case.
    PictureLogCapture log;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        const auto file = folder.getFile().getChildFile ("hostile-" + juce::String ((int) i) + ".png");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        // The decoder's verdict, before any pixel is allocated.
        EXPECT_EQ (OutsideImage::decode (c.bytes.data(), c.bytes.size(), OutsideImage::artwork).status, c.status);
        // The stored limit must reach the same verdict as the artwork limit for every case.
        EXPECT_EQ (OutsideImage::decode (c.bytes.data(), c.bytes.size(), OutsideImage::stored).status, c.status);

        // Dropped on the lid: refused with an alert, the artwork unchanged.
        processor.setArtworkLocation ("preset://4", false);
        // The lid accepts the drag by its name; the bytes are judged only when the file is
        // dropped.
        ASSERT_TRUE (lid.isInterestedInFileDrag ({file.getFullPathName()}));
        lid.filesDropped ({file.getFullPathName()}, 10, 10);
        EXPECT_EQ (processor.getArtworkLocation(), "preset://4");
        // The alert is the wrapper's newest child and must be titled "Bad format". Cancelling it
        // and waiting until only the lid is left keeps one case's alert from being counted by the
        // next.
        auto* alert = dynamic_cast<juce::AlertWindow*> (wrapper.getChildren().getLast());
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Bad format");
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE (pumpUntil ([&]
                                { return wrapper.getNumChildComponents() == 1; }));

        // Named by a state or patch: the first built-in artwork shows.
        EXPECT_TRUE (isFirstBuiltIn (CassetteArtwork::load (processor, "file://" + file.getFullPathName())));

        // A cassette's artwork entry: the same.
        const auto cassette = folder.getFile().getChildFile ("hostile-" + juce::String ((int) i) + ".cassette");
        {
            juce::ZipFile::Builder builder;
            builder.addEntry (new juce::MemoryInputStream (c.bytes.data(), c.bytes.size(), true), 0, "Art.png", juce::Time::getCurrentTime());
            juce::FileOutputStream out (cassette);
            ASSERT_TRUE (builder.writeToStream (out, nullptr));
        }
        EXPECT_TRUE (isFirstBuiltIn (CassetteArtwork::load (processor, "patch://" + cassette.getFullPathName() + "/Art.png")));

        // A pack's artwork entry: the same.
        EXPECT_TRUE (isFirstBuiltIn (CassetteArtwork::load (processor, "pack://Hostile Pictures/Artwork/hostile-" + juce::String ((int) i) + ".png")));

        // A cassette whose artwork it is saves without it, and says so once.
        processor.setArtworkLocation ("file://" + file.getFullPathName(), false);
        const auto saved = folder.getFile().getChildFile ("saved-" + juce::String ((int) i) + ".cassette");
        // Earlier lines are discarded so only the save's notices are counted.
        log.take();
        EXPECT_TRUE (processor.saveCassette (saved));
        const auto notices = log.take();
        // Exactly one notice, naming the saved cassette and the picture's file name, on a single
        // line.
        ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
        EXPECT_TRUE (notices[0].startsWith ("Cassette \"" + saved.getFileName() + "\" saved without its artwork: the picture \"" + file.getFileName() + "\""))
            << notices[0];
        EXPECT_FALSE (notices[0].containsAnyOf ("\r\n"));

        // Read back, the cassette loads, falls back to built-in artwork 1 and holds only the patch
        // entry, so the hostile bytes were not written.
        const auto back = readBack (saved);
        EXPECT_EQ (back.status, LoadResult::loaded);
        EXPECT_EQ (back.artwork, "preset://1");
        EXPECT_EQ (back.entries, juce::StringArray ("Patch.dravo"));
    }

    // What each road refused is what a well-formed progressive JPEG of few
    // scans would have shown: only the count of scans was held against it.
    for (const int scans : {1, OutsideImage::maxScans - 1})
    {
        // progressiveJpegWithScans (1) has two scans and (maxScans - 1) has maxScans, just under
        // the count refused above; both must decode to the full artwork size.
        const auto fewScans = progressiveJpegWithScans (scans);
        const auto decoded = OutsideImage::decode (fewScans.data(), fewScans.size(), OutsideImage::artwork);
        ASSERT_EQ (decoded.status, OutsideImage::Status::decoded) << scans;
        EXPECT_EQ (decoded.image.getWidth(), CassetteArtwork::width);
        EXPECT_EQ (decoded.image.getHeight(), CassetteArtwork::height);
    }

    // The pack is deleted and a scan is run until the registry no longer lists it, before the good
    // pictures are tried.
    packFile.deleteFile();
    registry.requestScan();
    pumpUntil ([&]
               { return !registry.isScanning() && registry.getPack ("Hostile Pictures") == nullptr; },
               30000);

    // Afterwards, real pictures of the artwork size still go in, PNG and JPEG alike.
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;

    // A PNG and a JPEG are both written under a .png name; the JPEG one still loads, so the lid
    // judges by content rather than extension.
    for (auto* format : {(juce::ImageFileFormat*) &png, (juce::ImageFileFormat*) &jpeg})
    {
        const auto bytes = pictureOfTheArtworkSize (*format);
        const auto good = folder.getFile().getChildFile ("good-" + format->getFormatName() + ".png");
        ASSERT_TRUE (good.replaceWithData (bytes.getData(), bytes.getSize()));
        lid.filesDropped ({good.getFullPathName()}, 10, 10);
        EXPECT_EQ (processor.getArtworkLocation(), "file://" + good.getFullPathName());
        const auto shown = CassetteArtwork::load (processor, processor.getArtworkLocation());
        ASSERT_EQ (shown.getWidth(), CassetteArtwork::width);
        // A tolerance of 3 on the green channel leaves room for JPEG's lossy encoding of the teal
        // fill.
        EXPECT_NEAR (shown.getPixelAt (200, 100).getGreen(), juce::Colours::teal.getGreen(), 3);
        // Saved, it is kept as it is, with no notice.
        const auto saved = folder.getFile().getChildFile ("good-" + format->getFormatName() + ".cassette");
        // A good picture saves with no notice and is stored under its own file name. The artwork
        // location then points into the saved cassette, and the stored bytes equal the file's
        // bytes, so nothing was re-encoded.
        log.take();
        EXPECT_TRUE (processor.saveCassette (saved));
        EXPECT_TRUE (log.take().isEmpty());
        const auto back = readBack (saved);
        EXPECT_EQ (back.artwork, "patch://" + saved.getFullPathName() + "/" + good.getFileName());
        EXPECT_TRUE (back.entries.contains (good.getFileName()));
        juce::ZipFile zip (saved);
        juce::MemoryBlock stored;
        std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (zip.getIndexOfFileName (good.getFileName())))->readIntoMemoryBlock (stored);
        EXPECT_EQ (stored, bytes);
    }
}

TEST_F (HostilePicture, DroppedNamesThatAreNotStrictUtf8AreIgnored)
{
    CassetteLid lid (processor);
    processor.setArtworkLocation ("preset://4", false);
    const auto names = testing_support::malformedDroppedNames (".png");

    for (size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_FALSE (lid.isInterestedInFileDrag ({names[i]})) << i;
        lid.filesDropped ({names[i]}, 10, 10);
        EXPECT_EQ (processor.getArtworkLocation(), "preset://4") << i;
    }
}

TEST_F (HostilePicture, ArtworkThatCannotBeReadStaysOutOfTheSave)
{
    PictureLogCapture log;
    const auto first = folder.getFile().getChildFile ("First.cassette");
    ASSERT_TRUE (processor.saveCassette (first)); // now the cassette the patch comes from

    // The third case relies on that saved cassette: it names an entry inside a file that exists
    // but has no Missing.png.
    const struct
    {
        const char* what;
        juce::String location;
    } cases[] = {
        {"a file that is gone", "file://" + folder.getFile().getChildFile ("Gone.png").getFullPathName()},
        {"a relative path", "file://pictures/Cover.png"},
        {"an entry the cassette lacks", "patch://" + first.getFullPathName() + "/Missing.png"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.setArtworkLocation (c.location, false);
        // The save file is named after the case label, e.g. "a relative path.cassette".
        const auto saved = folder.getFile().getChildFile (juce::String (c.what) + ".cassette");
        log.take();
        ASSERT_TRUE (processor.saveCassette (saved));
        const auto notices = log.take();
        ASSERT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].startsWith ("Cassette \"" + saved.getFileName() + "\" saved without its artwork: ")) << notices[0];
        EXPECT_TRUE (notices[0].endsWith (" cannot be read.")) << notices[0];
        EXPECT_EQ (readBack (saved).artwork, "preset://1");
    }
}
