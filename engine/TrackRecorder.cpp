#include "engine/TrackRecorder.h"

#include "common/MessageThread.h"

#include "engine/MessagePosts.h"
#include "engine/RecordingTakeFileAllocator.h"
#include "engine/TakeFileReservation.h"
#include "engine/TapeRecordingSession.h"
#include "engine/TapeTrack.h"
#include "engine/TrackClipRenderer.h"
#include "engine/TrackSampleLoader.h"

#include <algorithm>

namespace
{
    // The preview keeps one point per 512 input frames of the longest pass.
    int maximumPreviewPoints (double sampleRate)
    {
        return static_cast<int> (std::ceil (TapeRecorderRenderer::maximumTakeSeconds * sampleRate / TapeSegmentTracker::framesPerPoint)) + 2;
    }
} // namespace

/** What a take render reaches the recorder through. The render holds the lock
    while it uses the recorder; abandonTakeRenders() raises closing (so that the
    render stops at its next check) and then clears recorder under the lock. */
struct TrackRecorder::RecordingAnchor
{
    juce::CriticalSection lock;
    TrackRecorder* recorder = nullptr;
    std::atomic<bool> closing{false};
};

TrackRecorder::TrackRecorder (TapeTrack& owner, TrackClipRenderer& clipRenderer, TrackSampleLoader& sampleLoader,
                              TapeTransport* tapeTransport)
    : track (owner)
    , clip (clipRenderer)
    , loader (sampleLoader)
    , transport (tapeTransport)
    , takeAllocator (RecordingTakeFileAllocator::getInstance())
    , recordingAnchor (std::make_shared<RecordingAnchor>())
{
    recordingAnchor->recorder = this;
}

TrackRecorder::~TrackRecorder() = default;

void TrackRecorder::abandonTakeRenders()
{
    recordingAnchor->closing.store (true);
    const juce::ScopedLock sl (recordingAnchor->lock);
    recordingAnchor->recorder = nullptr;
}

//==============================================================================
// Audio thread

TapeRecordingSession* TrackRecorder::acquireSession() noexcept
{
    auto* session = currentSession.load();

    if (session == nullptr)
        return nullptr;

    // Announce the use, then check that the session is still current: a
    // message-thread operation that cleared it either sees the announcement
    // and waits, or this check sees the change.
    sessionInUse.store (session);

    if (currentSession.load() != session)
    {
        sessionInUse.store (nullptr);
        return nullptr;
    }

    return session;
}

void TrackRecorder::releaseSession() noexcept
{
    sessionInUse.store (nullptr);
}

void TrackRecorder::fixLoopLength (TapeRecordingSession& session) noexcept
{
    if (session.capturing.load())
        return;

    if (transport->isRecordingTapeLength())
        session.renderer->clearLoopLength();
    else
        session.renderer->setLoopLength (static_cast<double> (transport->getTapeLength()));

    session.capturing.store (true);
    takeCapturing.store (true);
}

void TrackRecorder::captureRecordInput (const juce::AudioBuffer<float>& input) noexcept
{
    const auto block = ++blockCounter;

    if (transport == nullptr || !recordEnabled.load() || !transport->isRecording() || passFailed.load())
        return;

    auto* session = acquireSession();

    if (session == nullptr)
        return;

    fixLoopLength (*session);

    const auto speed = transport->getSmoothedSpeed();
    const auto position = transport->getBlockStartPosition();

    // A pass that resumes after blocks it did not capture (the track was
    // disarmed and armed again before the message thread ended the take)
    // continues elsewhere on the tape: the gap is marked as a jump.
    if (session->lastCapturedBlock >= 0 && session->lastCapturedBlock != block - 1)
    {
        session->renderer->markJump (static_cast<double> (position));
        session->tracker.breakSegment();
    }

    const auto wait = waitForRecordingWriter.load() ? TapeRecorderRenderer::WriterWait::untilWritten
                                                    : TapeRecorderRenderer::WriterWait::never;

    if (session->renderer->write (input, speed, static_cast<double> (position), recordInputStereo.load(), wait))
    {
        session->tracker.addBlock (input, position, speed < 0.0);
        session->lastCapturedBlock = block;
    }
    else
    {
        // The pass is full, or it failed (its file, or a writer that fell
        // behind): either way the message thread ends this take, and a
        // failed one captures nothing more in this pass.
        if (session->renderer->hasFailed())
            passFailed.store (true);

        if (!captureStopRequested.exchange (true))
            track.triggerAsyncUpdate();
    }

    releaseSession();
}

