// Snapshot states of the whole editor.

#include "SnapshotContext.h"

#include "core/Preferences.h"
#include "core/RecordingFailureReport.h"
#include "editor/MainArea.h"
#include "editor/VornakiteAudioProcessorEditor.h"
#include "engine/recovery/RecoveredRecordings.h"

#include <cstdlib>
#include <optional>
#include <string>

std::unique_ptr<juce::Component> openEditor (SnapshotContext& context)
{
    std::unique_ptr<juce::Component> editor (context.processor.createEditor());
    const auto until = juce::Time::getMillisecondCounter() + 200;
    context.pumpUntil ([until]
                       { return juce::Time::getMillisecondCounter() >= until; },
                       1000);
    return editor;
}

namespace
{
    void setParameter (SnapshotContext& context, const juce::String& id, float value)
    {
        if (auto* parameter = context.processor.getParameterTree().getParameter (id))
            parameter->setValueNotifyingHost (value);
    }

    /** Editor at a window scale; the preference goes back to what it was. */
    std::unique_ptr<juce::Component> openScaled (SnapshotContext& context, float scale)
    {
        auto preferences = getSharedPreferences();
        const float previous = preferences->getWindowScale();
        preferences->setWindowScale (scale);
        auto editor = openEditor (context);
        preferences->setWindowScale (previous);
        return editor;
    }
} // namespace

