/*
 * Keeps, for each track, a queue of the recording number each unlanded take began in, plus the
 * last landed change of the latest recording. recordingStarted raises the recording number,
 * takeStarted tags a take with it, and takeFinished pops the oldest tag first. hasLanded,
 * latestKeptEnd and forgetAll read those queues and changes.
 */
#include "RecordingLedger.h"

#include <algorithm>

void RecordingLedger::recordingStarted() noexcept
{
    // A repeated start while the transport runs does not open a new recording number.
    if (recordingRuns)
        return;

    ++latestRecording;
    recordingRuns = true;
}

void RecordingLedger::recordingStopped() noexcept
{
    recordingRuns = false;
}

void RecordingLedger::takeStarted (int track)
{
    if (isTrackNumber (track))
        tracks[(size_t) track - 1].inFlight.push_back (latestRecording);
}

std::optional<RecordingLedger::Change> RecordingLedger::takeFinished (int track, const ClipState& after, bool keptAudio)
{
    if (!isTrackNumber (track) || tracks[(size_t) track - 1].inFlight.empty())
        return std::nullopt;

    auto& t = tracks[(size_t) track - 1];
    // Takes land in the order they began, so the front of the queue is the take landing now.
    const auto recording = t.inFlight.front();
    t.inFlight.pop_front();

    const Change change{track, recording, after, keptAudio};

    // A later take of the same recording lies over the earlier one's clip
    // (its file holds what it kept of it).
    if (recording == latestRecording)
    {
        // keptAudio stays true once an earlier take of the same recording kept audio, because the
        // later clip still lies over it. So latestKeptEnd and forgetAll keep counting that take.
        const bool keptBefore = t.latest.has_value() && t.latest->recording == recording && t.latest->keptAudio;
        t.latest = Change{track, recording, after, keptAudio || keptBefore};
    }

    return change;
}

bool RecordingLedger::isCapturing (int track) const noexcept
{
    return isTrackNumber (track) && !tracks[(size_t) track - 1].inFlight.empty();
}

bool RecordingLedger::isAnyCapturing() const noexcept
{
    return std::any_of (tracks.begin(), tracks.end(), [] (const Track& t)
                        { return !t.inFlight.empty(); });
}

bool RecordingLedger::hasLanded (int recording) const noexcept
{
    // An older recording counts as stopped even while a newer one runs.
    if (!isStopped (recording))
        return false;

    return std::none_of (tracks.begin(), tracks.end(), [recording] (const Track& t)
                         { return std::find (t.inFlight.begin(), t.inFlight.end(), recording) != t.inFlight.end(); });
}

std::optional<float> RecordingLedger::latestKeptEnd() const noexcept
{
    std::optional<float> end;

    for (const auto& t : tracks)
        if (t.latest.has_value() && t.latest->recording == latestRecording && t.latest->keptAudio)
            end = std::max (end.value_or (0.0f), t.latest->after.end);

    return end;
}

std::vector<RecordingLedger::LandedTake> RecordingLedger::forgetAll()
{
    std::vector<LandedTake> ended;

    // A landed latest recording is already over, so the load ends nothing and no take is named.
    if (!hasLanded (latestRecording))
    {
        for (const auto& t : tracks)
        {
            if (!t.latest.has_value() || t.latest->recording != latestRecording || !t.latest->keptAudio)
                continue;

            const auto& location = t.latest->after.location;

            // Only absolute file paths can be handed back as files.
            if (location.scheme == SampleLocation::file && juce::File::isAbsolutePath (location.path))
                ended.push_back ({t.latest->track, juce::File (location.path)});
        }
    }

    for (auto& t : tracks)
    {
        t.inFlight.clear();
        t.latest.reset();
    }

    // latestRecording is left as it is, so the next start still takes a fresh number.
    recordingRuns = false;
    return ended;
}
