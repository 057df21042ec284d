// The takes of a track's recording passes once they stopped: the render job
// on the transport's render thread, the take file on its file writer, the
// clip on the message thread, and failures told with what they kept.

#include "engine/TrackRecorder.h"

#include "engine/MessagePosts.h"
#include "engine/RecordingFileWriter.h"
#include "engine/RecordingTakeFileAllocator.h"
#include "engine/TakeFileReservation.h"
#include "engine/TapeRecordingSession.h"
#include "engine/TapeTrack.h"
#include "engine/TrackClipRenderer.h"
#include "engine/TrackSampleLoader.h"

#include <algorithm>

void TrackRecorder::runTakeRenderJob (const std::shared_ptr<TapeRecordingSession>& session, RecordingFileWriter& fileWriter,
                                      PostedTrack self, const std::function<bool()>& shouldAbort)
{
    // The pass's writer thread completes its file once the audio thread let
    // go of it: waited for here, where the disk may keep us, never on the
    // message thread.
    auto& renderer = *session->renderer;

    while (!renderer.waitUntilStopped (100))
    {
        if (shouldAbort())
        {
            removeSession (session);
            return; // shutting down: nothing is applied
        }
    }

    // A pass that failed ended there; what reached its file before the
    // failure is the take, rendered up to its last good block (the capture
    // stops at the failure, so the kept part has no gap and lies where it
    // was played). One that kept nothing leaves the clip as it was.
    const auto failed = renderer.hasFailed();
    const auto failure = failed ? renderer.getFailureMessage() : juce::String();
    const auto keptSeconds = static_cast<double> (renderer.getKeptFrames()) / renderer.getSampleRate();

    if (failed && renderer.getKeptFrames() <= 0)
    {
        removeSession (session);
        postTakeFailure (self, false, failure);
        return;
    }

    // The take file is reserved here, off the message thread: it touches the disk.
    const auto reserved = takeAllocator->allocateTakeFile();

    if (reserved.takeNumber < 0 || reserved.file == juce::File())
    {
        // No take file: the take is dropped and the clip stays as it was.
        removeSession (session);
        postTakeFailure (self, false, "no take file could be created in the recordings folder");
        return;
    }

    auto reservation = std::make_shared<TakeFileReservation> (reserved.file, reserved.takeNumber);
    notifyRecordingRenderStarted();

    std::optional<MergedTake> merged;
    juce::String renderFailure = "the take could not be rendered";

    try
    {
        merged = TakeMerger::merge (clip, renderer, shouldAbort);
    }
    catch (const std::bad_alloc&)
    {
        merged.reset();
        renderFailure = "there was not enough memory to render the take";
    }

    removeSession (session);

    if (shouldAbort())
        return; // shutting down: nothing is applied and the reserved file goes

    if (!merged.has_value() || merged->audio == nullptr)
    {
        postTakeFailure (self, true, renderFailure);
        return;
    }

    // The take file is written first; the clip refers to it only once it
    // holds the whole take.
    fileWriter.post ([take = *merged, reservation, writer = &fileWriter, self, failure, keptSeconds]
                     {
                         juce::String writeFailure;
                         const auto written = writeTakeFile (take.audio, reservation->getFile(), take.sampleRate,
                                                             [writer] { return writer->shouldAbortWriting(); }, &writeFailure);

                         if (! written)
                         {
                             reservation->discard();
                             postTakeFailure (self, true, writeFailure);
                             return;
                         }

                         reservation->keep();
                         MessagePosts::callAsync ([take, file = reservation->getFile(),
                                                   number = reservation->getTakeNumber(), self, failure, keptSeconds]
                                                  {
                                                      self.call ([&] (TapeTrack& t)
                                                                 { t.recorder.applyRecordedTake (take.audio, take.sampleRate, file, number,
                                                                                                 take.startSeconds, take.endSeconds,
                                                                                                 failure, keptSeconds); });
                                                  }); });
}

