// TapeTrack: recording passes from arming to the hand-over of a rendered
// take. The session operations run on the message thread; the capture and the
// jump marker on the audio thread; the render job on the transport's render
// thread (see TapeTrackTakeRender.cpp for the merge itself).

#include "engine/TapeTrack.h"

#include "engine/MessagePosts.h"

#include "engine/RecordingTakeFileAllocator.h"
#include "engine/TakeFileReservation.h"
#include "engine/TapeRecordingSession.h"

#include <algorithm>

namespace
{
    bool isMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    // The preview keeps one point per 512 input frames of the longest pass.
    int maximumPreviewPoints (double sampleRate)
    {
        return static_cast<int> (std::ceil (TapeRecorderRenderer::maximumTakeSeconds * sampleRate / TapeSegmentTracker::framesPerPoint)) + 2;
    }
} // namespace

/** What a take render reaches the track through. The render holds the lock
    while it uses the track; the track's destructor raises closing (so that the
    render stops at its next check) and then clears track under the lock. */
struct TapeTrack::RecordingAnchor
{
    juce::CriticalSection lock;
    TapeTrack* track = nullptr;
    std::atomic<bool> closing{false};
};

std::shared_ptr<TapeTrack::RecordingAnchor> TapeTrack::makeRecordingAnchor()
{
    auto anchor = std::make_shared<RecordingAnchor>();
    anchor->track = this;
    return anchor;
}

void TapeTrack::abandonTakeRenders()
{
    recordingAnchor->closing.store (true);
    const juce::ScopedLock sl (recordingAnchor->lock);
    recordingAnchor->track = nullptr;
}

//==============================================================================
// Audio thread

TapeRecordingSession* TapeTrack::acquireSession() noexcept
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

void TapeTrack::releaseSession() noexcept
{
    sessionInUse.store (nullptr);
}

void TapeTrack::fixLoopLength (TapeRecordingSession& session) noexcept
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

void TapeTrack::captureRecordInput() noexcept
{
    if (transport == nullptr || !recordEnabled.load() || !transport->isRecording())
        return;

    auto* session = acquireSession();

    if (session == nullptr)
        return;

    fixLoopLength (*session);

    const auto speed = transport->getSmoothedSpeed();
    const auto position = transport->getBlockStartPosition();

    const auto wait = waitForRecordingWriter.load() ? TapeRecorderRenderer::WriterWait::untilWritten
                                                    : TapeRecorderRenderer::WriterWait::never;

    if (session->renderer->write (inputCopy, speed, static_cast<double> (position), recordInputStereo.load(), wait))
    {
        const juce::ScopedLock sl (session->lock);
        session->tracker.addBlock (inputCopy, position, speed < 0.0);
    }
    else if (!captureStopRequested.exchange (true))
    {
        // The pass is full: the message thread ends this take.
        triggerAsyncUpdate();
    }

    releaseSession();
}

void TapeTrack::tapePositionJumped (float position) noexcept
{
    if (transport != nullptr && transport->isRecording())
    {
        if (auto* session = acquireSession())
        {
            fixLoopLength (*session);

            {
                const juce::ScopedLock sl (session->lock);
                session->renderer->markJump (static_cast<double> (position));
                session->tracker.breakSegment();
            }

            releaseSession();
        }
    }

    requestTransition();
}

//==============================================================================
// Message thread

void TapeTrack::setRecordEnabled (bool armed)
{
    if (recordEnabled.exchange (armed) == armed)
        return;

    if (!isMessageThread())
    {
        // Never reserve files, wait or call listeners on a host thread (it
        // may be the audio thread): the message thread follows up.
        armingUpdatePending.store (true);
        triggerAsyncUpdate();
        return;
    }

    if (transport != nullptr)
        updateSessionForArming();

    listeners.call ([this, armed] (Listener& l)
                    { l.recordEnabledChanged (*this, armed); });
}

