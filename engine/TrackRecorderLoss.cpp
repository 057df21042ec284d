// The input of an armed track that does not reach the disk while the
// transport records: counted on the audio thread block by block, told on the
// message thread as soon as it starts and again as it grows, and carried by
// the failure of the take that follows, so that the musician hears of it
// while it happens, not only once the disk answers (see TrackRecorder.h).

#include "engine/TrackRecorder.h"

#include "engine/TapeRecordingSession.h"
#include "engine/TapeTrack.h"

//==============================================================================
// Audio thread

void TrackRecorder::captureRecordInput (const juce::AudioBuffer<float>& input) noexcept
{
    captureBlock (input);
    tallyInput (input.getNumSamples(), lastKeptBlock == blockCounter);
}

void TrackRecorder::tallyInput (int frames, bool kept) noexcept
{
    // Only the blocks the track was due to record: armed, with the
    // transport recording on a tape that moves.
    const auto due = transport != nullptr && recordEnabled.load() && transport->isRecording() && transport->isTapeMoving();

    // A block no pass took is lost when no pass can take it: the track's
    // pass failed (or refused it as it failed), or none could be made. One
    // that met a pass being replaced, or a full pass before the next took
    // over, is not.
    const auto lost = due && !kept && (passFailed.load() || passUnavailable.load());

    if (!lost)
    {
        if (!due)
            stretchKept = stretchLost = false;
        else if (kept)
            stretchKept = true;

        // The message thread settles what was lost once nothing more is.
        if (losingInput.load() && losingInput.exchange (false))
            track.triggerAsyncUpdate();

        return;
    }

    lostFrames.fetch_add (frames);

    // A punch is lost when nothing of its stretch was taken.
    if (!stretchKept && !stretchLost)
        lostPunches.fetch_add (1);

    stretchLost = true;
    losingInput.store (true);
    track.triggerAsyncUpdate();
}

//==============================================================================
// Message thread

void TrackRecorder::tellInputLoss()
{
    if (transport == nullptr)
        return;

    const auto frames = lostFrames.load();
    const auto punches = lostPunches.load();

    if (frames <= 0 && punches <= 0)
        return;

    if (frames == toldLostFrames && punches == toldLostPunches)
    {
        settleInputLoss();
        return;
    }

    // Why, in the words the pass's failure gives.
    if (const auto* current = currentSession.load(); current != nullptr && current->renderer->hasFailed())
        lossReason = current->renderer->getFailureMessage();
    else if (passUnavailable.load())
        lossReason = "there was not enough memory for its recording";

    // The start of the loss and every lost punch at once; seconds that only
    // grew at most every lossReportIntervalMs, the rest in a later round.
    const auto now = juce::Time::getMillisecondCounter();
    const auto first = toldLostFrames == 0 && toldLostPunches == 0;

    if (!first && punches == toldLostPunches && now - lossToldAt < lossReportIntervalMs)
    {
        track.triggerAsyncUpdate();
        return;
    }

    if (first)
        ++lossNumber;

    toldLostFrames = frames;
    toldLostPunches = punches;
    lossToldAt = now;

    TakeFailure told;
    told.when = TakeFailure::When::ongoing;
    told.reason = lossReason.isNotEmpty() ? lossReason : juce::String ("its recording pass failed");
    told.lostSeconds = (double) frames / transport->getSampleRate();
    told.lostPunches = punches;
    told.lossNumber = lossNumber;

    track.listeners.call ([this, &told] (TapeTrack::Listener& l)
                          { l.recordingFailed (track, told); });
}

void TrackRecorder::carryInputLoss (TakeFailure& failure)
{
    // The figures so far go with the take's failure, and start again from
    // nothing: what the audio thread adds meanwhile stays for the next.
    const auto frames = lostFrames.load();
    const auto punches = lostPunches.load();

    if (transport == nullptr || (frames <= 0 && punches <= 0))
        return;

    failure.lostSeconds = (double) frames / transport->getSampleRate();
    failure.lostPunches = punches;

    // Told already (then the outcome takes the reports' place), or only now.
    if (toldLostFrames == 0 && toldLostPunches == 0)
        ++lossNumber;

    failure.lossNumber = lossNumber;
    lostFrames.fetch_sub (frames);
    lostPunches.fetch_sub (punches);
    toldLostFrames = 0;
    toldLostPunches = 0;
}

void TrackRecorder::settleInputLoss()
{
    // Figures no outcome will carry (no take is to come, and the track
    // loses nothing now) were told as they grew: they start again from
    // nothing.
    if (losingInput.load() || takeInRender || !stoppedTakes.empty())
        return;

    if (const auto* current = currentSession.load(); current != nullptr && (current->capturing.load() || takeBegun))
        return;

    const auto frames = lostFrames.load();
    const auto punches = lostPunches.load();

    if (frames != toldLostFrames || punches != toldLostPunches)
        return;

    lostFrames.fetch_sub (frames);
    lostPunches.fetch_sub (punches);
    toldLostFrames = 0;
    toldLostPunches = 0;
    lossReason.clear();
}
