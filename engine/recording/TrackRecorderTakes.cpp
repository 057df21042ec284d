// The takes of a track's recording passes once they stopped: the render job
// on the transport's render thread, the take file on its file writer, the
// clip on the message thread, failures told with what they kept, and the
// recorded input a close keeps.

#include "engine/recording/TrackRecorder.h"

#include "engine/MessagePosts.h"
#include "engine/TapeTrack.h"
#include "engine/TrackClipRenderer.h"
#include "engine/TrackSampleLoader.h"
#include "engine/recording/RecordingFileWriter.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TakeCapture.h"
#include "engine/recording/TakeFileReservation.h"
#include "engine/recording/TakeRenderPlan.h"
#include "engine/recording/TapeRecordingSession.h"

#include <algorithm>
#include <cmath>

void TrackRecorder::closeTakes()
{
    // No render reaches the recorder from now on (one that holds the
    // anchor's lock holds it only for a moment, never across a disk's wait);
    // a render under way stops at its next check.
    recordingAnchor->closing.store (true);

    {
        const juce::ScopedLock sl (recordingAnchor->lock);
        recordingAnchor->recorder = nullptr;
    }

    if (transport == nullptr)
        return;

    // The take being recorded ends as at STOP; a pass that captured nothing goes.
    if (auto session = replaceCurrentSession (nullptr))
    {
        if (session->capturing.load())
        {
            closeSession (*session);
            keepPassOnRenderThread (std::move (session));
        }
        else
        {
            dropSession (std::move (session));
        }
    }

    // The takes that wait for their render keep their input; the one in
    // render (or waiting for its pass's file) keeps it in its job.
    for (auto& session : stoppedTakes)
        keepPassOnRenderThread (std::move (session));

    stoppedTakes.clear();
}

void TrackRecorder::keepPassOnRenderThread (std::shared_ptr<TapeRecordingSession> session)
{
    // Should the job never run, the input stays in the temporary folder.
    session->renderer->keepFileWhenAbandoned();

    const auto fileComplete = [s = session.get()]
    { return s->renderer->isStopped(); };

    transport->getRenderThread().addJob ([session, allocator = takeAllocator] (int) mutable
                                         {
                                             keepPassAtClose (session, *allocator);
                                             session.reset(); },
                                         0, fileComplete);
}

bool TrackRecorder::TakeJob::closing() const
{
    return anchor->closing.load() || renderThreadStops();
}

