#include "engine/TapeRecorderRenderer.h"

#include <cmath>

TapeRecorderRenderer::TapeRecorderRenderer()
{
    writerThread.startThread();
}

TapeRecorderRenderer::~TapeRecorderRenderer()
{
    stop();
    // Generous: the writer leaves as soon as it runs, but a loaded machine may
    // not run it for a while, and killing it by force could leave a file open.
    writerThread.stopThread (10000);
}

bool TapeRecorderRenderer::start (double newSampleRate, int channels)
{
    stop();

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    channelCount = juce::jlimit (1, 2, channels);
    loopLength.store (0);
    stereoInputSeen.store (false);
    full.store (false);
    droppedBlocks.store (0);
    inputFrames = 0;
    maximumInputFrames = static_cast<juce::int64> (std::ceil (maximumTakeSeconds * sampleRate));
    speedSegments.clear();
    rangeGroups.clear();

    try
    {
        speedSegments.reserve ((size_t) maximumSpeedSegments);
    }
    catch (const std::bad_alloc&)
    {
        full.store (true);
        return false;
    }

    const auto file = temporaryFile.getFile();
    file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file, 0x8000);

    if (!stream->openedOk())
        return true; // nothing reaches the file; the take renders empty

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channelCount,
                                                                          16, {}, 0));

    if (writer == nullptr)
        return true;

    stream.release(); // owned by the writer now

    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), writerThread, writerBufferFrames);
    ownedWriter = std::move (threaded);

    activeWriter.store (ownedWriter.get());
    return true;
}

void TapeRecorderRenderer::stop()
{
    // The writer is withdrawn, then a block still using it is waited for
    // (the audio thread announces its use before it looks at the writer, so
    // one of the two always sees the other). A block that waits for room
    // in the writer gives up once the writer is withdrawn, so this wait is
    // short.
    activeWriter.store (nullptr);

    while (writerInUse.load())
        juce::Thread::yield();

    // Writes out what is still buffered and completes the file; the audio
    // thread can no longer reach the writer, so it never waits for this.
    ownedWriter.reset();
}

void TapeRecorderRenderer::setLoopLength (double seconds) noexcept
{
    const auto frames = std::llround (seconds * sampleRate);
    loopLength.store (static_cast<int> (juce::jlimit<long long> (0, 2000000000, frames)));
}

int TapeRecorderRenderer::wrapToLoop (double frames) const noexcept
{
    const auto loop = loopLength.load();
    auto p = static_cast<long long> (std::llround (juce::jlimit (-2.0e9, 2.0e9, frames)));

    if (loop > 0)
    {
        p %= loop;

        if (p < 0)
            p += loop;
    }

    return static_cast<int> (p);
}

bool TapeRecorderRenderer::write (const juce::AudioBuffer<float>& block, double speed, double position, bool stereoInput,
                                  WriterWait wait) noexcept
{
    const auto n = block.getNumSamples();

    if (n <= 0 || block.getNumChannels() <= 0 || !std::isfinite (speed) || !std::isfinite (position))
        return !full.load();

    // The tape position arrives in single precision: continuity allows for
    // its rounding at the current position.
    const auto single = static_cast<float> (position);
    const auto quantum = static_cast<double> (std::nextafter (single, std::numeric_limits<float>::max()) - single) * sampleRate;

    if (full.load())
        return false;

    if (inputFrames + n > maximumInputFrames)
    {
        full.store (true);
        return false;
    }

    auto frames = position * sampleRate;
    const auto loop = loopLength.load();

    if (loop > 0)
    {
        frames = std::fmod (frames, static_cast<double> (loop));

        if (frames < 0.0)
            frames += loop;
    }

    if (!addToSegments (n, speed, frames, 2.0 + quantum))
        return false;

    writerInUse.store (true);

    if (auto* writer = activeWriter.load())
    {
        const float* channels[2]{block.getReadPointer (0),
                                 block.getReadPointer (juce::jmin (1, block.getNumChannels() - 1))};

        if (!writer->write (channels, n))
        {
            // The writer thread is behind. Offline the host waits for this
            // block anyway, so the capture waits for room; in real time the
            // block is lost and counted, and the take will not be kept.
            bool written = false;

            if (wait == WriterWait::untilWritten)
            {
                const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maximumWriterWaitMs;

                // stop() withdraws the writer and waits for this block: it
                // ends the wait too.
                while (!written && activeWriter.load() == writer && juce::Time::getMillisecondCounter() < deadline)
                {
                    writerThread.notify();
                    juce::Thread::sleep (1);
                    written = writer->write (channels, n);
                }
            }

            if (!written)
                droppedBlocks.fetch_add (1);
        }
    }

    writerInUse.store (false);

    if (stereoInput)
        stereoInputSeen.store (true);

    inputFrames += n;
    return true;
}