std::unique_ptr<juce::Component> makeMainState (SnapshotContext& context)
{
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeTrimmersState (SnapshotContext& context)
{
    setParameter (context, "trimmers", 1.0f);
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeDelayOffState (SnapshotContext& context)
{
    setParameter (context, "delay_on", 0.0f);
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeUnsupportedState (SnapshotContext& context)
{
    juce::MemoryBlock block;
    context.processor.getStateInformation (block);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        xml->setAttribute ("stateFormatVersion", 3);
        juce::MemoryBlock newer;
        juce::AudioProcessor::copyXmlToBinary (*xml, newer);
        context.processor.setStateInformation (newer.getData(), (int) newer.getSize());
    }

    return openEditor (context);
}

std::unique_ptr<juce::Component> makeScale50State (SnapshotContext& context) { return openScaled (context, 0.5f); }
std::unique_ptr<juce::Component> makeScale200State (SnapshotContext& context) { return openScaled (context, 2.0f); }

namespace
{
    MainArea* findMainArea (juce::Component& root)
    {
        if (auto* area = dynamic_cast<MainArea*> (&root))
            return area;

        for (auto* child : root.getChildren())
            if (auto* found = findMainArea (*child))
                return found;

        return nullptr;
    }

    /** Points the system's temporary folder below a plain file while it lives: no take can start its file. */
    struct UnwritableTemporaryFolder
    {
        UnwritableTemporaryFolder()
        {
            blocker.getFile().replaceWithText ("a file, not a folder");

            if (const char* value = std::getenv ("TMPDIR"))
                previous = value;

            ::setenv ("TMPDIR", blocker.getFile().getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        }

        ~UnwritableTemporaryFolder()
        {
            if (previous.has_value())
                ::setenv ("TMPDIR", previous->c_str(), 1);
            else
                ::unsetenv ("TMPDIR");
        }

        juce::TemporaryFile blocker;
        std::optional<std::string> previous;
    };
} // namespace

std::unique_ptr<juce::Component> makeRecordingFailedState (SnapshotContext& context)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto& processor = context.processor;

    auto layout = processor.getBusesLayout();
    for (int bus = 0; bus < 4; ++bus)
        layout.inputBuses.getReference (bus) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, block);

    for (int track = 1; track <= 4; ++track)
    {
        setPlainParameter (context, "rec_input_" + juce::String (track), (float) track);
        setPlainParameter (context, "rec_input_mode_" + juce::String (track), 0.0f);
        processor.setRecordEnabled (track, true);
    }

    auto editor = openEditor (context);
    auto* area = findMainArea (*editor);

    // The four takes fail as the tape starts; it goes on recording under the notice.
    {
        UnwritableTemporaryFolder unwritable;
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;
        auto& transport = processor.getTransport();
        transport.toggleRecord (true);
        transport.requestPlay (true);

        context.pumpUntil ([&]
                           {
                               buffer.clear();
                               processor.processBlock (buffer, midi);
                               return area == nullptr || area->getRecordingFailureNotice().isVisible(); },
                           10000);
    }

    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeRecordingKeptState (SnapshotContext& context)
{
    auto editor = openEditor (context);
    auto* area = findMainArea (*editor);

    if (area == nullptr)
        return editor;

    // Two takes whose files are kept in the recordings folder, with the
    // paths a musician's music folder gives them, as the notice tells them.
    const juce::File recordings ("/home/musician/Music/Dravolune/Recordings/2026-12-16");
    RecordingLedger::Failure notPlaced;
    notPlaced.track = 1;
    notPlaced.when = TakeFailure::When::afterStop;
    notPlaced.notPlaced = true;
    notPlaced.reason = "the host loaded another state while it recorded";
    notPlaced.keptCapture = recordings.getChildFile ("Take 1.wav");
    notPlaced.besideRecordings = true;

    RecordingLedger::Failure unsaved;
    unsaved.track = 2;
    unsaved.when = TakeFailure::When::afterStop;
    unsaved.reason = "the take file could not be written to disk (No space left on device)";
    unsaved.keptCapture = recordings.getChildFile ("Take 2.wav");
    unsaved.besideRecordings = true;
    unsaved.keptSeconds = 12.4;
    unsaved.capturedSeconds = 12.4;

    std::vector<RecordingFailureNotice::Paragraph> paragraphs;

    for (const auto& failure : {notPlaced, unsaved})
        paragraphs.push_back ({RecordingFailureReport::describe (failure)});

    area->getRecordingFailureNotice().show (paragraphs);
    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeRecordingsBroughtBackState (SnapshotContext& context)
{
    // Two recordings an earlier session left behind (a crash mid-take, a quit
    // on a slow disk), brought back at this start, as the next editor tells them.
    const juce::File recordings ("/home/musician/Music/Dravolune/Recordings");
    const auto when = juce::Time (2026, 11, 15, 21, 47);
    RecoveredRecordings::add ({recordings.getChildFile ("2026-12-15/Take 14.wav"), when, 183.27, {}});
    RecoveredRecordings::add ({recordings.getChildFile ("2026-12-15/Take 15.wav"), when + juce::RelativeTime::minutes (3), 20.51, {}});

    // Told on the notice as an editor on the screen tells them as they
    // arrive. (The picture is drawn off the screen: the recordings are
    // taken here, as the editor's tick takes them.)
    auto editor = openEditor (context);
    std::vector<RecoveredRecordings::Recording> recovered;
    RecoveredRecordings::Teller teller;
    context.pumpUntil ([&recovered, &teller]
                       {
                           for (auto& r : teller.takeUntold())
                               recovered.push_back (std::move (r));

                           return !RecoveredRecordings::hasUntold(); },
                       5000);

    if (auto* area = findMainArea (*editor))
        area->showRecordingFailures (recovered);

    pumpFor (context, 100);
    return editor;
}

std::unique_ptr<juce::Component> makeRecordingsWaitingState (SnapshotContext& context)
{
    // Two recordings a crash left where the recovery cannot prove that the
    // session that made them ended, its folders' file locks failing: one on
    // a share, one on a local disk, as the next editor tells them.
    const auto when = juce::Time (2026, 11, 16, 21, 47);
    RecoveredRecordings::keepWaiting ({juce::File ("/mnt/studio/tmp/Dravolune recording 5a4db0c5.wav"), when, 183.27, RecoveredRecordings::Waiting::Where::share, {}});
    RecoveredRecordings::keepWaiting ({juce::File ("/tmp/Dravolune recording 1f0c4a2e.wav"), when + juce::RelativeTime::minutes (3), 20.51, RecoveredRecordings::Waiting::Where::localDisk, {}});

    auto editor = openEditor (context);
    std::vector<RecoveredRecordings::Waiting> waiting;
    RecoveredRecordings::Teller teller;
    context.pumpUntil ([&waiting, &teller]
                       {
                           for (auto& w : teller.takeWaiting())
                               waiting.push_back (std::move (w));

                           return !RecoveredRecordings::hasUntold(); },
                       5000);

    if (auto* area = findMainArea (*editor))
        area->showRecordingFailures ({}, waiting);

    pumpFor (context, 100);
    return editor;
}