void TrackRecorder::runTakeRenderJob (const TakeJob& job)
{
    // The pass's writer thread completes its file once the audio thread let
    // go of it, however long its disk holds it: the render thread runs this
    // job only once it is complete (renderTake()).
    const auto& session = job.session;
    auto& renderer = *session->renderer;
    auto& allocator = *job.allocator;
    const auto self = job.self;
    const auto forget = [&]
    {
        job.anchor->withRecorder ([&] (TrackRecorder& r)
                                  { r.removeSession (session); });
    };

    // Closing: the take is not rendered any more; its input is kept.
    if (job.closing())
    {
        forget();
        keepPassAtClose (session, allocator);
        return;
    }

    // A pass that failed ended there; what reached its file before the
    // failure is the take, rendered up to its last good block (the capture
    // stops at the failure, so the kept part has no gap and lies where it
    // was played). One that kept nothing leaves the clip as it was.
    TakeFailure passFailure;
    passFailure.pass = session->serial;

    if (renderer.hasFailed())
    {
        passFailure.reason = renderer.getFailureMessage();
        passFailure.when = renderer.failedAfterStop() ? TakeFailure::When::afterStop : TakeFailure::When::duringTake;

        // What the pass had taken that never reached its file is lost too
        // (the audio thread counted it already where the file never opened);
        // a take that kept none of it lost its first punch whole.
        const auto unwritten = renderer.getTakenFrames() - renderer.getKeptFrames() - session->lostAtFailure;

        if (unwritten > 0)
        {
            passFailure.lostSeconds = (double) unwritten / renderer.getSampleRate();
            passFailure.lostPunches = renderer.getKeptFrames() <= 0 && session->lostAtFailure <= 0 ? 1 : 0;
        }
    }

    if (passFailure.reason.isNotEmpty() && renderer.getKeptFrames() <= 0)
    {
        forget();
        postTakeFailure (self, false, passFailure);
        return;
    }

    // The recorded input stays until the take file holds the take: should
    // that file fail, the take is made of the input itself.
    // The process's hold on the file comes with it.
    auto released = renderer.releaseTemporaryFile();
    const auto capture = std::make_shared<TakeCapture> (released.file, renderer.getKeptFrames(),
                                                        renderer.getFirstCapturedPosition().value_or (0.0),
                                                        countFirstStretchFrames (renderer.getSpeedSegments()),
                                                        std::move (released.hold));
    const auto loopSeconds = renderer.hasNoLoopLength() ? 0.0 : renderer.getLoopLength() / renderer.getSampleRate();

    // After a failure of the pass, a failure of its take file or its render comes second.
    const auto failureAfterThePass = [passFailure] (const juce::String& why)
    {
        auto failure = passFailure;

        if (failure.reason.isEmpty())
        {
            failure.reason = why;
            failure.when = TakeFailure::When::afterStop;
        }
        else
        {
            failure.reason << ", and then " << why;
        }

        return failure;
    };

    // The take file is reserved here, off the message thread and outside
    // the anchor's lock: it touches the disk, which may hold it for long.
    const auto reserved = allocator.allocateTakeFile();
    const auto haveTakeFile = reserved.takeNumber >= 0 && reserved.file != juce::File();
    const auto reservation = haveTakeFile ? std::make_shared<TakeFileReservation> (reserved.file, reserved.takeNumber, reserved.hold) : nullptr;

    // The kept input, beside the take files under the take's number when
    // it has one, where it is otherwise. At a close nothing places it.
    const auto keepInput = [capture, reservation, allocator = job.allocator, self, loopSeconds] (const TakeFailure& failure, ReadBack readBack)
    {
        if (reservation != nullptr)
            keepCaptureBesideTakes (*capture, *reservation, *allocator, self, failure, loopSeconds, readBack);
        else
            keepCaptureAsTake (*capture, {}, self, failure, loopSeconds, readBack);
    };

    // A job for the file writer; once it went, it runs here (and sees that it went).
    const auto toFileWriter = [&job] (std::function<void()> work)
    {
        if (!job.postToFileWriter (work))
            work();
    };

    const auto isFromBeforeLoad = [&]
    {
        bool before = false;
        job.anchor->withRecorder ([&] (TrackRecorder& r)
                                  { before = r.isFromBeforeLoad (*session); });
        return before;
    };

    if (job.closing())
    {
        forget();
        keepInput (passFailure, ReadBack::no);
        return;
    }

    // A take from before a load that replaced the clip is not merged over
    // the clip the load put there: its recorded input is kept as it is,
    // beside the take files, and is not placed. Without a take file, the
    // recorded input, where it is, becomes the take.
    if (isFromBeforeLoad() || !haveTakeFile)
    {
        forget();
        postRenderStarted (self);
        const auto failure = haveTakeFile ? passFailure : failureAfterThePass ("no take file could be created in the recordings folder");
        toFileWriter ([keepInput, failure, closed = job.shouldAbortWriting]
                      { keepInput (failure, closed() ? ReadBack::no : ReadBack::forTrack); });
        return;
    }

    postRenderStarted (self);

    std::optional<MergedTake> merged;
    juce::String renderFailureReason = "the take could not be rendered";
    const auto shouldAbort = [&job]
    { return job.closing(); };

    // The merge works on a copy of the track's clip (taken under the
    // anchor's lock), which holds its sample: a close never waits for it,
    // and it stops at its next check.
    std::optional<PlayedClip> played;

    if (!job.anchor->withRecorder ([&] (TrackRecorder& r)
                                   { played = r.clip.getPlayedClip(); }))
    {
        keepInput (passFailure, ReadBack::no);
        return;
    }

    try
    {
        merged = TakeMerger::merge (*played, renderer, shouldAbort);
    }
    catch (const std::bad_alloc&)
    {
        merged.reset();
        renderFailureReason = "there was not enough memory to render the take";
    }

    played.reset();
    const auto recorderThere = job.anchor->withRecorder ([&] (TrackRecorder& r)
                                                         { r.removeSession (session); });

    if (!recorderThere || job.closing())
    {
        keepInput (passFailure, ReadBack::no);
        return;
    }

    // A load meanwhile may have put another clip under the merge: the
    // recorded input is kept instead, as above.
    if (const auto before = isFromBeforeLoad(); before || !merged.has_value() || merged->audio == nullptr)
    {
        // The recorded input becomes the take, as when the take file fails.
        const auto failure = before ? passFailure : failureAfterThePass (renderFailureReason);
        toFileWriter ([keepInput, failure, closed = job.shouldAbortWriting]
                      { keepInput (failure, closed() ? ReadBack::no : ReadBack::forTrack); });
        return;
    }

    // The take file is written first; the clip refers to it only once it
    // holds the whole take. A write the writer's going cuts short keeps the
    // recorded input instead (the take file, not whole, goes).
    toFileWriter ([take = *merged, reservation, keepInput, shouldAbortWriting = job.shouldAbortWriting,
                   self, passFailure, failureAfterThePass]() mutable
                  {
                      juce::String writeFailure = "the take file could not be written to disk";
                      const auto written = ! shouldAbortWriting()
                                           && writeTakeFile (take.audio, reservation->getWritingFile(), take.sampleRate,
                                                             shouldAbortWriting, &writeFailure)
                                           && reservation->keep();

                      if (! written)
                      {
                          // The recorded input becomes the take, beside the
                          // take files when it can be moved there.
                          take.audio.reset();
                          keepInput (failureAfterThePass (writeFailure), shouldAbortWriting() ? ReadBack::no : ReadBack::forTrack);
                          return;
                      }

                      MessagePosts::callAsync ([take, file = reservation->getFile(),
                                                number = reservation->getTakeNumber(), self, passFailure]
                                               {
                                                   self.call ([&] (TapeTrack& t)
                                                              { t.recorder.applyRecordedTake (take.audio, take.sampleRate, file, number,
                                                                                              take.startSeconds, take.endSeconds,
                                                                                              passFailure); });
                                               }); });
}

