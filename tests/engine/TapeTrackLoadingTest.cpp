/*
 * Drives a track's asynchronous sample loading against real files written into a fresh temporary
 * folder. The fixture prepares the track at 44100 Hz and attaches a listener that counts load
 * events. Each test writes or forges a file, passes its stream to loadSample, and then pumps the
 * track until the wanted numbers of loads and failures are counted and loading has stopped. The
 * results are read from the track's clip and sample reader. The tests cover decodable formats,
 * broken and lying files, missing sources, reloads of the same location, overlapping loads, pack
 * unscrambling and destruction mid-decode.
 */
#include "TrackTestSupport.h"

#include "library/PackScramble.h"

#include <gtest/gtest.h>

using namespace trackTests;

namespace
{
    class TapeTrackLoading : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A random hex suffix gives each run its own folder, so concurrent or leftover runs do
            // not share files.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("TapeTrackLoading_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            ASSERT_TRUE (folder.createDirectory());
            track.prepare (44100.0);
            // The listener stays attached for the whole test and is detached again in TearDown
            // before the fixture's members go away.
            track.addListener (&events);
        }

        void TearDown() override
        {
            track.removeListener (&events);
            folder.deleteRecursively();
        }

        /** Writes a sine file with one of JUCE's writers; returns the file. */
        juce::File writeAudio (juce::AudioFormat& format, const juce::String& name, int channels, int frames,
                               double rate = 44100.0, int bits = 16, int quality = 0)
        {
            // Files go into the test's own folder, which TearDown deletes recursively.
            const auto file = folder.getChildFile (name);
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            EXPECT_TRUE (stream->openedOk());

            // The last arguments are the metadata (none) and the format's quality option index.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, quality));
            EXPECT_NE (writer, nullptr);

            if (writer != nullptr)
            {
                // The writer owns and deletes the stream from here on. It is destroyed at the end
                // of this function, which completes the file before the caller reads it.
                stream.release(); // the writer owns it now
                // A 440 Hz sine at half amplitude, the same on each channel, so the decoded length
                // and channel count can be checked.
                const auto sine = makeSine (channels, frames, rate, 440.0, 0.5f);
                writer->writeFromAudioSampleBuffer (sine, 0, frames);
            }

            return file;
        }

        SampleLocation fileLocation (const juce::File& file) const
        {
            // A file location carries the full path and the modification time. The empty second
            // field is the one that holds the pack name for pack locations.
            return {SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime()};
        }

        void load (const juce::File& file)
        {
            std::unique_ptr<juce::InputStream> stream (file.createInputStream());
            // Loading returns at once; the decode result arrives later through the listener while
            // the track is pumped.
            track.loadSample (stream, fileLocation (file));
        }

        bool waitForResult (int loaded, int failed)
        {
            // Both counts must be reached and the track must be idle, because a load is announced
            // before or apart from the end of loading in some of the cases below.
            return pumpUntil (track, [&]
                              { return events.loaded >= loaded && events.failed >= failed && !track.isLoading(); });
        }

        // Deleted with everything in it by TearDown.
        juce::File folder;
        // The track numbered 3, prepared at 44100 Hz in SetUp.
        TapeTrack track{3};
        LoadEvents events;
    };
} // namespace

// Each format must decode to the 22050 frames it was written with, which is 0.5 s at 44100 Hz, and
// keep its channel count.
TEST_F (TapeTrackLoading, EachDecodableFormatLoads)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
        int channels;
    };

    int expectedLoads = 0;

    // Mono is tried only for AIFF; the others are stereo.
    for (const auto& c : {Case{&wav, "a.wav", 2}, Case{&aiff, "b.aiff", 1}, Case{&flac, "c.flac", 2}, Case{&ogg, "d.ogg", 2}})
    {
        const auto file = writeAudio (*c.format, c.name, c.channels, 22050);
        // With the reset flag set, every load makes the clip span the whole new sample, so the
        // clip length matches the 0.5 s sample.
        track.setResetClipOnLoad (true);
        load (file);
        // The awaited total grows by one each round, because the counters in events are never
        // cleared between formats.
        ASSERT_TRUE (waitForResult (++expectedLoads, 0)) << c.name;

        EXPECT_EQ (events.failed, 0) << c.name;
        EXPECT_TRUE (events.lastSwapped) << c.name;
        EXPECT_FALSE (track.isSampleMissing()) << c.name;
        EXPECT_NEAR (track.getSampleLengthInSeconds(), 0.5f, 0.01f) << c.name;
        EXPECT_NEAR (track.getEnd() - track.getStart(), 0.5f, 0.01f) << c.name;
        EXPECT_EQ (track.getLocationDisplayName(), file.getFileNameWithoutExtension());
        EXPECT_EQ (track.getSampleReader().getSample()->buffer.getNumChannels(), c.channels) << c.name;
    }

    // One started load per format: four in all.
    EXPECT_EQ (events.started, 4);
}