void TrackRecorder::markJump (float position) noexcept
{
    if (transport == nullptr || !transport->isRecording())
        return;

    if (auto* session = acquireSession())
    {
        fixLoopLength (*session);
        session->renderer->markJump (static_cast<double> (position));
        session->tracker.breakSegment();
        releaseSession();
    }
}

//==============================================================================
// Message thread

void TrackRecorder::setRecordEnabled (bool armed)
{
    if (recordEnabled.exchange (armed) == armed)
        return;

    // Arming again gives a track whose pass failed a new chance.
    if (armed)
        passFailed.store (false);

    if (!MessageThread::isCurrent())
    {
        // Never reserve files, wait or call listeners on a host thread (it
        // may be the audio thread): the message thread follows up.
        armingUpdatePending.store (true);
        track.triggerAsyncUpdate();
        return;
    }

    if (transport != nullptr)
        updateSessionForArming();

    track.listeners.call ([this, armed] (TapeTrack::Listener& l)
                          { l.recordEnabledChanged (track, armed); });
}

void TrackRecorder::updateSessionForArming()
{
    if (recordEnabled.load())
    {
        takeAllocator->initialiseTakeCounter();

        if (transport->isRecording())
            beginRecordingTake();
        else if (transport->isRecordPending())
            prepareRecordingSession();
    }
    else if (auto* session = currentSession.load(); session != nullptr && (session->capturing.load() || takeBegun))
    {
        // The take ends; the track stays ready for being armed again.
        stopRecording();
    }
}

void TrackRecorder::handleRequests()
{
    if (armingUpdatePending.exchange (false))
    {
        if (transport != nullptr)
            updateSessionForArming();

        const auto armed = recordEnabled.load();
        track.listeners.call ([this, armed] (TapeTrack::Listener& l)
                              { l.recordEnabledChanged (track, armed); });
    }

    if (transport == nullptr)
        return;

    if (buttonStateUpdatePending.exchange (false))
        transportButtonStateChanged();

    if (captureStopRequested.exchange (false))
    {
        // Only the pass that asked: a full or failed one.
        const auto* session = currentSession.load();

        if (session != nullptr && session->capturing.load() && (session->renderer->isFull() || session->renderer->hasFailed()))
            stopRecording();
    }
}

void TrackRecorder::transportButtonStateChanged()
{
    if (transport == nullptr)
        return;

    if (!MessageThread::isCurrent())
    {
        buttonStateUpdatePending.store (true);
        track.triggerAsyncUpdate();
        return;
    }

    // Every track keeps a pass ready while recording is pending or running,
    // armed or not: a track armed later from any thread (automation, a
    // learned controller) captures from its next block, and the audio thread
    // never has to create anything.
    if (transport->isRecordPending() || transport->isRecording())
    {
        prepareRecordingSession();
    }
    else if (!takeBegun)
    {
        discardRecordingSession();
        passFailed.store (false);
    }
}

void TrackRecorder::recordingStateChanged (bool recording)
{
    if (transport == nullptr)
        return;

    if (recording)
    {
        // The notification may arrive after a short pass already ended (it
        // waits for the message thread): a pass that captured still begins
        // its take, so that its end is announced and committed like any other.
        const auto* session = currentSession.load();
        const bool captured = session != nullptr && session->capturing.load();

        if (recordEnabled.load() && (transport->isRecording() || captured))
            beginRecordingTake();
        else if (transport->isRecording())
            prepareRecordingSession();
    }
    else
    {
        stopOrDiscardRecordingSession();

        if (!transport->isRecording())
            passFailed.store (false);
    }
}

void TrackRecorder::stopOrDiscardRecordingSession()
{
    // A session that captured anything ends as a take; one that never did goes.
    if (auto* session = currentSession.load())
    {
        if (session->capturing.load() || takeBegun)
            stopRecording();
        else
            discardRecordingSession();
    }
}