void TapeTrack::updateSessionForArming()
{
    if (recordEnabled.load())
    {
        takeAllocator->initialiseTakeCounter();

        if (transport->isRecording())
            beginRecordingTake();
        else if (transport->isRecordPending())
            prepareRecordingSession();
    }
    else
        stopOrDiscardRecordingSession();
}

void TapeTrack::handleRecordingRequests()
{
    if (armingUpdatePending.exchange (false))
    {
        if (transport != nullptr)
            updateSessionForArming();

        const auto armed = recordEnabled.load();
        listeners.call ([this, armed] (Listener& l)
                        { l.recordEnabledChanged (*this, armed); });
    }

    if (transport == nullptr)
        return;

    if (buttonStateUpdatePending.exchange (false))
        transportButtonStateChanged();

    if (captureStopRequested.exchange (false))
        stopRecording();
}

void TapeTrack::transportButtonStateChanged()
{
    if (transport == nullptr)
        return;

    if (!isMessageThread())
    {
        buttonStateUpdatePending.store (true);
        triggerAsyncUpdate();
        return;
    }

    if (recordEnabled.load() && transport->isRecordPending())
        prepareRecordingSession();
    else if (!transport->isRecording() && !takeBegun)
        discardRecordingSession();
}

void TapeTrack::recordingStateChanged (bool recording)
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
    }
    else
        stopOrDiscardRecordingSession();
}

void TapeTrack::stopOrDiscardRecordingSession()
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