TEST_F (TapeTrackLoading, Mp3Decodes)
{
    // JUCE reads MP3 but cannot write it; use an encoder when the machine has one.
    const auto lame = juce::File ("/usr/bin/lame");

    // The test is skipped rather than failed when no encoder is found at that path.
    if (!lame.existsAsFile())
        GTEST_SKIP() << "no MP3 encoder available";

    juce::WavAudioFormat wav;
    const auto source = writeAudio (wav, "source.wav", 2, 44100);
    const auto mp3 = folder.getChildFile ("e.mp3");
    juce::ChildProcess encoder;
    // The encoder reads the WAV and writes the MP3 given by the two paths.
    ASSERT_TRUE (encoder.start (juce::StringArray{lame.getFullPathName(), "--quiet", source.getFullPathName(), mp3.getFullPathName()}));
    // Waits at most 20 s; the existence check below catches an encoder that did not finish.
    encoder.waitForProcessToFinish (20000);
    ASSERT_TRUE (mp3.existsAsFile());

    load (mp3);
    ASSERT_TRUE (waitForResult (1, 0));
    // The source was 44100 frames (1 s). MP3 encoding adds delay and padding, so the length is
    // checked within 0.1 s.
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 1.0f, 0.1f);
}

TEST_F (TapeTrackLoading, UnusableFilesFailCleanlyAndKeepTheOldSample)
{
    juce::WavAudioFormat wav;
    const auto good = writeAudio (wav, "good.wav", 2, 44100);
    load (good);
    ASSERT_TRUE (waitForResult (1, 0));
    // Every failing load below must leave this length in place.
    const auto goodLength = track.getSampleLengthInSeconds();

    const auto corrupt = folder.getChildFile ("corrupt.wav");
    juce::MemoryBlock noise (4096);
    // A fixed seed makes the noise the same on every run.
    juce::Random random (42);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (corrupt.replaceWithData (noise.getData(), noise.getSize()));

    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());

    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("This is not audio.\nJust some words.\n"));

    // A WAV whose data chunk was cut short: its header still claims the full length.
    const auto whole = writeAudio (wav, "whole.wav", 2, 44100);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto truncated = folder.getChildFile ("truncated.wav");
    // Only the first half of the bytes is kept, so the data chunk ends long before the length its
    // header states.
    ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    // A float WAV of 60 bytes whose header claims 1 GiB of audio, and a FLAC
    // whose stream information claims 2^36 - 1 frames.
    const auto lyingFloat = folder.getChildFile ("lying-float.wav");
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + (1 << 30));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        // Format tag 3 is IEEE float in a WAV header, with one channel at 44100 Hz, 4 bytes per
        // frame and 32 bits.
        out.writeShort (3);
        out.writeShort (1);
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("data", 4);
        // The data chunk claims 1 << 30 bytes, but only the two zero ints below follow it.
        out.writeInt (1 << 30);
        out.writeInt (0);
        out.writeInt (0);
        ASSERT_TRUE (lyingFloat.replaceWithData (out.getData(), out.getDataSize()));
    }

    juce::FlacAudioFormat flac;
    const auto lyingFlac = writeAudio (flac, "lying.flac", 1, 4410);
    {
        juce::MemoryBlock flacBytes;
        ASSERT_TRUE (lyingFlac.loadFileAsData (flacBytes));
        auto* b = static_cast<juce::uint8*> (flacBytes.getData());
        // In the FLAC STREAMINFO block, the low four bits of byte 21 and bytes 22 to 25 hold the
        // 36-bit total-sample count, so every bit of that count is set here.
        b[21] |= 0x0f;
        b[22] = b[23] = b[24] = b[25] = 0xff;
        ASSERT_TRUE (lyingFlac.replaceWithData (flacBytes.getData(), flacBytes.getSize()));
    }

    // 76 bytes of WAV whose "bext" chunk claims 4 GB.
    const auto lyingMetadata = folder.getChildFile ("lying-bext.wav");
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size is the 76 bytes in total minus the 8 bytes of the "RIFF" tag and this size
        // field.
        out.writeInt (68);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (44100);
        out.writeInt (44100 * 2);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("bext", 4);
        // The bext chunk claims 0xfffffff0 bytes, while only 16 zero bytes follow before the data
        // chunk.
        out.writeInt ((int) 0xfffffff0u);
        out.writeRepeatedByte (0, 16);
        out.write ("data", 4);
        out.writeInt (8);
        out.writeRepeatedByte (0, 8);
        // Checks that the forged file has exactly the layout that the RIFF size above assumes.
        ASSERT_EQ (out.getDataSize(), 76u);
        ASSERT_TRUE (lyingMetadata.replaceWithData (out.getData(), out.getDataSize()));
    }

    // 440 frames at 44100 Hz are shorter than 10 ms.
    const auto tooShort = writeAudio (wav, "short.wav", 1, 440);

    int failures = 0;

    // Each bad file is one more failure. The count of loads stays at the single good one, and the
    // earlier sample stays in the reader while the track is marked missing.
    for (const auto& file : {corrupt, empty, text, truncated, lyingFloat, lyingFlac, lyingMetadata, tooShort})
    {
        load (file);
        ASSERT_TRUE (waitForResult (1, ++failures)) << file.getFileName();

        EXPECT_EQ (events.loaded, 1) << file.getFileName();
        EXPECT_TRUE (track.isSampleMissing()) << file.getFileName();
        EXPECT_FALSE (track.isLoading());
        // The failure is reported under the file's name without its extension.
        EXPECT_EQ (events.lastFailedName, file.getFileNameWithoutExtension());
        EXPECT_FLOAT_EQ (track.getSampleLengthInSeconds(), goodLength) << file.getFileName();
    }

    // Nine started loads: the good file and the eight bad ones.
    EXPECT_EQ (events.started, 9);

    // 441 frames (10 ms) are accepted.
    load (writeAudio (wav, "just-long-enough.wav", 1, 441));
    // A load of 441 frames is the second success, at the same count of failures, so 441 frames is
    // where the limit lies.
    ASSERT_TRUE (waitForResult (2, failures));
    EXPECT_FALSE (track.isSampleMissing());
}