void TrackRecorder::keepPassAtClose (const std::shared_ptr<TapeRecordingSession>& session, RecordingTakeFileAllocator& allocator)
{
    // Nothing of the pass reached its file: nothing to keep.
    auto& renderer = *session->renderer;

    if (!renderer.isStopped() || renderer.getKeptFrames() <= 0)
    {
        renderer.keepFileWhenAbandoned (false);
        return;
    }

    // The input as it was recorded, beside the take files as "Take N.wav"
    // (its header made true), as a take not placed: the track is gone.
    auto released = renderer.releaseTemporaryFile();
    TakeCapture capture (released.file, renderer.getKeptFrames(), renderer.getFirstCapturedPosition().value_or (0.0),
                         countFirstStretchFrames (renderer.getSpeedSegments()), std::move (released.hold));
    const auto reserved = allocator.allocateTakeFile();

    if (reserved.takeNumber < 0 || reserved.file == juce::File())
    {
        // The recordings folder does not answer: the input stays where it is.
        capture.keepAsTake ({}, TakeCapture::ReadBack::no);
        return;
    }

    TakeFileReservation reservation (reserved.file, reserved.takeNumber, reserved.hold);
    capture.keepAsTake (allocator.allocateKeptCaptureFile (reserved.file), TakeCapture::ReadBack::no);
    reservation.discard();
}

