// Snapshot states of the recordings notice as a start's recovery fills it:
// one recording, a mix of kinds, and more than the card holds.

#include "SnapshotContext.h"

#include "editor/MainArea.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoveredRecordings.h"

namespace
{
    MainArea* findNoticeArea (juce::Component& root)
    {
        if (auto* area = dynamic_cast<MainArea*> (&root))
            return area;

        for (auto* child : root.getChildren())
            if (auto* found = findNoticeArea (*child))
                return found;

        return nullptr;
    }

    juce::File noticeRecordings() { return juce::File ("/home/musician/Music/Dravolune/Recordings"); }
    juce::Time noticeEvening() { return juce::Time (2026, 11, 16, 21, 47); }

    /** This machine booted between the two evenings the recordings come
        from: one of the 15th was left by a session that ended, one of the
        16th by a host that may still be running. */
    juce::Time noticeBoot() { return juce::Time (2026, 11, 16, 9, 0); }

    /** The editor, with the recordings kept for it told on its notice as
        the editor's tick tells them when it is on the screen (the picture
        is drawn off the screen: they are taken here as the tick takes
        them). */
    std::unique_ptr<juce::Component> tellKeptRecordings (SnapshotContext& context)
    {
        auto editor = openEditor (context);
        std::vector<RecoveredRecordings::Recording> recovered;
        std::vector<RecoveredRecordings::Waiting> waiting;
        RecoveredRecordings::Teller teller;
        context.pumpUntil ([&]
                           {
                               for (auto& r : teller.takeUntold())
                                   recovered.push_back (std::move (r));

                               for (auto& w : teller.takeWaiting())
                                   waiting.push_back (std::move (w));

                               return !RecoveredRecordings::hasUntold(); },
                           5000);

        if (auto* area = findNoticeArea (*editor))
        {
            OpenFileScan::ScopedBootTimeForTests boot (noticeBoot());
            area->showRecordingFailures (recovered, waiting);
        }

        pumpFor (context, 100);
        return editor;
    }

    void keepWaitingOnAShare (int number, juce::Time when, double seconds)
    {
        const auto name = juce::String ("Dravolune recording ") + juce::String::toHexString (0x5a4db0c0 + number) + ".wav";
        RecoveredRecordings::keepWaiting ({juce::File ("/mnt/studio/tmp").getChildFile (name), when, seconds, RecoveredRecordings::Waiting::Where::share, {}});
    }
} // namespace

std::unique_ptr<juce::Component> makeRecordingsOneState (SnapshotContext& context)
{
    // A take that a host still running kept where it lay and moved on from,
    // brought back by another host's start the same evening.
    RecoveredRecordings::add ({noticeRecordings().getChildFile ("2026-12-16/Take 3.wav"), noticeEvening(), 42.6, {}});
    return tellKeptRecordings (context);
}

std::unique_ptr<juce::Component> makeRecordingsMixedState (SnapshotContext& context)
{
    // One start brings one recording back and finds two waiting: one on a
    // share, one on a local disk whose locks fail.
    RecoveredRecordings::add ({noticeRecordings().getChildFile ("2026-12-15/Take 14.wav"), noticeEvening() - juce::RelativeTime::days (1), 183.27, {}});
    keepWaitingOnAShare (1, noticeEvening(), 20.51);
    RecoveredRecordings::keepWaiting ({juce::File ("/tmp/Dravolune recording 1f0c4a2e.wav"), noticeEvening() + juce::RelativeTime::minutes (3), 7.04, RecoveredRecordings::Waiting::Where::localDisk, {}});
    return tellKeptRecordings (context);
}

std::unique_ptr<juce::Component> makeRecordingsManyState (SnapshotContext& context)
{
    // Two recordings brought back (one a session that ended left, one whose
    // host may still run) and four waiting: more than the card holds.
    RecoveredRecordings::add ({noticeRecordings().getChildFile ("2026-12-15/Take 14.wav"), noticeEvening() - juce::RelativeTime::days (1), 183.27, {}});
    RecoveredRecordings::add ({noticeRecordings().getChildFile ("2026-12-16/Take 3.wav"), noticeEvening(), 42.6, {}});

    for (int i = 1; i <= 2; ++i)
        keepWaitingOnAShare (i, noticeEvening() + juce::RelativeTime::minutes (5 * i), 20.51 + i);

    // A take file a crash cut short, hidden beside the takes on the share.
    const auto takes = juce::File ("/mnt/studio/Dravolune/Recordings/2026-12-16");
    RecoveredRecordings::keepWaiting ({takes.getChildFile (".Take 7.flac.part"), noticeEvening() + juce::RelativeTime::minutes (15), 64.2,
                                       RecoveredRecordings::Waiting::Where::share, takes.getChildFile ("Take 7.flac")});

    RecoveredRecordings::keepWaiting ({juce::File ("/tmp/Dravolune recording 1f0c4a2e.wav"), noticeEvening() + juce::RelativeTime::minutes (30), 7.04, RecoveredRecordings::Waiting::Where::localDisk, {}});
    return tellKeptRecordings (context);
}

std::unique_ptr<juce::Component> makeRecordingsManyNextState (SnapshotContext& context)
{
    // The same card after its last row's button was pressed twice.
    auto editor = makeRecordingsManyState (context);

    if (auto* area = findNoticeArea (*editor))
    {
        for (int i = 0; i < 2; ++i)
            area->getRecordingFailureNotice().getMoreButton().triggerClick();

        pumpFor (context, 100);
    }

    return editor;
}
