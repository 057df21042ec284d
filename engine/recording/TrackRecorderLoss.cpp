// The input of an armed track that does not reach the disk while the
// transport records: counted on the audio thread block by block, told on the
// message thread as soon as it starts and again as it grows, and once the
// loss ended told whole, in the past, by the outcome of the failed take that
// caused it (held back until then) or by a report of its own where no take
// can, so that the musician hears of it while it happens and learns once
// what it cost (see TrackRecorder.h).

#include "engine/recording/TrackRecorder.h"

#include "engine/TapeTrack.h"
#include "engine/recording/TapeRecordingSession.h"

#include <algorithm>
#include <utility>

//==============================================================================
// Audio thread

void TrackRecorder::captureRecordInput (const juce::AudioBuffer<float>& input) noexcept
{
    // Marked for the message thread, which ends a loss only once no block
    // counts on the state from before the loss ended (reviewInputLoss()).
    countingBlock.store (true);
    captureBlock (input);
    tallyInput (input.getNumSamples(), lastKeptBlock == blockCounter);
    countingBlock.store (false);
}

void TrackRecorder::meetPassFailure (TapeRecordingSession& session) noexcept
{
    // A file that never opened holds nothing of what the pass took before
    // the failure showed: that is lost, counted once, with this block.
    if (!session.failureMet)
    {
        session.failureMet = true;

        if (session.renderer->getCaptureWriter().getFailure() == CaptureWriter::Failure::cannotOpen)
        {
            session.lostAtFailure = session.renderer->getTakenFrames();
            lostAtFailure += session.lostAtFailure;
        }
    }

    // The cause first: the message thread that sees the flag finds it.
    failedPass.store (session.serial);
    passFailed.store (true);
}

void TrackRecorder::tallyInput (int frames, bool kept) noexcept
{
    // A stretch of recording (a punch) lasts while the track is armed and
    // the transport records, a tape brought to rest meanwhile included; only
    // the blocks of a moving tape were due to be recorded.
    const auto recordingArmed = transport != nullptr && recordEnabled.load() && transport->isRecording();
    const auto due = recordingArmed && transport->isTapeMoving();

    if (!recordingArmed)
        stretchKept = stretchLost = false;

    // A block no pass took is lost when no pass can take it: the track's
    // pass failed (or refused it as it failed), or none could be made. One
    // that met a pass being replaced, or a full pass before the next took
    // over, is not.
    juce::int64 lost = due && !kept && (passFailed.load() || passUnavailable.load()) ? frames : 0;

    if (lostAtFailure > 0)
    {
        // What the failed pass took of this stretch never reached its file.
        lost += std::exchange (lostAtFailure, 0);
        stretchKept = false;
    }

    if (lost <= 0)
    {
        if (kept)
            stretchKept = true;

        // The message thread looks at a loss that may have ended.
        if (losingInput.load() && losingInput.exchange (false))
            track.triggerAsyncUpdate();

        return;
    }

    lossCause.store (passFailed.load() ? failedPass.load() : 0);
    lostFrames.fetch_add (lost);

    // A punch is lost when nothing of its stretch was taken.
    if (!stretchKept && !stretchLost)
        lostPunches.fetch_add (1);

    stretchLost = true;
    losingInput.store (true);
    track.triggerAsyncUpdate();
}

//==============================================================================
// Message thread

bool TrackRecorder::isLosingInput() const noexcept
{
    return recordEnabled.load() && transport->isRecording() && (passFailed.load() || passUnavailable.load());
}

void TrackRecorder::reviewInputLoss()
{
    if (transport == nullptr)
        return;

    // The state first, then whether a block is counting, then the figures
    // (all sequentially consistent): a block that began after that look
    // sees the state looked at, and one that ended before it is in the
    // figures. A loss ends once the track does not lose and no block still
    // counts on what was before; otherwise the next round looks again.
    const auto losing = isLosingInput();
    const auto quiet = !countingBlock.load();
    absorbInputLoss();

    const auto settled = !losing && quiet;

    if (settled)
    {
        for (auto& loss : losses)
            loss.ended = true;
    }
    else if (!losing)
    {
        track.triggerAsyncUpdate();
    }

    endInputLosses (settled);
    tellGrownLosses();
}

void TrackRecorder::absorbInputLoss()
{
    const auto frames = lostFrames.load() - accountedFrames;
    const auto punches = lostPunches.load() - accountedPunches;
    const auto cause = lossCause.load();

    if (frames <= 0 && punches <= 0)
        return;

    accountedFrames += frames;
    accountedPunches += punches;

    // The loss going on takes the figures, unless they have another cause;
    // then the loss of that cause whose take is still to come (a pass held
    // at its bound fails again in every punch it meets) goes on, or a new
    // one begins.
    const auto open = std::find_if (losses.begin(), losses.end(), [] (const Loss& l)
                                    { return !l.ended; });

    if (open != losses.end() && open->cause != cause)
    {
        // A later pass failed (or none could be made): the open loss's pass is over.
        open->ended = true;
        open->passOver = open->cause != 0;
    }

    auto loss = std::find_if (losses.begin(), losses.end(), [cause] (const Loss& l)
                              { return !l.ended || (cause != 0 && l.cause == cause); });

    if (loss == losses.end())
    {
        losses.push_back ({});
        loss = std::prev (losses.end());
        loss->number = ++lossNumber;
        loss->cause = cause;
    }

    loss->ended = false;
    loss->passOver = false;
    loss->frames += frames;
    loss->punches += punches;
}