void TrackRecorder::prepareRecordingSession()
{
    if (transport == nullptr || currentSession.load() != nullptr)
        return;

    std::shared_ptr<TapeRecordingSession> session;

    try
    {
        session = std::make_shared<TapeRecordingSession>();
        const auto sampleRate = transport->getSampleRate();
        session->tracker.reserve (maximumPreviewPoints (sampleRate));

        // A pass whose file cannot be opened stays current all the same: it
        // fails, and says why, as soon as the track would capture into it.
        session->renderer->start (sampleRate, 2);

        const juce::SpinLock::ScopedLockType sl (sessionListLock);
        sessions.push_back (session);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }

    currentSession.store (session.get());
    takeBegun = false;
}

void TrackRecorder::beginRecordingTake()
{
    if (currentSession.load() == nullptr)
        prepareRecordingSession();

    if (currentSession.load() != nullptr && !takeBegun)
    {
        takeBegun = true;
        track.listeners.call ([this] (TapeTrack::Listener& l)
                              { l.recordingStarted (track); });
    }
}

std::shared_ptr<TapeRecordingSession> TrackRecorder::detachCurrentSession()
{
    auto* current = currentSession.load();
    std::shared_ptr<TapeRecordingSession> session;

    {
        const juce::SpinLock::ScopedLockType sl (sessionListLock);

        for (const auto& s : sessions)
            if (s.get() == current)
                session = s;
    }

    currentSession.store (nullptr);
    takeBegun = false;

    // A block on the audio thread may still be writing into it.
    while (current != nullptr && sessionInUse.load() == current)
        juce::Thread::yield();

    takeCapturing.store (false);
    return session;
}

void TrackRecorder::removeSession (const std::shared_ptr<TapeRecordingSession>& session)
{
    const juce::SpinLock::ScopedLockType sl (sessionListLock);
    sessions.erase (std::remove (sessions.begin(), sessions.end(), session), sessions.end());
}

void TrackRecorder::discardRecordingSession()
{
    auto* current = currentSession.load();

    if (current == nullptr || current->capturing.load())
        return;

    auto session = detachCurrentSession();

    if (session == nullptr)
        return;

    // The audio thread may have begun capturing just before it let go.
    if (session->capturing.load())
    {
        startTakeRender (std::move (session));
        return;
    }

    removeSession (session);
    session->renderer->stop();
    session.reset(); // the last owner: stops the writer thread, deletes the temporary file
}

void TrackRecorder::stopRecording()
{
    // A pass that began capturing before the message thread heard of it (the
    // track armed from another thread, the message loop busy) begins its
    // take now, so that its end is announced and committed like any other.
    if (const auto* current = currentSession.load(); current != nullptr && current->capturing.load() && !takeBegun)
    {
        takeBegun = true;
        track.listeners.call ([this] (TapeTrack::Listener& l)
                              { l.recordingStarted (track); });
    }

    auto session = detachCurrentSession();

    if (session != nullptr)
        startTakeRender (std::move (session));

    // While the transport still records, the track keeps a pass ready for
    // being armed again.
    if (transport != nullptr && (transport->isRecording() || transport->isRecordPending()))
        prepareRecordingSession();
}

void TrackRecorder::startTakeRender (std::shared_ptr<TapeRecordingSession> session)
{
    if (!session->capturing.load())
    {
        // A take begun on a pass that never captured (the pass failed, or
        // the transport stopped first): nothing to keep, nothing failed.
        removeSession (session);
        session->renderer->stop();
        track.listeners.call ([this] (TapeTrack::Listener& l)
                              { l.recordingFinished (track); });
        return;
    }

    if (!session->renderer->stop())
    {
        // The pass lost input or its file: nothing of it is kept, no take
        // file is made, and the clip stays as it was.
        removeSession (session);
        recordedTakeFailed (false, session->renderer->getFailureMessage());
        return;
    }

    const auto reserved = takeAllocator->allocateTakeFile();

    if (reserved.takeNumber < 0 || reserved.file == juce::File())
    {
        // No take file: the take is dropped and the clip stays as it was.
        removeSession (session);
        recordedTakeFailed (false, "no take file could be created in the recordings folder");
        return;
    }

    notifyRecordingRenderStarted();

    auto reservation = std::make_shared<TakeFileReservation> (reserved.file, reserved.takeNumber);
    auto& fileWriter = transport->getRecordingFileWriter();
    const juce::WeakReference<TapeTrack> self (&track);

    auto job = [anchor = recordingAnchor, session, reservation, writer = &fileWriter, self] (int tag)
    {
        if (tag != reservation->getTakeNumber())
            return;

        const auto shouldAbort = [anchor]
        {
            return anchor->closing.load() || juce::Thread::currentThreadShouldExit();
        };

        const juce::ScopedLock sl (anchor->lock);

        if (anchor->recorder != nullptr)
            anchor->recorder->runTakeRenderJob (session, reservation, *writer, self, shouldAbort);
    };

    transport->getRenderThread().addJob (std::move (job), reserved.takeNumber);
}