void TrackRecorder::applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                                       int, float startSeconds, float endSeconds, const juce::String& failure, double keptSeconds)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // The take becomes the clip whole: the clip is published once, with its sample.
    auto next = clip.getMessageClip();
    next.start = startSeconds;
    next.end = endSeconds;
    next.offset = startSeconds;
    next.sourceLoopStart = 0.0f;
    next.sourceLoopEnd = endSeconds - startSeconds;
    next.fadeIn = 0.0f;
    next.fadeOut = 0.0f;
    next.fadeInCurve = 0.5f;
    next.fadeOutCurve = 0.5f;
    next.reader = next.reader.withReversed (false).withPitch (1.0f).withLoopRegion (next.sourceLoopStart, next.sourceLoopEnd);

    clip.setMessageClip (next);

    loader.useRecordedTakeFile (file);

    if (audio != nullptr && TrackSampleLoader::isSampleAcceptable (audio->getNumChannels(), audio->getNumSamples(), sampleRate))
    {
        loader.setLoadedSample (*audio, sampleRate);
    }
    else
    {
        clip.publish (next, TrackClipRenderer::ReadPosition::move);
        loader.sampleLoadingFailed();
    }

    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.clipDataChanged (track); });

    // A take kept in part is told as the failure it is, with what it kept.
    if (failure.isNotEmpty())
        announceFailure (failure, keptSeconds);

    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.recordingFinished (track); });
    notifyRecordingRenderFinished();
}

void TrackRecorder::announceFailure (const juce::String& reason, double keptSeconds)
{
    failedTakes.fetch_add (1);
    track.listeners.call ([this, &reason, keptSeconds] (TapeTrack::Listener& l)
                          { l.recordingFailed (track, reason, keptSeconds); });
}

void TrackRecorder::recordedTakeFailed (bool renderStarted, const juce::String& reason)
{
    // Nothing was kept: the clip is unchanged; the failure is counted and
    // told, and the take's end is still announced so that the listeners
    // close what they opened for it.
    announceFailure (reason, 0.0);
    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.recordingFinished (track); });

    if (renderStarted)
        notifyRecordingRenderFinished();
}

void TrackRecorder::notifyRecordingRenderStarted()
{
    MessagePosts::callAsync ([self = track.getPostedTrack()]
                             { self.call ([] (TapeTrack& t)
                                          { t.listeners.call ([&t] (TapeTrack::Listener& l)
                                                              { l.recordingRenderStarted (t); }); }); });
}

void TrackRecorder::notifyRecordingRenderFinished()
{
    MessagePosts::callAsync ([self = track.getPostedTrack()]
                             { self.call ([] (TapeTrack& t)
                                          { t.listeners.call ([&t] (TapeTrack::Listener& l)
                                                              { l.recordingRenderFinished (t); }); }); });
}

std::vector<TapeSegment> TrackRecorder::getRecordedSegments() const
{
    std::vector<std::shared_ptr<TapeRecordingSession>> copy;

    {
        const juce::SpinLock::ScopedTryLockType tl (sessionListLock);

        if (!tl.isLocked())
            return {};

        copy = sessions;
    }

    std::vector<TapeSegment> result;
    int firstSegment = 0;

    // Each pass numbers its stretches from 0: renumber them so that no two
    // passes share a number.
    for (const auto& session : copy)
    {
        const auto points = session->getSegments();
        int next = firstSegment;

        for (auto point : points)
        {
            point.segment += firstSegment;
            next = std::max (next, point.segment + 1);
            result.push_back (point);
        }

        firstSegment = next;
    }

    return result;
}

void TrackRecorder::postTakeFailure (const PostedTrack& self, bool renderStarted, const juce::String& reason)
{
    MessagePosts::callAsync ([self, renderStarted, reason]
                             { self.call ([&] (TapeTrack& t)
                                          { t.recorder.recordedTakeFailed (renderStarted, reason); }); });
}