// Loading a source that cannot be opened, for each of the two failure policies, after the clip was
// moved away from its defaults.
TEST_F (TapeTrackLoading, MissingSourceEmptiesTheTrackUnlessTheLoadKeepsTheClip)
{
    juce::WavAudioFormat wav;
    const auto good = writeAudio (wav, "good.wav", 2, 44100);

    struct Case
    {
        // Chooses what a failed load does with the current sample.
        TapeTrack::FailedLoad failedLoad;
        bool keepsSample;
    };

    // Both counters run on across the two cases, because the events are never cleared.
    int loads = 0, failures = 0;

    for (const auto& c : {Case{TapeTrack::FailedLoad::emptiesSample, false}, Case{TapeTrack::FailedLoad::keepsClip, true}})
    {
        SCOPED_TRACE (c.keepsSample ? "keeps the clip" : "empties the sample");
        load (good);
        ASSERT_TRUE (waitForResult (++loads, failures));
        // Start and fade-in are set away from their defaults, so it shows whether the failed load
        // reset the clip.
        track.setStart (1.5f);
        track.setFadeIn (0.25f);
        // Kept, so that it can be compared by pointer with the sample that is played after the
        // failure.
        const auto sample = track.getSampleReader().getSample();

        // A user's choice asks for its clip to be reset to the new sample: a
        // source that cannot be opened brings none, and uses the reset up.
        track.setResetClipOnLoad (true);
        std::unique_ptr<juce::InputStream> none;
        // A null stream stands for a source that cannot be opened. This location carries no
        // modification time.
        track.loadSample (none, {SampleLocation::file, {}, folder.getChildFile ("gone.wav").getFullPathName()}, c.failedLoad);
        ASSERT_TRUE (waitForResult (loads, ++failures));

        // An emptied sample is a clip of its own, announced a timer round
        // later: waited for here, so that the next round's load is not taken
        // as done when that announcement comes in.
        if (!c.keepsSample)
        {
            ASSERT_TRUE (waitForResult (++loads, failures));
        }

        EXPECT_TRUE (track.isSampleMissing());
        // The track takes on the failed location, although its audio did not load.
        EXPECT_EQ (track.getLocation().path, folder.getChildFile ("gone.wav").getFullPathName());
        EXPECT_EQ (track.getStart(), 1.5f);
        EXPECT_EQ (track.getFadeIn(), 0.25f);
        // Only the keepsClip policy leaves the earlier sample object in the played clip.
        EXPECT_EQ (track.getPlayedClip().reader.getSample() == sample, c.keepsSample);
        // A kept sample is the 1 s file written above; an emptied one has no length.
        EXPECT_FLOAT_EQ (track.getSampleLengthInSeconds(), c.keepsSample ? 1.0f : 0.0f);
    }
}