bool TapeRecorderRenderer::addToSegments (int n, double v, double p, double tolerance) noexcept
{
    const auto speed = static_cast<float> (std::abs (v));
    const auto reversed = v < 0.0;
    const auto direction = reversed ? -1.0 : 1.0;
    const auto loop = loopLength.load();

    if (!speedSegments.empty() && speedSegments.back().jump == 0)
    {
        auto& s = speedSegments.back();
        const auto limit = std::llround (sampleRate * 30.0);

        if (s.reversed == reversed && std::abs (s.speed - speed) <= 0.00001f)
        {
            auto e = s.expectedNext;

            if (loop > 0)
            {
                e = std::fmod (e, static_cast<double> (loop));

                if (e < 0.0)
                    e += loop;
            }

            auto distance = std::abs (e - p);

            if (loop > 0)
                distance = juce::jmin (distance, static_cast<double> (loop) - distance);

            const auto t = static_cast<long long> (s.inputFrames) + n;
            const auto spanLimit = (loop > 0 && loop < limit) ? static_cast<long long> (loop) : limit;
            const auto span = static_cast<long long> (std::ceil (static_cast<double> (t) * s.speed));

            if (distance <= tolerance && t <= limit && span <= spanLimit)
            {
                s.inputFrames = static_cast<int> (t);
                s.expectedNext = p + direction * n * std::abs (v);
                return true;
            }
        }
    }

    if (speedSegments.size() >= speedSegments.capacity())
    {
        full.store (true);
        return false;
    }

    SpeedSegment segment;
    segment.speed = speed;
    segment.reversed = reversed;
    segment.inputFrames = n;
    segment.tapeStart = wrapToLoop (p);
    segment.expectedNext = p + direction * n * std::abs (v);
    speedSegments.push_back (segment);
    return true;
}

void TapeRecorderRenderer::markJump (double position) noexcept
{
    if (!std::isfinite (position))
        return;

    if (full.load())
        return;

    if (speedSegments.size() >= speedSegments.capacity())
    {
        full.store (true);
        return;
    }

    SpeedSegment marker;
    marker.jump = 1;
    marker.tapeStart = wrapToLoop (position * sampleRate);
    marker.expectedNext = marker.tapeStart;
    speedSegments.push_back (marker);
}

std::vector<SpeedSegment> TapeRecorderRenderer::getSpeedSegments() const
{
    return speedSegments;
}

std::unique_ptr<juce::AudioFormatReader> TapeRecorderRenderer::openReader() const
{
    auto stream = std::make_unique<juce::FileInputStream> (temporaryFile.getFile());

    if (!stream->openedOk())
        return nullptr;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), true));

    if (reader != nullptr)
        stream.release();

    return reader;
}

RenderedTake TapeRecorderRenderer::renderLinearTake (const TakeRenderAbortCheck& shouldAbort)
{
    rangeGroups.clear();

    auto reader = openReader();

    if (reader == nullptr)
        return {};

    const auto segments = getSpeedSegments();
    const auto plan = buildTakeRenderPlan (segments, reader->lengthInSamples, 0);

    if (plan.pieces.empty() || plan.firstFrame >= plan.lastFrame)
        return {};

    const auto length = static_cast<juce::int64> (plan.lastFrame) - plan.firstFrame;

    if (static_cast<double> (length) > maximumRenderSeconds * sampleRate)
        throw std::bad_alloc();

    RenderedTake take;
    take.audio = renderTakePieces (*reader, segments, plan, plan.firstFrame, static_cast<int> (length), 0, shouldAbort);
    take.firstFrame = plan.firstFrame;
    take.lastFrame = plan.lastFrame;
    take.groups = plan.groups;

    for (auto& group : take.groups)
    {
        for (auto& range : group)
        {
            range.first -= plan.firstFrame;
            range.last = juce::jmax (range.first, range.last - plan.firstFrame);
        }
    }

    rangeGroups = take.groups;
    return take;
}

juce::AudioBuffer<float> TapeRecorderRenderer::renderLoopedTake (const TakeRenderAbortCheck& shouldAbort)
{
    const auto loop = loopLength.load();

    if (loop <= 0)
        return {};

    auto reader = openReader();

    if (reader == nullptr)
        return {};

    const auto segments = getSpeedSegments();
    const auto plan = buildTakeRenderPlan (segments, reader->lengthInSamples, loop);
    rangeGroups = plan.groups;
    return renderTakePieces (*reader, segments, plan, 0, loop, loop, shouldAbort);
}
