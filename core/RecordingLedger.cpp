#include "RecordingLedger.h"

void RecordingLedger::takeStarted (int track, const ClipState& before)
{
    if (!isTrackNumber (track))
        return;

    auto& t = tracks[(size_t) track - 1];

    if (t.capturing == 0)
        t.capturedBefore = before;

    ++t.capturing;
}

bool RecordingLedger::takeFinished (int track, const ClipState& after, bool keptAudio)
{
    if (!isTrackNumber (track) || tracks[(size_t) track - 1].capturing == 0)
        return false;

    auto& t = tracks[(size_t) track - 1];

    if (!t.changed)
    {
        t.before = t.capturedBefore;
        t.keptAudio = false;
    }

    t.after = after;
    t.keptAudio = t.keptAudio || keptAudio;
    t.changed = true;
    --t.capturing;
    return true;
}

bool RecordingLedger::isCapturing (int track) const noexcept
{
    return isTrackNumber (track) && tracks[(size_t) track - 1].capturing > 0;
}

bool RecordingLedger::isAnyCapturing() const noexcept
{
    for (const auto& t : tracks)
        if (t.capturing > 0)
            return true;

    return false;
}

std::vector<RecordingLedger::Change> RecordingLedger::takeChanges()
{
    std::vector<Change> changes;

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto& t = tracks[i];

        if (!t.changed)
            continue;

        changes.push_back ({(int) i + 1, t.before, t.after, t.keptAudio});
        t.changed = false;
    }

    return changes;
}

void RecordingLedger::forgetAll()
{
    for (auto& t : tracks)
        t = Track{};
}