// Reloading the location that is already loaded, with and without the reset flag.
TEST_F (TapeTrackLoading, SameLocationReappliesTheClipWithoutDecoding)
{
    juce::WavAudioFormat wav;
    // 88200 frames at 44100 Hz are a 2 s sample.
    const auto file = writeAudio (wav, "a.wav", 2, 88200);
    load (file);
    ASSERT_TRUE (waitForResult (1, 0));
    EXPECT_TRUE (events.lastSwapped);

    track.setStart (5.0f);
    // A clip of 4 ms, shorter than the 10 ms that the track keeps as its minimum.
    track.setEnd (5.004f);
    track.setResetClipOnLoad (false);
    load (file);

    // Announced at once, without a swap; the too-short window is widened to 10 ms.
    EXPECT_EQ (events.loaded, 2);
    EXPECT_FALSE (events.lastSwapped);
    EXPECT_EQ (events.started, 1);
    // 5.004 - 5.0 is 4 ms, so the end is moved out until the window is 10 ms wide.
    EXPECT_NEAR (track.getEnd() - track.getStart(), 0.01f, 1.0e-5f);

    // With the reset flag the clip becomes the whole sample at the same start.
    track.setPitch (3.0f);
    track.setResetClipOnLoad (true);
    load (file);
    EXPECT_EQ (events.loaded, 3);
    EXPECT_FALSE (events.lastReset);
    EXPECT_FLOAT_EQ (track.getStart(), 5.0f);
    EXPECT_FLOAT_EQ (track.getOffset(), 5.0f);
    // The start of 5 s is kept, the offset follows it, and the end is the start plus the 2 s
    // sample. The loop ends at the sample's length, and the pitch returns to 1.
    EXPECT_FLOAT_EQ (track.getEnd(), 7.0f);
    EXPECT_FLOAT_EQ (track.getSourceLoopEnd(), 2.0f);
    EXPECT_FLOAT_EQ (track.getPitch(), 1.0f);
}

// Asking again for the file that is still decoding must not count as an at-once reload of an
// already loaded location.
TEST_F (TapeTrackLoading, LoadingTheFileThatIsStillLoadingDoesNotReportSuccessEarly)
{
    juce::WavAudioFormat wav;
    // A 20 s file, so that the decode is still running when the second request arrives.
    const auto file = writeAudio (wav, "a.wav", 2, 44100 * 20);

    load (file);
    load (file);
    // Right after the two calls nothing has been announced yet.
    EXPECT_EQ (events.loaded, 0);
    EXPECT_TRUE (track.isLoading());

    ASSERT_TRUE (waitForResult (1, 0));
    // Goes on pumping for a while, so that a late second announcement would be counted.
    pumpFor (track, 200);
    EXPECT_EQ (events.loaded, 1);
    EXPECT_TRUE (events.lastSwapped);
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 20.0f, 0.01f);
}

