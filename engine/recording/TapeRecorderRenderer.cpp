/*
 * Records one pass by counting each block into speed segments while the CaptureWriter streams the
 * raw input to a temporary WAV file, then renders that file back through a TakeRenderPlan. start()
 * resets the per-pass state, reserves the segment storage and opens the capture. write() and
 * markJump() run on the audio thread and only append into that reserved vector. stop() or
 * requestStop() closes the capture, after which openReader() and the two render methods read the
 * file and the segments. The full flag, set when the input or segment bound is reached, and the
 * capture's failure state both make write() refuse every later block.
 */
#include "engine/recording/TapeRecorderRenderer.h"

#include <cmath>

// The path is fixed once per renderer, so every pass of the same renderer uses it; the file itself
// is created by the writer thread.
TapeRecorderRenderer::OwnedTemporaryFile::OwnedTemporaryFile()
    : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("Dravolune recording " + juce::String::toHexString (juce::Random().nextInt()), ".wav", false))
{
}

TapeRecorderRenderer::TapeRecorderRenderer() = default;

TapeRecorderRenderer::~TapeRecorderRenderer()
{
    // Never waits for the disk: the writer thread completes a file still
    // open and removes it unless it was handed over, once its disk work
    // returns.
    capture.abandon (temporaryFile.released.load() ? CaptureWriter::FileAfterwards::kept
                                                   : CaptureWriter::FileAfterwards::removed);
}

bool TapeRecorderRenderer::start (double newSampleRate, int channels)
{
    // Any pass still open is closed first, so the segments and counters below are never reset
    // under a capture that is still using them.
    stop();

    // A non-positive rate falls back to 44100, so every seconds-to-frames conversion below has a
    // usable rate.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    channelCount = juce::jlimit (1, 2, channels);
    loopLength.store (0);
    stereoInputSeen.store (false);
    full.store (false);
    startFailed.store (false);
    startFailure = {};
    inputFrames = 0;
    // Example: 1800 s at 48000 Hz gives 86,400,000 input frames, which write() checks before
    // taking each block.
    maximumInputFrames = static_cast<juce::int64> (std::ceil (maximumTakeSeconds * sampleRate));
    speedSegments.clear();
    rangeGroups.clear();

    try
    {
        // Reserved here so that addToSegments() and markJump() never reallocate on the audio
        // thread; they treat reaching this capacity as full instead of growing.
        speedSegments.reserve ((size_t) maximumSpeedSegments);
    }
    catch (const std::bad_alloc&)
    {
        startFailure = "there was not enough memory to record";
        startFailed.store (true);
        return false;
    }

    // The writer thread opens the file: a pass that cannot be written
    // records nothing at all, fails as soon as it would capture, and says why.
    return capture.open (temporaryFile.file, sampleRate, channelCount);
}

void TapeRecorderRenderer::requestStop (std::function<bool()> hasLetGo)
{
    capture.requestClose (std::move (hasLetGo));
}

bool TapeRecorderRenderer::stop()
{
    // True only when the capture closed and neither the start nor the capture failed.
    return capture.close() && !hasFailed();
}

juce::String TapeRecorderRenderer::getFailureMessage() const
{
    // A start failure takes precedence, because it can happen before the capture is ever opened.
    if (startFailed.load())
        return startFailure;

    return capture.getFailureMessage();
}

TapeRecorderRenderer::ReleasedFile TapeRecorderRenderer::releaseTemporaryFile()
{
    // Setting released makes the destructor tell the capture to keep the file rather than remove
    // it.
    jassert (capture.isClosed());
    temporaryFile.released.store (true);
    return {temporaryFile.file, capture.getFileHold()};
}

std::optional<double> TapeRecorderRenderer::getFirstCapturedPosition() const
{
    // Jump markers are skipped; a real segment's tapeStart is already wrapped onto the loop when
    // one was set.
    for (const auto& segment : speedSegments)
        if (segment.jump == 0)
            return static_cast<double> (segment.tapeStart) / sampleRate;

    return std::nullopt;
}

void TapeRecorderRenderer::setLoopLength (double seconds) noexcept
{
    // Clamped to [0, 2e9] frames so it fits an int; example: 2.5 s at 48000 Hz stores 120000, and
    // a negative length stores 0, meaning no loop.
    const auto frames = std::llround (seconds * sampleRate);
    loopLength.store (static_cast<int> (juce::jlimit<long long> (0, 2000000000, frames)));
}

