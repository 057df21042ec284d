#include "core/RecordingFailureReport.h"

#include "engine/recovery/OpenFileScan.h"

#include <algorithm>

namespace RecordingFailureReport
{
    juce::String formatSeconds (double seconds)
    {
        return juce::String (seconds, 2);
    }

    /** "25 punches, 48.31 s of input": the punches only when there are some. */
    static juce::String describeLoss (const TakeFailure& failure)
    {
        juce::String text;

        if (failure.lostPunches > 0)
            text << failure.lostPunches << (failure.lostPunches == 1 ? " punch, " : " punches, ");

        return text + formatSeconds (failure.lostSeconds) + " s of input";
    }

    /** A file's whole path in quotes, as the notice wraps it (after its folders, its name whole). */
    static juce::String quotePath (const juce::File& file)
    {
        return "\"" + file.getFullPathName() + "\"";
    }

    /** Where a kept file is: its path in quotes, and a warning when it stayed in the temporary folder. */
    static juce::String describeKeptFile (const TakeFailure& failure)
    {
        return quotePath (failure.keptCapture) + (failure.besideRecordings ? juce::String() : juce::String (", in the temporary folder, which the system may empty"));
    }

    juce::String describe (const RecordingLedger::Failure& failure)
    {
        const auto track = "Track " + juce::String (failure.track);

        // A take that landed, but heard only a bus the host does not give.
        if (failure.silentInputBus > 0)
            return track + "'s take" + (failure.takeName.isNotEmpty() ? " \"" + failure.takeName + "\"" : juce::String()) + " recorded only silence: it was armed on Input Bus " + juce::String (failure.silentInputBus) + ", which the audio input does not give. The take is on the track as recorded; choose another input for the track under its IN label.";

        // A loss whose pass ended (the track records again meanwhile) is
        // told of that pass, in the past; one going on, of the track now.
        if (failure.when == TakeFailure::When::ongoing && failure.passEnded)
            return track + "'s earlier recording pass failed: " + failure.reason + ". Not recorded in that pass: " + describeLoss (failure) + ".";

        if (failure.when == TakeFailure::When::ongoing)
            return track + " is not recording: " + failure.reason + ". Not recorded so far: " + describeLoss (failure) + ".";

        if (failure.when == TakeFailure::When::inputLost)
            return track + " could not record: " + failure.reason + ". Not recorded: " + describeLoss (failure) + ".";

        const auto kept = failure.keptAnything();
        const auto hasCapture = failure.keptCapture != juce::File();
        juce::String text;

        if (failure.notPlaced)
        {
            text << track << "'s take was not placed: " << failure.reason << "; ";

            if (hasCapture)
                text << "it is kept as " << describeKeptFile (failure) << ".";
            else
                text << "nothing of it could be kept.";

            if (failure.lostAnything())
                text << " Not recorded: " << describeLoss (failure) << ".";

            return text;
        }

        if (failure.when == TakeFailure::When::duringTake)
            text << track << (kept || hasCapture ? " stopped recording: " : " could not record: ");
        else
            text << track << (kept && !hasCapture ? "'s take could not be saved whole: " : "'s take could not be saved: ");

        text << failure.reason << ".";

        if (hasCapture)
        {
            const auto where = describeKeptFile (failure);

            if (kept && failure.onlyFirstStretch)
                text << " The track plays the take's first stretch where it was recorded (" << formatSeconds (failure.keptSeconds)
                     << " s), from " << where << ". The recording went on elsewhere on the tape (a later punch, or the tape was moved):"
                     << " that file holds all " << formatSeconds (failure.capturedSeconds)
                     << " s of the recorded input, but only the first stretch is on the track. Saving a cassette keeps it with the patch.";
            else if (kept)
                text << " The track plays the take as it was recorded (" << formatSeconds (failure.keptSeconds)
                     << " s), from " << where << ". Saving a cassette keeps it with the patch.";
            else if (failure.captureHeaderFailure.isNotEmpty())
                text << " The recorded input is kept whole in " << where << " (" << formatSeconds (failure.capturedSeconds)
                     << " s), but its header could not be rewritten to state that length (" << failure.captureHeaderFailure
                     << "), so it does not read at its length: the track could not take it and keeps the clip it had before the take.";
            else
                text << " The recorded input is in " << where
                     << ", but it could not be loaded: the track keeps the clip it had before the take.";
        }
        else if (kept)
        {
            text << " The take keeps what reached the disk: the track's clip is now "
                 << formatSeconds (failure.keptSeconds) << " s long.";
        }
        else
        {
            text << " Nothing of the take could be kept: the track keeps the clip it had before the take.";
        }

        if (failure.lostAnything())
            text << " Not recorded: " << describeLoss (failure) << ".";

        return text;
    }