// Removing the sample and then loading a long file straight away.
TEST_F (TapeTrackLoading, AnEmptiedClipAnnouncedLateDoesNotEndTheLoadAfterIt)
{
    juce::WavAudioFormat wav;
    const auto shortFile = writeAudio (wav, "short.wav", 2, 44100);
    const auto longFile = writeAudio (wav, "long.wav", 2, 44100 * 20);
    load (shortFile);
    ASSERT_TRUE (waitForResult (1, 0));

    // Every announcement of the long file as loaded comes with its audio in
    // the clip; the emptied clip, announced a timer round after the removal,
    // must not end the long file's load early.
    struct LongLoaded : TapeTrack::Listener
    {
        juce::String path;
        std::vector<float> lengths;

        void sampleLoaded (TapeTrack& t, bool, bool) override
        {
            // Only announcements made while the track's location is the long file are recorded.
            if (t.getLocation().path == path)
                lengths.push_back (t.getSampleLengthInSeconds());
        }
    } longLoaded;

    longLoaded.path = longFile.getFullPathName();
    track.addListener (&longLoaded);

    std::unique_ptr<juce::InputStream> none;
    // An empty location with no stream clears the track; its announcement arrives only on a later
    // timer round.
    track.loadSample (none, SampleLocation::makeEmpty());
    load (longFile);
    EXPECT_TRUE (track.isLoading());

    const auto done = pumpUntil (track, [&]
                                 { return !track.isLoading(); });
    track.removeListener (&longLoaded);
    ASSERT_TRUE (done);

    EXPECT_FALSE (track.isSampleMissing());
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 20.0f, 0.01f);
    // At least one announcement must name the long file, and each one must already carry its 20 s.
    ASSERT_FALSE (longLoaded.lengths.empty());

    for (const auto length : longLoaded.lengths)
        EXPECT_NEAR (length, 20.0f, 0.01f);
}

// Three loads requested in a row: only the last one is announced, and its sample is the one kept.
TEST_F (TapeTrackLoading, NewestOfSeveralLoadsWins)
{
    juce::WavAudioFormat wav;
    const auto a = writeAudio (wav, "a.wav", 2, 44100 * 20);
    const auto b = writeAudio (wav, "b.wav", 2, 44100 * 10);
    // Lengths of 20, 10 and 3 s tell the three files apart in the result.
    const auto c = writeAudio (wav, "c.wav", 1, 44100 * 3);

    load (a);
    load (b);
    load (c);
    ASSERT_TRUE (waitForResult (1, 0));
    // More pumping, so that the two superseded loads could still be counted if they arrived late.
    pumpFor (track, 300);

    // All three loads start, but only one announcement follows and none fails.
    EXPECT_EQ (events.started, 3);
    EXPECT_EQ (events.loaded, 1);
    EXPECT_EQ (events.failed, 0);
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 3.0f, 0.01f);
    EXPECT_EQ (track.getLocation().path, c.getFullPathName());
}

// Bytes that are scrambled and loaded from a pack location must decode.
TEST_F (TapeTrackLoading, PackSamplesAreUnscrambledBeforeDecoding)
{
    juce::WavAudioFormat wav;
    juce::MemoryBlock scrambled;
    ASSERT_TRUE (writeAudio (wav, "p.wav", 2, 44100).loadFileAsData (scrambled));
    // Scrambles the WAV bytes in place.
    PackScramble::apply (scrambled);

    // The true argument makes the stream keep its own copy of the block.
    std::unique_ptr<juce::InputStream> packStream = std::make_unique<juce::MemoryInputStream> (scrambled, true);
    // A pack location names the pack and a path inside it, with no modification time.
    track.loadSample (packStream, {SampleLocation::pack, "p42", "Drums/p.wav"});
    ASSERT_TRUE (waitForResult (1, 0));
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 1.0f, 0.01f);
    // The display name is the file name from the pack path without folder or extension.
    EXPECT_EQ (track.getLocationDisplayName(), "p");

    // The same bytes from a file location are not unscrambled and do not decode.
    const auto raw = folder.getChildFile ("raw.wav");
    ASSERT_TRUE (raw.replaceWithData (scrambled.getData(), scrambled.getSize()));
    load (raw);
    // The second failure proves that unscrambling depends on the location kind and not on the
    // bytes.
    ASSERT_TRUE (waitForResult (1, 1));
}