int TapeRecorderRenderer::wrapToLoop (double frames) const noexcept
{
    const auto loop = loopLength.load();
    // Clamping before llround keeps the conversion in range; the remainder keeps the sign of p, so
    // a negative result is shifted up: -10 on a 1000-frame loop gives 990.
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
    if (hasFailed())
        return false;

    const auto n = block.getNumSamples();

    // An empty or non-finite block is dropped without failing the pass; the return only says
    // whether more blocks can still be taken.
    if (n <= 0 || block.getNumChannels() <= 0 || !std::isfinite (speed) || !std::isfinite (position))
        return !full.load();

    // The tape position arrives in single precision: continuity allows for
    // its rounding at the current position.
    const auto single = static_cast<float> (position);
    // quantum is the gap to the next float above this position, in frames; example: around 100 s a
    // float steps by about 7.6e-6 s, about 0.37 frames at 48000 Hz, which is added to the 2-frame
    // tolerance below.
    const auto quantum = static_cast<double> (std::nextafter (single, std::numeric_limits<float>::max()) - single) * sampleRate;

    if (full.load())
        return false;

    // The bound counts frames taken so far; reaching it makes the pass full, not failed.
    if (inputFrames + n > maximumInputFrames)
    {
        full.store (true);
        return false;
    }

    // A pass being closed takes no more blocks.
    if (!capture.beginUse())
        return false;

    // Wrapped onto the loop as wrapToLoop does, but kept fractional for the continuity test.
    auto frames = position * sampleRate;
    const auto loop = loopLength.load();

    if (loop > 0)
    {
        frames = std::fmod (frames, static_cast<double> (loop));

        if (frames < 0.0)
            frames += loop;
    }

    bool kept = false;

    // The block is counted in a segment before its audio is pushed; when the segment list is full
    // nothing is pushed and the pass is full.
    if (addToSegments (n, speed, frames, 2.0 + quantum))
    {
        // A mono block hands channel 0 twice, so the writer always receives two pointers.
        const float* channels[2]{block.getReadPointer (0),
                                 block.getReadPointer (juce::jmin (1, block.getNumChannels() - 1))};

        // Offline the host waits for this block anyway, so the capture may
        // wait for room; in real time a block without room fails the pass.
        kept = capture.push (channels, n, wait == WriterWait::untilWritten ? CaptureWriter::Wait::untilWritten : CaptureWriter::Wait::never);
    }

    // Paired with the successful beginUse() on every path, which lets a pending close go ahead.
    capture.endUse();

    if (!kept)
        return false;

    if (stereoInput)
        stereoInputSeen.store (true);

    // Only blocks that were pushed count toward the input bound.
    inputFrames += n;
    return true;
}

bool TapeRecorderRenderer::addToSegments (int n, double v, double p, double tolerance) noexcept
{
    // Extends the last segment when the block continues it: same direction, speed within 1e-5, and
    // a start within tolerance of where the last block ended. Example: at speed 1 the last segment
    // expects frame 48512 and the block starts at 48512.3 with a tolerance of 2.4, so the two
    // merge.
    const auto speed = static_cast<float> (std::abs (v));
    const auto reversed = v < 0.0;
    const auto direction = reversed ? -1.0 : 1.0;
    const auto loop = loopLength.load();

    if (!speedSegments.empty() && speedSegments.back().jump == 0)
    {
        auto& s = speedSegments.back();
        // A segment holds at most 30 s of input and spans at most the shorter of one loop and 30 s
        // of tape; at 48000 Hz the limit is 1,440,000 frames.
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

            // Around a loop the shorter way counts: expected 10 and actual 990 on a 1000-frame
            // loop are 20 apart, not 980.
            if (loop > 0)
                distance = juce::jmin (distance, static_cast<double> (loop) - distance);

            const auto t = static_cast<long long> (s.inputFrames) + n;
            const auto spanLimit = (loop > 0 && loop < limit) ? static_cast<long long> (loop) : limit;
            const auto span = static_cast<long long> (std::ceil (static_cast<double> (t) * s.speed));

            if (distance <= tolerance && t <= limit && span <= spanLimit)
            {
                s.inputFrames = static_cast<int> (t);
                // expectedNext is left unwrapped here and is only wrapped when it is compared.
                s.expectedNext = p + direction * n * std::abs (v);
                return true;
            }
        }
    }

    // At the reserved capacity the pass becomes full instead of reallocating on the audio thread.
    if (speedSegments.size() >= speedSegments.capacity())
    {
        full.store (true);
        return false;
    }

    SpeedSegment segment;
    segment.speed = speed;
    segment.reversed = reversed;
    segment.inputFrames = n;
    // tapeStart is the integer frame wrapped onto the loop, while expectedNext stays fractional
    // and unwrapped.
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
    // A marker has no input frames; addToSegments only extends a last segment whose jump is 0, so
    // the next block opens a new segment at its own position.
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
    auto stream = std::make_unique<juce::FileInputStream> (temporaryFile.file);

    if (!stream->openedOk())
        return nullptr;

    juce::WavAudioFormat wav;
    // When a reader is made it owns the stream, so the unique_ptr gives it up below.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), true));

    if (reader != nullptr)
    {
        stream.release();

        // The frames the stopped pass kept: all of them, or up to its last
        // good one after a failure, which the header may not know of.
        reader->lengthInSamples = capture.getKeptFrames();
    }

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

    // A plan with no pieces or an empty span renders nothing.
    if (plan.pieces.empty() || plan.firstFrame >= plan.lastFrame)
        return {};

    const auto length = static_cast<juce::int64> (plan.lastFrame) - plan.firstFrame;

    // At 48000 Hz the limit is 46,080,000 frames; a longer span throws before any buffer is made.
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
            // Ranges become relative to the buffer's start, with last kept no lower than first:
            // with firstFrame 1000, the range 1000..5000 becomes 0..4000.
            range.first -= plan.firstFrame;
            range.last = juce::jmax (range.first, range.last - plan.firstFrame);
        }
    }

    rangeGroups = take.groups;
    return take;
}

juce::AudioBuffer<float> TapeRecorderRenderer::renderLoopedTake (const TakeRenderAbortCheck& shouldAbort)
{
    // Without a loop length there is nothing to lay the take on.
    const auto loop = loopLength.load();

    if (loop <= 0)
        return {};

    auto reader = openReader();

    if (reader == nullptr)
        return {};

    const auto segments = getSpeedSegments();
    const auto plan = buildTakeRenderPlan (segments, reader->lengthInSamples, loop);
    rangeGroups = plan.groups;
    // Unlike the linear render, it starts at tape frame 0 and covers one loop, passing the loop
    // length where the linear render passes 0.
    return renderTakePieces (*reader, segments, plan, 0, loop, loop, shouldAbort);
}
