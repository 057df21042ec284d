#include "engine/recording/TrackRecorder.h"

#include "common/MessageThread.h"

#include "engine/MessagePosts.h"
#include "engine/TapeTrack.h"
#include "engine/TrackClipRenderer.h"
#include "engine/TrackSampleLoader.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TapeRecordingSession.h"

#include <algorithm>

namespace
{
    std::atomic<int> passMemoryOutages{0}; // ScopedPassesOutOfMemory instances alive

    // The preview keeps one point per 512 input frames of the longest pass.
    int maximumPreviewPoints (double sampleRate)
    {
        return static_cast<int> (std::ceil (TapeRecorderRenderer::maximumTakeSeconds * sampleRate / TapeSegmentTracker::framesPerPoint)) + 2;
    }
} // namespace

void TrackRecorder::RecordingAnchor::dropEnded()
{
    retiredPasses.fetch_sub (1);
    withRecorder ([] (TrackRecorder& r)
                  { r.track.triggerAsyncUpdate(); });
}

TrackRecorder::TrackRecorder (TapeTrack& owner, TrackClipRenderer& clipRenderer, TrackSampleLoader& sampleLoader,
                              TapeTransport* tapeTransport)
    : track (owner)
    , clip (clipRenderer)
    , loader (sampleLoader)
    , transport (tapeTransport)
    , takeAllocator (RecordingTakeFileAllocator::getInstance())
    , recordingAnchor (std::make_shared<RecordingAnchor>())
    , audioUse (std::make_shared<AudioUse>())
{
    recordingAnchor->recorder = this;
}

TrackRecorder::~TrackRecorder() = default;

TrackRecorder::ScopedPassesOutOfMemory::ScopedPassesOutOfMemory()
{
    passMemoryOutages.fetch_add (1);
}

TrackRecorder::ScopedPassesOutOfMemory::~ScopedPassesOutOfMemory()
{
    passMemoryOutages.fetch_sub (1);
}

//==============================================================================
// Message thread

bool TrackRecorder::canWorkHere() const noexcept
{
    // Making or ending a pass allocates, and may start or stop the writer
    // thread: never on a host thread (it may be the audio thread), and never
    // inside the block, even where the host runs the block on the message
    // thread (a thread inside the block is never the message thread, see
    // MessageThread::AudioScope).
    return MessageThread::isCurrent();
}

void TrackRecorder::setRecordEnabled (bool armed)
{
    if (recordEnabled.exchange (armed) == armed)
        return;

    // Arming again gives a track whose pass failed a new chance.
    if (armed)
        passFailed.store (false);

    if (!canWorkHere())
    {
        // Never reserve files, wait or call listeners here: the message
        // thread follows up.
        armingUpdatePending.store (true);
        track.triggerAsyncUpdate();
        return;
    }

    if (transport != nullptr)
        updateSessionForArming();

    track.listeners.call ([this, armed] (TapeTrack::Listener& l)
                          { l.recordEnabledChanged (track, armed); });

    // A disarm ends a loss; arming again lets a failed track record again.
    reviewInputLoss();
}

void TrackRecorder::updateSessionForArming()
{
    if (recordEnabled.load())
    {
        takeAllocator->initialiseTakeCounter();

        if (transport->isRecording())
            beginRecordingTake();
        else if (transport->needsRecordingPasses())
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

        if (session != nullptr && session->renderer->hasFailed())
            lossReason = session->renderer->getFailureMessage();

        if (session != nullptr && session->capturing.load() && (session->renderer->isFull() || session->renderer->hasFailed()))
            stopRecording();
    }

    settleHeldPass();
    reviewInputLoss();
}

int TrackRecorder::getWaitingPassCount() const noexcept
{
    return recordingAnchor->retiredPasses.load();
}

bool TrackRecorder::mustHoldPass (const TapeRecordingSession& session) const noexcept
{
    // A full pass records nothing more: it always ends, so that the next one
    // takes over (one per half hour of input at most).
    return recordingAnchor->retiredPasses.load() >= maximumWaitingPasses && !session.renderer->isFull();
}

void TrackRecorder::settleHeldPass()
{
    if (!passHeld || transport == nullptr || recordingAnchor->retiredPasses.load() >= maximumWaitingPasses)
        return;

    passHeld = false;
    const auto* current = currentSession.load();

    if (current == nullptr)
        return;

    if (current->capturing.load() || takeBegun)
    {
        // A take held past its end ends now, unless the track records
        // again: then it goes on (the gap marked as a jump) and ends at the
        // next stop.
        if (!(transport->isRecording() && recordEnabled.load()) || current->renderer->hasFailed())
            stopRecording();
    }
    else if (!transport->needsRecordingPasses())
    {
        discardRecordingSession();
    }
}

