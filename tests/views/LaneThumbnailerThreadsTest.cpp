// The lanes' overview workers against the editor's lifetime. Run under
// ThreadSanitizer (CTest label "tsan").

#include "TapeEditorTestSupport.h"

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
    const auto file = writeLongWav();
    processor.loadSample (1, {SampleLocation::file, {}, file.getFullPathName()});
    auto& track = processor.getTrack (1);
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                render();
                                return !track.isLoading() && track.getEnd() > 0.0f; },
                            30000));
    flushMessages();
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
