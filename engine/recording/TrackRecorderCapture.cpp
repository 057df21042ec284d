// The audio thread's side of a track's recording passes: the current pass
// taken for a block and let go after it, the record input captured into it,
// and the tape's jumps marked in it. No lock and no allocation: the message
// thread hears of a pass that ended here through a flag its timer polls.

#include "engine/recording/TrackRecorder.h"

#include "engine/TapeTrack.h"
#include "engine/recording/TapeRecordingSession.h"

#include <cmath>

TapeRecordingSession* TrackRecorder::acquireSession() noexcept
{
    auto* session = currentSession.load();

    if (session == nullptr)
        return nullptr;

    // Announce the use, then check that the session is still current: the
    // writer thread that closes a session the message thread replaced either
    // sees the announcement and waits for its end, or this check sees the
    // change.
    audioUse->session.store (session);

    if (currentSession.load() != session)
    {
        audioUse->session.store (nullptr);
        return nullptr;
    }

    return session;
}

void TrackRecorder::releaseSession() noexcept
{
    audioUse->session.store (nullptr);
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
    capturingSession.store (&session);
}

bool TrackRecorder::capturesInput() const noexcept
{
    return transport != nullptr && recordEnabled.load() && transport->isRecording() && !passFailed.load();
}

bool TrackRecorder::isRecordingTake() const noexcept
{
    // The hold is read first: a pass that replaces a held one clears it only
    // after it became current, so a cleared hold never meets the held pass.
    const auto held = takeHeld.load();
    const auto* capturing = capturingSession.load();

    if (capturing == nullptr || capturing != currentSession.load())
        return false;

    return !held || capturesInput();
}

void TrackRecorder::captureBlock (const juce::AudioBuffer<float>& input) noexcept
{
    const auto block = ++blockCounter;

    // A tape held for a length-setting take's commit does not move: what
    // comes in meanwhile is no input of a take.
    if (!capturesInput() || transport->isHeldAfterLengthRecording())
        return;

    auto* session = acquireSession();

    if (session == nullptr)
        return;

    const auto speed = transport->getSmoothedSpeed();
    const auto position = transport->getBlockStartPosition();

    // A pass begins with a block that moves the tape: blocks at rest before
    // it lay nothing on the tape, so a pass that saw only those makes no
    // take. (Recording starts as the tape moves, so a punch-in captures from
    // its first block; once a pass captured, blocks at rest go on into it.)
    if (!session->capturing.load() && std::abs (speed) <= TapeTransport::restingSpeed)
    {
        releaseSession();
        return;
    }

    fixLoopLength (*session);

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
        lastKeptBlock = block;

        if (recordInputAvailable.load())
            session->heardAvailableInput.store (true);
    }
    else
    {
        // The pass is full, or it failed (its file, or a writer that fell
        // behind): either way the message thread ends this take (a full one
        // goes on in the next pass), and after a failure the track captures
        // nothing more.
        if (session->renderer->hasFailed())
            meetPassFailure (*session);

        if (!captureStopRequested.exchange (true))
            track.triggerAsyncUpdate();
    }

    releaseSession();
}

void TrackRecorder::markJump (float position) noexcept
{
    // Only a track that records marks the jump: every track holds a pass
    // while recording is on, and one that is not armed (or was disarmed, its
    // take ended) plays on through the jump and never begins a take.
    if (!capturesInput())
        return;

    if (auto* session = acquireSession())
    {
        // A pass that has not captured yet begins where its first block
        // lies: there is no gap to mark, and a mark alone is no take.
        if (session->capturing.load())
        {
            session->renderer->markJump (static_cast<double> (position));
            session->tracker.breakSegment();
        }

        releaseSession();
    }
}