    /** When a recording was recorded, in local time: "16 Dec 2026 14:02". */
    static juce::String describeWhen (const juce::Time& at)
    {
        return juce::String (at.getDayOfMonth()) + " " + at.getMonthName (true) + " " + juce::String (at.getYear()) + " " + at.formatted ("%H:%M");
    }

    juce::String describeRecovered (const RecoveredRecordings::Recording& recording, std::optional<juce::Time> bootedAt)
    {
        // Only a recording last written before this boot was provably left
        // by a session that ended; any other's host may still be running.
        const auto ended = bootedAt.has_value() && recording.recordedAt < *bootedAt;
        const auto whose = ended ? juce::String (" that an earlier session left behind: ")
                                 : juce::String (" that no session was using any more (the one that recorded it may still be open): ");
        return "Brought back a recording of " + formatSeconds (recording.seconds) + " s from " + describeWhen (recording.recordedAt) + whose + quotePath (recording.file) + ".";
    }

    juce::String describeRecovered (const RecoveredRecordings::Recording& recording)
    {
        return describeRecovered (recording, OpenFileScan::bootTime());
    }

    /** For a hidden file beside the takes: that it is hidden, how to see
        it, and the name that makes it a take (empty for a capture). */
    static juce::String describeHidden (const RecoveredRecordings::Waiting& waiting)
    {
        if (waiting.renameTo == juce::File())
            return {};

        return "It is a hidden file (its name begins with a dot): most file managers show hidden files with Ctrl+H, and \"ls -a\" lists them in a terminal. "
               "Renamed \"" +
               waiting.renameTo.getFileName() + "\" in the same folder, it is a take like any other. ";
    }

    juce::String describeWaiting (const RecoveredRecordings::Waiting& waiting)
    {
        const auto text = "A recording of " + formatSeconds (waiting.seconds) + " s from " + describeWhen (waiting.recordedAt) + " waits in " + quotePath (waiting.file) + ". " + describeHidden (waiting);

        if (waiting.where == RecoveredRecordings::Waiting::Where::share)
            return text + "It lies on a share without file locks, where the plug-in never takes it: it opens in any audio program, there or moved elsewhere.";

        // Taken, but the recordings folder failed: the folder and why, and what keeps it.
        if (waiting.where == RecoveredRecordings::Waiting::Where::recordingsFolder)
            return text + "It could not be brought back: the recordings folder " + quotePath (waiting.folder) + " " + waiting.reason + ". " + (waiting.renameTo != juce::File() ? juce::String() : juce::String ("This computer may empty the folder it waits in when it restarts: to keep the recording, copy it somewhere safe first; it opens in any audio program. ")) + "The next start that can write to the recordings folder brings it back as a take.";

        // A hidden file beside the takes stays through a restart, which
        // proves its maker ended.
        if (waiting.renameTo != juce::File())
            return text + "The first start after this computer restarts makes it a take.";

        // A restart may empty the temporary folder before a start could take it.
        return text + "This computer may empty that folder when it restarts: to keep the recording, copy it somewhere safe first;"
                      " it opens in any audio program. If it is still there after a restart, the next start brings it back as a take.";
    }

    juce::String compose (const std::vector<RecordingLedger::Failure>& failures)
    {
        juce::StringArray paragraphs;

        for (const auto& failure : failures)
            paragraphs.add (describe (failure));

        return paragraphs.joinIntoString ("\n\n");
    }

    juce::String title (const std::vector<NewsKind>& kinds)
    {
        // Each kind's own title, and its word among others, in the order
        // the title names them.
        struct Named
        {
            NewsKind kind;
            const char* alone;
            const char* word;
        };

        static constexpr Named named[] = {
            {NewsKind::failed, "Recording failed", "failed"},
            {NewsKind::silent, "Recorded silence", "silent"},
            {NewsKind::broughtBack, "Recordings brought back", "brought back"},
            {NewsKind::waiting, "Recordings waiting", "waiting"},
        };

        std::vector<const Named*> present;

        for (const auto& n : named)
            if (std::find (kinds.begin(), kinds.end(), n.kind) != kinds.end())
                present.push_back (&n);

        if (present.empty())
            return {};

        if (present.size() == 1)
            return present.front()->alone;

        juce::String text ("Recordings");

        for (size_t i = 0; i < present.size(); ++i)
            text << (i == 0 ? " " : i + 1 == present.size() ? " and "
                                                            : ", ")
                 << present[i]->word;

        return text;
    }
} // namespace RecordingFailureReport
