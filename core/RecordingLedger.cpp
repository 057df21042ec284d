#include "RecordingLedger.h"

#include <algorithm>

void RecordingLedger::recordingStarted() noexcept
{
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

bool RecordingLedger::takeFinished (int track, const ClipState& after, bool keptAudio)
{
    if (!isTrackNumber (track) || tracks[(size_t) track - 1].inFlight.empty())
        return false;

    auto& t = tracks[(size_t) track - 1];
    const auto recording = t.inFlight.front();
    t.inFlight.pop_front();

    // A later take of the same recording goes over the earlier one's clip.
    // (A change still waiting from an earlier recording, which the processor
    // commits as soon as it can, is taken along with the later one.)
    if (!t.landed.has_value())
        t.landed = Change{track, recording, after, keptAudio};
    else
        t.landed = Change{track, std::max (recording, t.landed->recording), after, t.landed->keptAudio || keptAudio};

    return true;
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

std::vector<RecordingLedger::Change> RecordingLedger::landedChanges() const
{
    std::vector<Change> changes;

    for (const auto& t : tracks)
    {
        if (!t.landed.has_value())
            continue;

        const auto recording = t.landed->recording;
        const bool moreToCome = !t.inFlight.empty() && t.inFlight.front() == recording;

        if (isStopped (recording) && !moreToCome)
            changes.push_back (*t.landed);
    }

    std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b)
                      { return a.recording < b.recording; });
    return changes;
}

void RecordingLedger::committed (int track)
{
    if (isTrackNumber (track))
        tracks[(size_t) track - 1].landed.reset();
}

bool RecordingLedger::hasLanded (int recording) const noexcept
{
    if (!isStopped (recording))
        return false;

    return std::none_of (tracks.begin(), tracks.end(), [recording] (const Track& t)
                         { return std::find (t.inFlight.begin(), t.inFlight.end(), recording) != t.inFlight.end(); });
}

void RecordingLedger::forgetAll() noexcept
{
    for (auto& t : tracks)
    {
        t.inFlight.clear();
        t.landed.reset();
    }

    recordingRuns = false;
}