void TrackRecorder::endInputLosses (bool settled)
{
    const auto rate = transport->getSampleRate();
    const auto lossOf = [this] (int pass)
    { return std::find_if (losses.begin(), losses.end(), [pass] (const Loss& l)
                           { return pass != 0 && l.cause == pass; }); };

    // A failed take's outcome waits while the loss its failure caused goes
    // on, then tells it whole, in the place of its ongoing reports.
    for (auto held = heldOutcomes.begin(); held != heldOutcomes.end();)
    {
        const auto loss = lossOf (held->pass);
        const auto goesOn = loss != losses.end() ? !loss->ended
                                                 : !settled && passFailed.load() && failedPass.load() == held->pass;

        if (goesOn)
        {
            ++held;
            continue;
        }

        auto told = *held;
        held = heldOutcomes.erase (held);

        if (loss != losses.end())
        {
            told.lostSeconds += (double) loss->frames / rate;
            told.lostPunches += loss->punches;
            told.lossNumber = loss->number;
            losses.erase (loss);
        }

        announceFailure (told);
    }

    // A loss no take will tell ends with a report of its own: no pass could
    // be made, or its pass's outcome has come (outcomes come in the order
    // the passes were made).
    for (auto loss = losses.begin(); loss != losses.end();)
    {
        if (!loss->ended || (loss->cause != 0 && loss->cause > lastOutcomePass))
        {
            ++loss;
            continue;
        }

        TakeFailure told;
        told.when = TakeFailure::When::inputLost;
        told.reason = loss->reason.isNotEmpty() ? loss->reason : juce::String ("its recording pass failed");
        told.lostSeconds = (double) loss->frames / rate;
        told.lostPunches = loss->punches;
        told.lossNumber = loss->number;
        loss = losses.erase (loss);
        reportLoss (told);
    }
}

void TrackRecorder::tellGrownLosses()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto* current = currentSession.load();
    const auto recordsAgain = recordEnabled.load() && transport->isRecording() && !passFailed.load() && !passUnavailable.load();

    for (auto& loss : losses)
    {
        // A loss whose pass ended while the track records again into a later
        // one (or a later pass failed in its turn, absorbInputLoss()) is that
        // pass's, over: until its take's outcome tells it whole, it is told
        // once more, about that pass and in the past, never as the track's.
        // A loss of the current pass (a held one) may go on with the next punch.
        if (loss.ended && loss.cause != 0 && recordsAgain && (current == nullptr || current->serial != loss.cause))
            loss.passOver = true;

        if (loss.frames == loss.toldFrames && loss.punches == loss.toldPunches && loss.passOver == loss.toldPassOver)
            continue;

        // Why, in the words the pass's failure gives.
        if (loss.cause == 0)
            loss.reason = "there was not enough memory for its recording";
        else if (current != nullptr && current->serial == loss.cause && current->renderer->hasFailed())
            loss.reason = current->renderer->getFailureMessage();
        else if (loss.reason.isEmpty())
            loss.reason = lossReason;

        // The start of the loss and every lost punch at once; seconds that
        // only grew at most every lossReportIntervalMs, the rest in a later
        // round.
        const auto first = loss.toldFrames == 0 && loss.toldPunches == 0;

        if (!first && !loss.passOver && loss.punches == loss.toldPunches && now - loss.toldAt < lossReportIntervalMs)
        {
            track.triggerAsyncUpdate();
            continue;
        }

        loss.toldFrames = loss.frames;
        loss.toldPunches = loss.punches;
        loss.toldAt = now;
        loss.toldPassOver = loss.passOver;

        TakeFailure told;
        told.when = TakeFailure::When::ongoing;
        told.reason = loss.reason.isNotEmpty() ? loss.reason : juce::String ("its recording pass failed");
        told.lostSeconds = (double) loss.frames / transport->getSampleRate();
        told.lostPunches = loss.punches;
        told.lossNumber = loss.number;
        told.passEnded = loss.passOver;
        reportLoss (told);
    }
}

void TrackRecorder::takeOutcome (const TakeFailure& failure)
{
    // Outcomes come in the order their passes ended, which is the order
    // they were made: a loss whose pass's outcome came without telling it
    // has no take to come.
    lastOutcomePass = juce::jmax (lastOutcomePass, failure.pass);

    if (failure.reason.isEmpty())
    {
        reviewInputLoss();
        return;
    }

    if (transport == nullptr)
    {
        announceFailure (failure);
        return;
    }

    heldOutcomes.push_back (failure);
    reviewInputLoss();
}

void TrackRecorder::announceFailure (const TakeFailure& failure)
{
    failedTakes.fetch_add (1);
    reportLoss (failure);
}

void TrackRecorder::reportLoss (const TakeFailure& report)
{
    track.listeners.call ([this, &report] (TapeTrack::Listener& l)
                          { l.recordingFailed (track, report); });
}
