// The processor's side of recording: the clip of each track before its first
// take and after its last, and the commit of all recorded tracks as one undo
// transaction once the transport stopped recording and every take is in.
// Message thread.

#include "VornakiteAudioProcessor.h"

#include "core/ParameterIDs.h"
#include "core/TrackClipState.h"
#include "engine/ReplaceMultipleClipStatesAction.h"

#include <algorithm>

void VornakiteAudioProcessor::recordingStateChanged (bool recording)
{
    if (recording)
    {
        takeAllocator->initialiseTakeCounter();
        return;
    }

    recordingLedger.setCommitOwed (true);
    commitRecordingsIfIdle();
}

void VornakiteAudioProcessor::recordingStarted (TapeTrack& track)
{
    const int number = juce::jlimit (1, 4, track.getTrackNumber());

    recordingLedger.takeStarted (number, ClipState::fromValueTree (getSampleTree (number)));

    uiListeners.call ([] (UIListener& l)
                      { l.trackRecordingStateChanged(); });
}

void VornakiteAudioProcessor::recordingFinished (TapeTrack& track)
{
    // A take from before a load was not placed; the load forgot it.
    if (track.isLastTakeFromBeforeLoad())
        return;

    if (!recordingLedger.takeFinished (juce::jlimit (1, 4, track.getTrackNumber()), clipStateOf (track), track.didLastTakeKeepAudio()))
        return;

    commitRecordingsIfIdle();
    uiListeners.call ([] (UIListener& l)
                      { l.trackRecordingStateChanged(); });
}

void VornakiteAudioProcessor::recordingFailed (TapeTrack& track, const TakeFailure& failure)
{
    // Kept until an editor shows it; a burst of failures keeps the newest few.
    constexpr size_t kept = 16;

    RecordingLedger::Failure told;
    static_cast<TakeFailure&> (told) = failure;
    told.track = juce::jlimit (1, 4, track.getTrackNumber());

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

void VornakiteAudioProcessor::commitRecordingsIfIdle()
{
    if (!recordingLedger.isCommitOwed() || recordingLedger.isAnyCapturing())
        return;

    for (const auto& track : tracks)
        if (track->isRecordingTake())
            return;

    commitRecordings();
    recordingLedger.setCommitOwed (false);
}

void VornakiteAudioProcessor::commitRecordings()
{
    const auto lengthBefore = transport.getTapeLength();

    std::vector<ReplaceMultipleClipStatesAction::Entry> entries;
    bool anyPending = false, anyKept = false;
    float longestEnd = 0.0f;

    // The tape's length follows only the takes that kept audio: one that kept
    // nothing leaves the tape as it was.
    for (const auto& change : recordingLedger.takeChanges())
    {
        anyPending = true;

        if (change.keptAudio)
        {
            anyKept = true;
            longestEnd = juce::jmax (longestEnd, change.after.end);
        }

        if (change.after != change.before)
            entries.push_back ({getSampleTree (change.track), change.before, change.after});
    }

    bool tapeLengthSet = false;

    if (anyPending)
    {
        undoManager.beginNewTransaction ("Record Audio");

        if (!entries.empty())
            undoManager.perform (new ReplaceMultipleClipStatesAction (std::move (entries)));

        if (transport.isRecordingTapeLength() && anyKept)
        {
            if (auto* tapeLength = findParameter (ParameterIDs::tapeLength))
            {
                const auto seconds = juce::jlimit (0.1f, 900.0f, longestEnd);
                // Into the tree now, inside this transaction: undo restores the length too.
                tapeLength->beginChangeGesture();
                KeptParameterValues::set (parameters, *tapeLength, tapeLength->convertTo0to1 (seconds), &undoManager);
                tapeLength->endChangeGesture();
                tapeLengthSet = true;
            }

            setTapeLengthMode (0, true);
        }
    }

    transport.resetTapeLengthAfterRecording();

    if (transport.getTapeLength() != lengthBefore)
        uiListeners.call ([] (UIListener& l)
                          { l.effectiveTapeLengthChanged(); });

    if (tapeLengthSet)
        patchLoadingListeners.call ([] (PatchLoadingListener& l)
                                    { l.tapeLengthSetFromContent(); });
}