void TrackRecorder::keepCaptureBesideTakes (TakeCapture& capture, TakeFileReservation& reservation, RecordingTakeFileAllocator& allocator,
                                            PostedTrack self, const TakeFailure& failure, double loopSeconds, ReadBack readBack)
{
    // The recorded input takes the take's number as "Take N.wav" (another,
    // should that name be taken); the take file's reservation keeps the
    // number from every other take until the input is in place, then goes.
    keepCaptureAsTake (capture, allocator.allocateKeptCaptureFile (reservation.getFile()), self, failure, loopSeconds, readBack);
    reservation.discard();
}

void TrackRecorder::keepCaptureAsTake (TakeCapture& capture, const juce::File& destination, PostedTrack self,
                                       TakeFailure failure, double loopSeconds, ReadBack readBack)
{
    // A take shorter than the shortest clip keeps nothing, not even its
    // input: the track keeps its clip as it was.
    auto kept = capture.keepAsTake (destination, readBack == ReadBack::forTrack ? TakeCapture::ReadBack::yes : TakeCapture::ReadBack::no);
    failure.keptCapture = kept.file;
    failure.besideRecordings = kept.besideRecordings;
    failure.capturedSeconds = kept.fileSeconds;
    failure.captureHeaderFailure = kept.headerFailure;

    // The input as it was played in, from where the recording started, as
    // far as the tape ran on from there in one stretch: a clip lays its
    // sample at one place, and what was captured after the tape jumped (a
    // later punch captured on into a held pass, a locate) was recorded
    // elsewhere. The track plays the first stretch; the file keeps it all.
    const auto fileFrames = kept.audio != nullptr ? (juce::int64) kept.audio->getNumSamples() : 0;
    const auto placedFrames = juce::jmin (fileFrames, capture.getFirstStretchFrames());

    if (placedFrames <= 0)
    {
        postTakeFailure (self, true, failure);
        return;
    }

    failure.onlyFirstStretch = placedFrames < fileFrames;

    // On a loop, its last loop's length at most (later passes over the loop
    // replace earlier ones).
    auto length = (double) placedFrames / kept.sampleRate;
    auto start = capture.getFirstPosition();
    double sourceStart = 0.0;

    if (loopSeconds > 0.0 && length > loopSeconds)
    {
        sourceStart = length - loopSeconds;
        start = std::fmod (start + sourceStart, loopSeconds);
        length = loopSeconds;
    }

    // The hold on an input kept where it lies goes with it, to the track
    // that takes it; should the take not reach the track (not placed, the
    // track gone), it is let go of with the call.
    MessagePosts::callAsync ([audio = kept.audio, rate = kept.sampleRate, file = kept.file, self, failure,
                              start = (float) start, end = (float) (start + length), sourceStart = (float) sourceStart,
                              hold = std::move (kept.hold)]() mutable
                             { self.call ([&] (TapeTrack& t)
                                          { t.recorder.applyRecordedTake (audio, rate, file, -1, start, end, failure, sourceStart, std::move (hold)); }); });
}

