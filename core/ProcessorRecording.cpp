// The processor's side of recording: the takes each track has in flight, and
// the commit of what they left into the state. Message thread.
//
// A take that lands becomes its track's clip and is committed into the state
// in the same call, while the transport records on or not: from its landing
// on, what the track plays, what the lane draws and edits, what the tree and
// every save hold and what UNDO and REDO give back are one clip. (Holding the
// commit back until the recording stops would leave the track playing the
// take while the state held the clip before it; keeping the take off the
// track until then would keep a musician from hearing a punch until STOP,
// and the track's next take of that recording renders over the clip the
// last one left.)
//
// The recording's first commit opens its "Record Audio" step; the takes that
// land after it, on any track and before or after the stop, join that step
// while it is still the newest of the history and was never undone, so that
// when nothing else was done meanwhile one UNDO takes back the whole
// recording. A take that lands after anything else became the newest step
// (an edit, an undo, another recording) makes a "Record Audio" step of its
// own: undo never reaches past what the musician did since.
//
// A recording that sets the tape's length holds the tape after it stops
// until the length is known: once a take that kept audio and reaches as far
// as the recording went has landed, or every take of it landed. The length
// comes from the recording's takes that landed and kept audio, and joins the
// recording's step like a take; the tape runs; a take that lands later
// leaves the length as it is.

#include "VornakiteAudioProcessor.h"

#include "common/Identifiers.h"
#include "core/ParameterIDs.h"
#include "core/TrackClipState.h"
#include "core/UndoSteps.h"
#include "engine/ReplaceMultipleClipStatesAction.h"

#include <algorithm>

namespace
{
    const juce::String recordStepName ("Record Audio");

    /** How far short of the recording's reach a take may end and still
        count as reaching it: a few host blocks of tape (a pass ends at a
        block's edge, the reach may lie a block further). */
    constexpr float reachTolerance = 0.05f;

    /** Changes made through an undo manager of their own, so that they can
        join a step that is already closed: undone and redone with it. */
    class RecordedLengthChange final : public juce::UndoableAction
    {
    public:
        juce::UndoManager changes;

        bool perform() override { return changes.redo(); }
        bool undo() override { return changes.undo(); }
    };
} // namespace

void VornakiteAudioProcessor::recordingStateChanged (bool recording)
{
    if (recording)
    {
        takeAllocator->initialiseTakeCounter();
        recordingLedger.recordingStarted();
        return;
    }

    recordingLedger.recordingStopped();
    commitLandedTakes();
}

void VornakiteAudioProcessor::recordingStarted (TapeTrack& track)
{
    // A track may begin its take before the transport's news of the
    // recording reached this listener: the take belongs to that recording.
    if (transport.isRecording())
        recordingLedger.recordingStarted();

    recordingLedger.takeStarted (juce::jlimit (1, 4, track.getTrackNumber()));

    uiListeners.call ([] (UIListener& l)
                      { l.trackRecordingStateChanged(); });
}

void VornakiteAudioProcessor::recordingFinished (TapeTrack& track)
{
    // A take from before a load was not placed; the load forgot it.
    if (track.isLastTakeFromBeforeLoad())
        return;

    // The take is the track's clip now: the state takes it in the same call.
    const auto change = recordingLedger.takeFinished (juce::jlimit (1, 4, track.getTrackNumber()), clipStateOf (track),
                                                      track.didLastTakeKeepAudio());

    if (!change.has_value())
        return;

    commitRecordedChanges (change->recording, {*change}, std::nullopt);
    commitLandedTakes();
    uiListeners.call ([] (UIListener& l)
                      { l.trackRecordingStateChanged(); });

    // A take that heard nothing but an input the host does not give landed
    // like any other, and holds silence: the musician is told now, not at
    // playback.
    if (track.didLastTakeHearOnlyUnavailableInput())
    {
        RecordingLedger::Failure told;
        told.track = change->track;
        told.silentInputBus = getRecordInput (change->track) + 1;

        if (change->after.location.scheme == SampleLocation::file && juce::File::isAbsolutePath (change->after.location.path))
            told.takeName = juce::File (change->after.location.path).getFileName();

        keepRecordingNews (std::move (told));
    }
}

void VornakiteAudioProcessor::recordingRenderStarted (TapeTrack&)
{
    // A pass ended: a length that waited for every track to stop capturing
    // may be known now.
    commitLandedTakes();
}

void VornakiteAudioProcessor::recordingRenderFinished (TapeTrack&)
{
    commitLandedTakes();
}

void VornakiteAudioProcessor::recordingFailed (TapeTrack& track, const TakeFailure& failure)
{
    RecordingLedger::Failure told;
    static_cast<TakeFailure&> (told) = failure;
    told.track = juce::jlimit (1, 4, track.getTrackNumber());
    keepRecordingNews (std::move (told));
}

void VornakiteAudioProcessor::keepRecordingNews (RecordingLedger::Failure told)
{
    // Kept until an editor shows it; a burst of failures keeps the newest few.
    constexpr size_t kept = 16;

    // Input a track is losing is told again as it grows, and the take's
    // outcome that carries it follows: either takes the place of the report
    // of that loss no editor took yet, so that a long loss never floods the list.
    const auto earlierReport = [&told] (const RecordingLedger::Failure& f)
    { return told.lossNumber > 0 && f.track == told.track && f.lossNumber == told.lossNumber && f.when == TakeFailure::When::ongoing; };
    recordingFailures.erase (std::remove_if (recordingFailures.begin(), recordingFailures.end(), earlierReport),
                             recordingFailures.end());

    if (recordingFailures.size() >= kept)
        recordingFailures.erase (recordingFailures.begin());

    recordingFailures.push_back (std::move (told));
    uiListeners.call ([] (UIListener& l)
                      { l.recordingFailed(); });
}

