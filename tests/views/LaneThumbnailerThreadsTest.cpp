// The lanes' overview workers against the editor's lifetime. Run under
// ThreadSanitizer (CTest label "tsan").

#include "TapeEditorTestSupport.h"

#include "common/ModulePin.h"
#include "views/LaneThumbnailer.h"

using namespace tape_editor_testing;

namespace
{
    struct LaneThumbnailerThreads : TapeEditorFixture
    {
        juce::TemporaryFile folderFile;

        void TearDown() override
        {
            TapeEditorFixture::TearDown();
            folderFile.getFile().deleteRecursively();
        }

        /** A ten-minute mono WAV at 8 kHz, written in pieces. */
        /** Loads a ten-minute sample on track 1 and waits until it is in. */
        TapeTrack& loadLongSample()
        {
            const auto file = writeLongWav();
            processor.loadSample (1, {SampleLocation::file, {}, file.getFullPathName()});
            auto& track = processor.getTrack (1);
            EXPECT_TRUE (pumpUntil ([&]
                                    {
                                        render();
                                        return !track.isLoading() && track.getEnd() > 0.0f; },
                                    30000));
            flushMessages();
            return track;
        }

        juce::File writeLongWav()
        {
            const auto folder = folderFile.getFile();
            folder.createDirectory();
            const auto file = folder.getChildFile ("Ten Minutes.wav");
            constexpr double rate = 8000.0;
            constexpr int piece = 8000;
            juce::WavAudioFormat format;
            std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
            EXPECT_NE (writer, nullptr);

            if (writer == nullptr)
                return {};

            stream.release();
            juce::AudioBuffer<float> buffer (1, piece);

            for (int p = 0; p < 600; ++p)
            {
                for (int i = 0; i < piece; ++i)
                    buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.2f + (float) p));

                writer->writeFromAudioSampleBuffer (buffer, 0, piece);
            }

            return file;
        }
    };
} // namespace

TEST_F (LaneThumbnailerThreads, ClosingTheEditorDuringABuildJoinsTheWorker)
{
    auto& track = loadLongSample();
    ASSERT_GT (track.getEnd(), 0.0f);
    ASSERT_GE (track.getSampleLengthInSeconds(), 599.0f);

    for (int round = 0; round < 3; ++round)
    {
        editor = std::make_unique<TapeEditor> (processor, tree(), blinker);
        auto& thumbnailer = editor->getTimeLine().getLane (0).getThumbnailer();
        ASSERT_TRUE (thumbnailer.isBusy()) << round; // the lane asked for its overview
        ASSERT_EQ (thumbnailer.getGeneration(), 1) << round;

        if (round == 1)
            thumbnailer.refresh(); // a newer request cuts the build short

        editor.reset();
        EXPECT_EQ (LaneThumbnailer::getRunningWorkerCount(), 0) << round;

        // What the workers posted finds no lane.
        flushMessages();
    }
}

TEST_F (LaneThumbnailerThreads, AWorkerThatOutlivesTheEditorTouchesOnlyWhatItOwns)
{
    auto& track = loadLongSample();
    ASSERT_GT (track.getEnd(), 0.0f);

    // A build that blocks inside its first slice until the test lets it go.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool entered = false, open = false;
    };
    auto gate = std::make_shared<Gate>();
    LaneThumbnailer::setSliceHook ([gate]
                                   {
                                       std::unique_lock<std::mutex> lock (gate->mutex);
                                       gate->entered = true;
                                       gate->condition.notify_all();
                                       gate->condition.wait (lock, [&]
                                                             { return gate->open; }); });
    const auto openGate = [gate]
    {
        {
            const std::lock_guard<std::mutex> lock (gate->mutex);
            gate->open = true;
        }
        gate->condition.notify_all();
        LaneThumbnailer::setSliceHook ({});
    };
    const juce::ScopeGuard openedOnAnyExit{openGate};

    editor = std::make_unique<TapeEditor> (processor, tree(), blinker);
    {
        std::unique_lock<std::mutex> lock (gate->mutex);
        ASSERT_TRUE (gate->condition.wait_for (lock, std::chrono::seconds (30), [&]
                                               { return gate->entered; }));
    }

    // The editor goes (its lane gives up on the worker after the bounded
    // wait), and with it the lane's view of the track and its overview
    // resources. The worker left running keeps the library mapped.
    const auto pinsBefore = ModulePin::getRequestCount();
    editor.reset();
    EXPECT_EQ (LaneThumbnailer::getRunningWorkerCount(), 1);
    EXPECT_GT (ModulePin::getRequestCount(), pinsBefore);

    openGate();

    // The worker finishes on what it owns; what it posts finds no lane.
    EXPECT_TRUE (pumpUntil ([]
                            { return LaneThumbnailer::getRunningWorkerCount() == 0; },
                            30000));
    flushMessages();
}