// The loader checks for exit between reads: the track goes while the decode
// runs, without waiting for it to finish and without leaving work behind.
TEST_F (TapeTrackLoading, DestroyingATrackWhileItDecodesIsClean)
{
    juce::WavAudioFormat wav;
    // 60 s of stereo audio, so the decode is still running when the track is destroyed.
    const auto file = writeAudio (wav, "long.wav", 2, 44100 * 60);

    auto doomed = std::make_unique<TapeTrack> (4);
    std::unique_ptr<juce::InputStream> stream (file.createInputStream());
    doomed->loadSample (stream, fileLocation (file));

    // Destroyed straight after the load was started.
    doomed.reset();

    // Pumping the fixture's track delivers any messages still queued for the destroyed one.
    pumpFor (track, 100); // announcements posted for the destroyed track do nothing
}

// Clearing a track with an empty location and the reset flag set.
TEST_F (TapeTrackLoading, ClearingTheTrackResetsItsClipStart)
{
    juce::WavAudioFormat wav;
    load (writeAudio (wav, "a.wav", 2, 44100));
    ASSERT_TRUE (waitForResult (1, 0));
    track.setStart (4.0f);
    track.setResetClipOnLoad (true);

    std::unique_ptr<juce::InputStream> none;
    track.loadSample (none, SampleLocation::makeEmpty());
    // Clearing counts as a successful load, not as a failure.
    ASSERT_TRUE (waitForResult (2, 0));

    // An empty location is not reported as a missing sample.
    EXPECT_FALSE (track.isSampleMissing());
    EXPECT_EQ (track.getStart(), 0.0f);
    EXPECT_EQ (track.getSampleLengthInSeconds(), 0.0f);
    EXPECT_EQ (track.getDisplayName(), juce::String());
}

// A loop stored before any sample exists is fitted to the 2 s sample that arrives without a clip
// reset.
TEST_F (TapeTrackLoading, StoredLoopIsLimitedToTheNewSample)
{
    struct Case
    {
        float loopStart, loopEnd, expectedStart, expectedEnd;
    };

    // An end of 3 s is cut to 2. Cutting 1.995..3 leaves 5 ms, so it becomes the whole sample. A
    // start of -1 rises to 0. The 5 ms loop 1..1.005 also becomes the whole sample.
    for (const auto& c : {Case{0.5f, 3.0f, 0.5f, 2.0f}, Case{1.995f, 3.0f, 0.0f, 2.0f}, Case{-1.0f, 1.0f, 0.0f, 1.0f},
                          Case{1.0f, 1.005f, 0.0f, 2.0f}})
    {
        TapeTrack fresh (1);
        fresh.prepare (44100.0);
        fresh.setSourceLoopStart (c.loopStart);
        fresh.setSourceLoopEnd (c.loopEnd);
        fresh.setEnd (1.0f);

        LoadEvents freshEvents;
        fresh.addListener (&freshEvents);
        // Places the decoded buffer with its rate, as a finished load would, and waits for it to
        // be announced.
        fresh.setLoadedSample (makeSine (2, 88200, 44100.0, 100.0, 0.1f), 44100.0); // 2 s, no reset
        ASSERT_TRUE (pumpUntil (fresh, [&]
                                { return freshEvents.loaded == 1; }));
        fresh.removeListener (&freshEvents);

        EXPECT_FLOAT_EQ (fresh.getSourceLoopStart(), c.expectedStart) << c.loopStart << ".." << c.loopEnd;
        EXPECT_FLOAT_EQ (fresh.getSourceLoopEnd(), c.expectedEnd) << c.loopStart << ".." << c.loopEnd;
        // The clip end set beforehand is kept, because no reset was asked for.
        EXPECT_FLOAT_EQ (fresh.getEnd(), 1.0f);
    }
}

TEST_F (TapeTrackLoading, EveryChannelOfTheFileIsKept)
{
    juce::WavAudioFormat wav;

    // Mono, stereo and six channels; none of them may be mixed down on loading.
    for (const auto channels : {1, 2, 6})
    {
        load (writeAudio (wav, "ch" + juce::String (channels) + ".wav", channels, 4410));
        // Waits for one load more than the counter shows, because the counter is never cleared
        // between rounds.
        ASSERT_TRUE (waitForResult (events.loaded + 1, 0));

        const auto sample = track.getSampleReader().getSample();
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->buffer.getNumChannels(), channels);
        // Mono only when the file has a single channel.
        EXPECT_EQ (track.getSampleReader().isMono(), channels < 2);
    }
}