std::vector<RecordingLedger::Failure> VornakiteAudioProcessor::takeRecordingFailures()
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    return std::exchange (recordingFailures, {});
}

bool VornakiteAudioProcessor::isAnyTrackCapturingInput() const
{
    return std::any_of (tracks.begin(), tracks.end(), [] (const auto& t)
                        { return t->isRecordingTake(); });
}

void VornakiteAudioProcessor::commitLandedTakes()
{
    // Every take is committed as it lands (recordingFinished()); what may be
    // left to commit is the length of a tape held after a recording that
    // sets it.
    const auto lengthBefore = transport.getTapeLength();
    const bool lengthOwed = transport.isHeldAfterLengthRecording() && !transport.isRecording();
    bool lengthDecided = false, lengthSet = false;

    if (lengthOwed)
    {
        // Only takes that kept audio set the length; one that kept nothing
        // leaves the tape as it was.
        const auto latest = recordingLedger.getLatestRecording();
        const auto keptEnd = recordingLedger.latestKeptEnd();
        const bool reaches = keptEnd.has_value() && *keptEnd >= transport.getRecordingReach() - reachTolerance;
        lengthDecided = reaches || (recordingLedger.hasLanded (latest) && !isAnyTrackCapturingInput());

        if (lengthDecided && keptEnd.has_value())
        {
            lengthSet = true;
            commitRecordedChanges (latest, {}, keptEnd);
        }
    }

    // The tape runs once its length is set, and its length follows the
    // parameter again once nothing of a recording is left in flight.
    const bool settled = !transport.isRecording() && !recordingLedger.isAnyCapturing() && !isAnyTrackCapturingInput();

    if (lengthDecided || (!lengthOwed && settled))
        transport.resetTapeLengthAfterRecording();

    tellIfTapeLengthChanged (lengthBefore);

    if (lengthSet)
        patchLoadingListeners.call ([] (PatchLoadingListener& l)
                                    { l.tapeLengthSetFromContent(); });
}

void VornakiteAudioProcessor::commitRecordedChanges (int recording, const std::vector<RecordingLedger::Change>& changes,
                                                     std::optional<float> tapeLength)
{
    // Each clip is written whole, in place of the one the state holds now.
    std::vector<ReplaceMultipleClipStatesAction::Entry> entries;

    for (const auto& change : changes)
    {
        auto node = getSampleTree (change.track);
        const auto before = ClipState::fromValueTree (node);

        if (node.isValid() && change.after != before)
            entries.push_back ({node, before, change.after});
    }

    if (entries.empty() && !tapeLength.has_value())
        return;

    // The clips reach the tracks and a host's copy of the state together.
    const ClipData::EditBatch batch;

    // The length goes into the tree with the step: undo restores it too.
    const auto setLength = [this, &tapeLength] (juce::UndoManager& undo)
    {
        if (auto* parameter = findParameter (ParameterIDs::tapeLength))
        {
            parameter->beginChangeGesture();
            KeptParameterValues::set (parameters, *parameter, parameter->convertTo0to1 (juce::jlimit (0.1f, 900.0f, *tapeLength)), &undo);
            parameter->endChangeGesture();
        }

        parameters.state.setProperty (IDs::tapeLengthMode, 0, &undo);
    };

    if (joinRecordStep (recording, entries))
    {
        if (tapeLength.has_value())
        {
            auto length = std::make_unique<RecordedLengthChange>();
            length->changes.beginNewTransaction();
            setLength (length->changes);
            recordStep.action->join (std::move (length));
        }

        return;
    }

    UndoSteps::begin (undoManager, recordStepName);
    ReplaceMultipleClipStatesAction* action = nullptr;

    if (!entries.empty())
    {
        action = new ReplaceMultipleClipStatesAction (std::move (entries));

        if (!undoManager.perform (action))
            action = nullptr;
    }

    if (tapeLength.has_value())
        setLength (undoManager);

    UndoSteps::close (undoManager);

    recordStep = {};

    if (action != nullptr)
        recordStep = {recording, action, action->getLifetime(), undoManager.getUndoDescriptions().size()};
}

bool VornakiteAudioProcessor::joinRecordStep (int recording, std::vector<ReplaceMultipleClipStatesAction::Entry>& entries)
{
    // The recording's step, alive, never undone, and still the newest: no
    // step was made, undone or redone since (the history holds as many
    // steps as it did then, the newest is a recording's, none to redo).
    const bool ours = recordStep.recording == recording && !recordStep.lifetime.expired() && !recordStep.action->wasUndone();
    const bool newest = !undoManager.canRedo() && undoManager.getUndoDescription() == recordStepName && undoManager.getUndoDescriptions().size() == recordStep.depth;

    if (!ours || !newest)
        return false;

    for (auto& entry : entries)
        recordStep.action->join (std::move (entry));

    return true;
}

void VornakiteAudioProcessor::tellIfTapeLengthChanged (float lengthBefore)
{
    if (transport.getTapeLength() != lengthBefore)
        uiListeners.call ([] (UIListener& l)
                          { l.effectiveTapeLengthChanged(); });
}