void TapeTrack::prepareRecordingSession()
{
    if (transport == nullptr || currentSession.load() != nullptr)
        return;

    std::shared_ptr<TapeRecordingSession> session;

    try
    {
        session = std::make_shared<TapeRecordingSession>();
        const auto sampleRate = transport->getSampleRate();
        session->tracker.reserve (maximumPreviewPoints (sampleRate));

        if (!session->renderer->start (sampleRate, 2))
            return; // the pass's storage could not be had: this track does not record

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

void TapeTrack::beginRecordingTake()
{
    if (currentSession.load() == nullptr)
        prepareRecordingSession();

    if (currentSession.load() != nullptr && !takeBegun)
    {
        takeBegun = true;
        listeners.call ([this] (Listener& l)
                        { l.recordingStarted (*this); });
    }
}

std::shared_ptr<TapeRecordingSession> TapeTrack::detachCurrentSession()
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

void TapeTrack::removeSession (const std::shared_ptr<TapeRecordingSession>& session)
{
    const juce::SpinLock::ScopedLockType sl (sessionListLock);
    sessions.erase (std::remove (sessions.begin(), sessions.end(), session), sessions.end());
}

void TapeTrack::discardRecordingSession()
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

void TapeTrack::stopRecording()
{
    auto session = detachCurrentSession();

    if (session != nullptr)
        startTakeRender (std::move (session));
}

void TapeTrack::startTakeRender (std::shared_ptr<TapeRecordingSession> session)
{
    session->renderer->stop();

    const auto reserved = takeAllocator->allocateTakeFile();

    if (reserved.takeNumber < 0 || reserved.file == juce::File())
    {
        // No take file: the take is dropped and the clip stays as it was.
        removeSession (session);
        recordedTakeFailed (false);
        return;
    }

    notifyRecordingRenderStarted();

    auto reservation = std::make_shared<TakeFileReservation> (reserved.file, reserved.takeNumber);
    auto& fileWriter = transport->getRecordingFileWriter();
    const juce::WeakReference<TapeTrack> self (this);

    auto job = [anchor = recordingAnchor, session, reservation, writer = &fileWriter, self] (int tag)
    {
        if (tag != reservation->getTakeNumber())
            return;

        const auto shouldAbort = [anchor]
        {
            return anchor->closing.load() || juce::Thread::currentThreadShouldExit();
        };

        const juce::ScopedLock sl (anchor->lock);

        if (anchor->track != nullptr)
            anchor->track->runTakeRenderJob (session, reservation, *writer, self, shouldAbort);
    };

    transport->getRenderThread().addJob (std::move (job), reserved.takeNumber);
}

void TapeTrack::runTakeRenderJob (const std::shared_ptr<TapeRecordingSession>& session,
                                  const std::shared_ptr<TakeFileReservation>& reservation,
                                  RecordingFileWriter& fileWriter, juce::WeakReference<TapeTrack> self,
                                  const std::function<bool()>& shouldAbort)
{
    std::optional<MergedTake> merged;

    try
    {
        merged = mergeRecordedTake (*session->renderer, shouldAbort);
    }
    catch (const std::bad_alloc&)
    {
        merged.reset();
    }

    removeSession (session);

    if (shouldAbort())
        return; // shutting down: nothing is applied and the reserved file goes

    if (!merged.has_value() || merged->audio == nullptr)
    {
        MessagePosts::callAsync ([self]
                                 {
                                     if (auto* track = self.get())
                                         track->recordedTakeFailed (true); });
        return;
    }

    // The take file is written first; the clip refers to it only once it
    // holds the whole take.
    fileWriter.post ([take = *merged, reservation, writer = &fileWriter, self]
                     {
                         const auto written = writeTakeFile (take.audio, reservation->getFile(), take.sampleRate,
                                                             [writer] { return writer->shouldAbortWriting(); });

                         if (! written)
                         {
                             reservation->discard();
                             MessagePosts::callAsync ([self]
                                                      {
                                                          if (auto* track = self.get())
                                                              track->recordedTakeFailed (true);
                                                      });
                             return;
                         }

                         reservation->keep();
                         MessagePosts::callAsync ([take, file = reservation->getFile(),
                                                   number = reservation->getTakeNumber(), self]
                                                  {
                                                      if (auto* track = self.get())
                                                          track->applyRecordedTake (take.audio, take.sampleRate, file, number,
                                                                                    take.startSeconds, take.endSeconds);
                                                  }); });
}

void TapeTrack::applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                                   int, float startSeconds, float endSeconds)
{
    jassert (isMessageThread());

    // The take becomes the clip whole: the clip is published once, with its sample.
    auto next = messageClip;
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

    {
        const std::scoped_lock sl (messageClipLock);
        messageClip = next;
    }

    // Supersede whatever the loader may still be decoding for this track.
    ++loadGeneration;
    location = SampleLocation (SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime());
    locationHasPath.store (true);
    locationDisplayName = location.getDisplayName();
    sampleMissing.store (false);
    loading.store (false);

    if (audio != nullptr && isSampleAcceptable (audio->getNumChannels(), audio->getNumSamples(), sampleRate))
    {
        setLoadedSample (*audio, sampleRate);
    }
    else
    {
        publishClip (next, ReadPosition::move);
        sampleLoadingFailed();
    }

    listeners.call ([this] (Listener& l)
                    { l.clipDataChanged (*this); });
    listeners.call ([this] (Listener& l)
                    { l.recordingFinished (*this); });
    notifyRecordingRenderFinished();
}

void TapeTrack::recordedTakeFailed (bool renderStarted)
{
    // The clip is unchanged; the take's end is still announced so that the
    // listeners close what they opened for it, and the failure is counted.
    failedTakes.fetch_add (1);
    listeners.call ([this] (Listener& l)
                    { l.recordingFinished (*this); });

    if (renderStarted)
        notifyRecordingRenderFinished();
}

void TapeTrack::notifyRecordingRenderStarted()
{
    MessagePosts::callAsync ([self = juce::WeakReference<TapeTrack> (this)]
                             {
                                 if (auto* track = self.get())
                                     track->listeners.call ([track] (Listener& l) { l.recordingRenderStarted (*track); }); });
}

void TapeTrack::notifyRecordingRenderFinished()
{
    MessagePosts::callAsync ([self = juce::WeakReference<TapeTrack> (this)]
                             {
                                 if (auto* track = self.get())
                                     track->listeners.call ([track] (Listener& l) { l.recordingRenderFinished (*track); }); });
}

std::vector<TapeSegment> TapeTrack::getRecordedSegments() const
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