void TrackRecorder::transportButtonStateChanged()
{
    if (transport == nullptr)
        return;

    if (!canWorkHere())
    {
        buttonStateUpdatePending.store (true);
        track.triggerAsyncUpdate();
        return;
    }

    // Every track keeps a pass ready while recording is armed, pending or
    // running, armed or not: a take starts at the block that starts
    // recording, a track armed later from any thread (automation, a learned
    // controller) captures from its next block, and the audio thread never
    // has to create anything.
    if (transport->needsRecordingPasses())
    {
        prepareRecordingSession();
    }
    else if (!takeBegun)
    {
        discardRecordingSession();
        passFailed.store (false);
    }

    reviewInputLoss();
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

    // The punch-out or STOP ends a loss.
    reviewInputLoss();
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

std::shared_ptr<TapeRecordingSession> TrackRecorder::makeSession()
{
    try
    {
        if (passMemoryOutages.load() > 0)
            throw std::bad_alloc();

        auto session = std::make_shared<TapeRecordingSession>();
        session->loadGeneration = loadGeneration.load();
        session->serial = ++passesMade;
        const auto sampleRate = transport->getSampleRate();
        session->tracker.reserve (maximumPreviewPoints (sampleRate));

        // A pass whose file cannot be opened (its writer thread opens it) is
        // current all the same: it fails, and says why, as soon as the track
        // would capture into it.
        session->renderer->start (sampleRate, 2);

        const juce::SpinLock::ScopedLockType sl (sessionListLock);
        sessions.push_back (session);
        return session;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void TrackRecorder::prepareRecordingSession()
{
    if (transport == nullptr || currentSession.load() != nullptr)
        return;

    replaceCurrentSession (makeSession());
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

std::shared_ptr<TapeRecordingSession> TrackRecorder::replaceCurrentSession (std::shared_ptr<TapeRecordingSession> next)
{
    auto* current = currentSession.load();
    std::shared_ptr<TapeRecordingSession> previous;

    if (current != nullptr)
    {
        const juce::SpinLock::ScopedLockType sl (sessionListLock);

        for (const auto& s : sessions)
            if (s.get() == current)
                previous = s;
    }

    // No wait for the audio thread: a block still using the previous session
    // finishes with it, and its writer thread closes it only after that
    // (closeSession()). A stale mark of the previous session as capturing
    // never matches the current one.
    capturingSession.store (nullptr);
    currentSession.store (next.get());
    passUnavailable.store (next == nullptr && transport != nullptr && transport->needsRecordingPasses()); // none could be made
    takeHeld.store (false);
    takeBegun = false;
    return previous;
}

void TrackRecorder::closeSession (TapeRecordingSession& session)
{
    // The writer thread completes the file once the audio thread let go of
    // the session.
    session.renderer->requestStop ([use = audioUse, s = &session]
                                   { return use->session.load() != s; });
}

void TrackRecorder::removeSession (const std::shared_ptr<TapeRecordingSession>& session)
{
    const juce::SpinLock::ScopedLockType sl (sessionListLock);
    sessions.erase (std::remove (sessions.begin(), sessions.end(), session), sessions.end());
}

void TrackRecorder::dropSession (std::shared_ptr<TapeRecordingSession> session)
{
    // A session that captured nothing (a block that began capturing in the
    // very moment it was replaced holds at most one block of the input, and
    // goes with it). Its file ends on the render thread, once closed, never
    // here.
    closeSession (*session);
    removeSession (session);
    recordingAnchor->retiredPasses.fetch_add (1);

    // The render thread sets the job aside until the file is complete: a
    // disk that holds it holds no other job. (The check lives in the job's
    // place in the queue, beside the job that owns the session.)
    const auto fileComplete = [s = session.get()]
    { return s->renderer->isStopped(); };

    transport->getRenderThread().addJob ([session, anchor = recordingAnchor] (int) mutable
                                         {
                                             session.reset();
                                             anchor->dropEnded(); },
                                         0, fileComplete);
}

void TrackRecorder::discardRecordingSession()
{
    auto* current = currentSession.load();

    if (current == nullptr || current->capturing.load())
        return;

    // With as many passes waiting as the track allows, the idle pass stays
    // (it captures nothing while the transport does not record) until one
    // is let go.
    if (mustHoldPass (*current))
    {
        passHeld = true;
        return;
    }

    if (auto session = replaceCurrentSession (nullptr))
        dropSession (std::move (session));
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

    // With as many passes waiting as the track allows, the take goes on in
    // this pass instead: a track that records again captures on into it (the
    // gap marked as a jump, later input over earlier), and it ends once a
    // waiting pass is let go (settleHeldPass()) or at a later stop. However
    // fast a host toggles recording, the passes of a track stay bounded and
    // none of the input is lost. Until then the track sounds and shows as one
    // whose take ended, unless it records into the pass again.
    if (const auto* current = currentSession.load(); current != nullptr && mustHoldPass (*current))
    {
        passHeld = true;
        takeHeld.store (true);
        return;
    }

    passHeld = false;

    // While the transport still records, the next pass is made first and
    // takes over in one step: a full pass goes on without a lost block, and
    // the track stays ready for being armed again.
    std::shared_ptr<TapeRecordingSession> next;

    if (transport != nullptr && transport->needsRecordingPasses())
        next = makeSession();

    if (auto session = replaceCurrentSession (std::move (next)))
        startTakeRender (std::move (session));
}

void TrackRecorder::endTakesForLoad (const juce::String& why)
{
    if (transport == nullptr)
        return;

    // Every pass made from now on belongs to what is loaded; a take of any
    // pass made before is never placed.
    const auto generation = loadGeneration.fetch_add (1) + 1;
    notPlacedReason = why;

    if (auto* current = currentSession.load(); current != nullptr && (current->capturing.load() || takeBegun))
    {
        // A pass that began capturing before the message thread heard of it
        // begins its take now, so that its end is announced like any other.
        if (!takeBegun)
        {
            takeBegun = true;
            track.listeners.call ([this] (TapeTrack::Listener& l)
                                  { l.recordingStarted (track); });
        }

        // The take ends here, even one held at the bound of waiting passes:
        // it must not go on into what is loaded. A track that still needs a
        // pass gets one of the load.
        passHeld = false;
        std::shared_ptr<TapeRecordingSession> next;

        if (transport->needsRecordingPasses())
            next = makeSession();

        if (auto previous = replaceCurrentSession (std::move (next)))
            startTakeRender (std::move (previous));
    }
    else if (current != nullptr)
    {
        // A pass that captured nothing stays, as the load's: however often a
        // host loads, no pass more waits.
        current->loadGeneration = generation;
    }

    // The preview of the passes from before the load goes with them (their
    // jobs hold them on).
    std::vector<std::shared_ptr<TapeRecordingSession>> earlier;

    {
        const juce::SpinLock::ScopedLockType sl (sessionListLock);
        const auto* kept = currentSession.load();
        const auto firstEarlier = std::stable_partition (sessions.begin(), sessions.end(), [kept] (const auto& s)
                                                         { return s.get() == kept; });
        earlier.assign (std::make_move_iterator (firstEarlier), std::make_move_iterator (sessions.end()));
        sessions.erase (firstEarlier, sessions.end());
    }
}

void TrackRecorder::startTakeRender (std::shared_ptr<TapeRecordingSession> session)
{
    if (!session->capturing.load())
    {
        // A take begun on a pass that never captured (the pass failed, or
        // the transport stopped first): nothing to keep, nothing failed.
        dropSession (std::move (session));
        lastTakeKeptAudio = false;
        lastTakeOnlyUnavailableInput = false;
        lastTakeFromBeforeLoad = false;
        track.listeners.call ([this] (TapeTrack::Listener& l)
                              { l.recordingFinished (track); });
        return;
    }

    // Its takes render one after the other, each over the clip the one
    // before left: the next waits here until the outcome of this one
    // reached the message thread (takeLetGo()).
    closeSession (*session);
    recordingAnchor->retiredPasses.fetch_add (1);

    if (takeInRender)
    {
        stoppedTakes.push_back (std::move (session));
        return;
    }

    renderTake (std::move (session));
}

void TrackRecorder::takeLetGo()
{
    if (!takeInRender)
        return;

    takeInRender = false;
    recordingAnchor->retiredPasses.fetch_sub (1);

    if (!stoppedTakes.empty())
    {
        auto next = std::move (stoppedTakes.front());
        stoppedTakes.pop_front();
        renderTake (std::move (next));
    }

    settleHeldPass();
}

void TrackRecorder::renderTake (std::shared_ptr<TapeRecordingSession> session)
{
    takeInRender = true;
    renderingGeneration = session->loadGeneration;
    renderingHeardAvailableInput = session->heardAvailableInput.load();

    auto& fileWriter = transport->getRecordingFileWriter();
    auto& renderThread = transport->getRenderThread();

    TakeJob takeJob{recordingAnchor,
                    session,
                    takeAllocator,
                    fileWriter.getPoster(),
                    fileWriter.getAbortCheck(),
                    renderThread.getStopCheck(),
                    track.getPostedTrack()};

    // Set aside on the render thread until the pass's file is complete: a
    // disk that holds this file holds only this track's takes, never another
    // track's. Once the track goes, the job keeps the take's input.
    auto ready = [s = session.get()]
    { return s->renderer->isStopped(); };

    // Should the job never run (the transport went), the input stays in the
    // temporary folder.
    if (!renderThread.addJob ([takeJob] (int)
                              { runTakeRenderJob (takeJob); },
                              0, std::move (ready)))
        session->renderer->keepFileWhenAbandoned();
}