void TrackRecorder::runTakeRenderJob (const std::shared_ptr<TapeRecordingSession>& session,
                                      const std::shared_ptr<TakeFileReservation>& reservation,
                                      RecordingFileWriter& fileWriter, juce::WeakReference<TapeTrack> self,
                                      const std::function<bool()>& shouldAbort)
{
    std::optional<MergedTake> merged;
    juce::String failure = "the take could not be rendered";

    try
    {
        merged = TakeMerger::merge (clip, *session->renderer, shouldAbort);
    }
    catch (const std::bad_alloc&)
    {
        merged.reset();
        failure = "there was not enough memory to render the take";
    }

    removeSession (session);

    if (shouldAbort())
        return; // shutting down: nothing is applied and the reserved file goes

    if (!merged.has_value() || merged->audio == nullptr)
    {
        MessagePosts::callAsync ([self, failure]
                                 {
                                     if (auto* t = self.get())
                                         t->recorder.recordedTakeFailed (true, failure); });
        return;
    }

    // The take file is written first; the clip refers to it only once it
    // holds the whole take.
    fileWriter.post ([take = *merged, reservation, writer = &fileWriter, self]
                     {
                         juce::String writeFailure;
                         const auto written = writeTakeFile (take.audio, reservation->getFile(), take.sampleRate,
                                                             [writer] { return writer->shouldAbortWriting(); }, &writeFailure);

                         if (! written)
                         {
                             reservation->discard();
                             MessagePosts::callAsync ([self, writeFailure]
                                                      {
                                                          if (auto* t = self.get())
                                                              t->recorder.recordedTakeFailed (true, writeFailure);
                                                      });
                             return;
                         }

                         reservation->keep();
                         MessagePosts::callAsync ([take, file = reservation->getFile(),
                                                   number = reservation->getTakeNumber(), self]
                                                  {
                                                      if (auto* t = self.get())
                                                          t->applyRecordedTake (take.audio, take.sampleRate, file, number,
                                                                                    take.startSeconds, take.endSeconds);
                                                  }); });
}

void TrackRecorder::applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                                       int, float startSeconds, float endSeconds)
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
    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.recordingFinished (track); });
    notifyRecordingRenderFinished();
}

void TrackRecorder::recordedTakeFailed (bool renderStarted, const juce::String& reason)
{
    // The clip is unchanged; the failure is counted and told, and the take's
    // end is still announced so that the listeners close what they opened
    // for it.
    failedTakes.fetch_add (1);
    track.listeners.call ([this, &reason] (TapeTrack::Listener& l)
                          { l.recordingFailed (track, reason); });
    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.recordingFinished (track); });

    if (renderStarted)
        notifyRecordingRenderFinished();
}

void TrackRecorder::notifyRecordingRenderStarted()
{
    MessagePosts::callAsync ([self = juce::WeakReference<TapeTrack> (&track)]
                             {
                                 if (auto* t = self.get())
                                     t->listeners.call ([t] (TapeTrack::Listener& l) { l.recordingRenderStarted (*t); }); });
}

void TrackRecorder::notifyRecordingRenderFinished()
{
    MessagePosts::callAsync ([self = juce::WeakReference<TapeTrack> (&track)]
                             {
                                 if (auto* t = self.get())
                                     t->listeners.call ([t] (TapeTrack::Listener& l) { l.recordingRenderFinished (*t); }); });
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