void TrackRecorder::applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                                       int, float startSeconds, float endSeconds, const TakeFailure& failure, float sourceStart,
                                       std::shared_ptr<RecordingOwnership> hold)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // A take from before a load that replaced the clip is never placed.
    if (renderingGeneration != loadGeneration.load())
    {
        tellTakeNotPlaced (file, failure, true);
        return;
    }

    // The take becomes the clip whole: the clip is published once, with its sample.
    auto next = clip.getMessageClip();
    next.start = startSeconds;
    next.end = endSeconds;
    next.offset = startSeconds;
    next.sourceLoopStart = sourceStart;
    next.sourceLoopEnd = sourceStart + (endSeconds - startSeconds);
    next.fadeIn = 0.0f;
    next.fadeOut = 0.0f;
    next.fadeInCurve = 0.5f;
    next.fadeOutCurve = 0.5f;
    next.reader = next.reader.withReversed (false).withPitch (1.0f).withLoopRegion (next.sourceLoopStart, next.sourceLoopEnd);

    clip.setMessageClip (next);

    loader.useRecordedTakeFile (file);

    lastTakeKeptAudio = audio != nullptr && TrackSampleLoader::isSampleAcceptable (audio->getNumChannels(), audio->getNumSamples(), sampleRate);
    lastTakeOnlyUnavailableInput = lastTakeKeptAudio && !renderingHeardAvailableInput;

    // The hold on an input kept where it lies goes with its audio: the track
    // keeps it from the moment it plays the file; a take without audio lets
    // go of it with the call.
    if (lastTakeKeptAudio)
    {
        loader.setLoadedSample (*audio, sampleRate, std::move (hold));
    }
    else
    {
        clip.publish (next, TrackClipRenderer::ReadPosition::move);
        loader.sampleLoadingFailed();
    }

    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.clipDataChanged (track); });
    lastTakeFromBeforeLoad = false;

    // A take that failed on its way is told as the failure it is, with the
    // length of the clip it left and the input its failure cost the track,
    // once that loss ended (takeOutcome()).
    auto outcome = failure;
    outcome.keptSeconds = lastTakeKeptAudio && failure.reason.isNotEmpty() ? static_cast<double> (endSeconds - startSeconds) : 0.0;
    takeOutcome (outcome);

    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.recordingFinished (track); });
    notifyRecordingRenderFinished();
    takeLetGo();
}

void TrackRecorder::recordedTakeFailed (bool renderStarted, const TakeFailure& failure)
{
    if (renderingGeneration != loadGeneration.load())
    {
        tellTakeNotPlaced (failure.keptCapture, failure, renderStarted);
        return;
    }

    // Nothing was kept: the clip is unchanged; the failure is counted and
    // told (once the loss it caused ended), and the take's end is still
    // announced so that the listeners close what they opened for it.
    auto told = failure;
    told.keptSeconds = 0.0;
    takeOutcome (told);
    lastTakeKeptAudio = false;
    lastTakeOnlyUnavailableInput = false;
    lastTakeFromBeforeLoad = false;
    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.recordingFinished (track); });

    if (renderStarted)
        notifyRecordingRenderFinished();

    takeLetGo();
}

bool TrackRecorder::isFromBeforeLoad (const TapeRecordingSession& session) const noexcept
{
    return session.loadGeneration != loadGeneration.load();
}

void TrackRecorder::tellTakeNotPlaced (const juce::File& file, const TakeFailure& failure, bool renderStarted)
{
    // The clip the load put there stays as it is. The take's file stays
    // where it is, and the musician learns where; a failure of the pass
    // before the load is told with it.
    auto told = failure;
    told.notPlaced = true;
    told.keptSeconds = 0.0;
    told.reason = notPlacedReason;

    if (failure.reason.isNotEmpty())
        told.reason << ", and " << failure.reason;

    if (told.keptCapture == juce::File() && file != juce::File())
    {
        told.keptCapture = file;
        told.besideRecordings = true;
    }

    takeOutcome (told);

    // Its end is announced all the same, so that the listeners close what
    // they opened for it; it changes nothing.
    lastTakeKeptAudio = false;
    lastTakeOnlyUnavailableInput = false;
    lastTakeFromBeforeLoad = true;
    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.recordingFinished (track); });
    lastTakeFromBeforeLoad = false;

    if (renderStarted)
        notifyRecordingRenderFinished();

    takeLetGo();
}

void TrackRecorder::notifyRecordingRenderStarted()
{
    postRenderStarted (track.getPostedTrack());
}

void TrackRecorder::postRenderStarted (const PostedTrack& self)
{
    MessagePosts::callAsync ([self]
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

void TrackRecorder::postTakeFailure (const PostedTrack& self, bool renderStarted, const TakeFailure& failure)
{
    MessagePosts::callAsync ([self, renderStarted, failure]
                             { self.call ([&] (TapeTrack& t)
                                          { t.recorder.recordedTakeFailed (renderStarted, failure); }); });
}
