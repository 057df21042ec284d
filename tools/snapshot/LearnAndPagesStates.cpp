// Snapshot states of the MIDI-learn overlay, the missing-samples page and the
// cassette save page.

#include "SnapshotContext.h"

#include "common/DataFolders.h"
#include "views/MidiLearnOverlay.h"
#include "views/MissingSamplesComponent.h"
#include "views/RenameSamples.h"
#include "widgets/FileDialog.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // This is a depth-first search over descendants in child order. The first match is returned,
    // and the parent itself is never compared.
    juce::Component* findByName (juce::Component& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getName() == name)
                return child;
            if (auto* found = findByName (*child, name))
                return found;
        }

        return nullptr;
    }

    // This pumps the message loop for at least the given milliseconds, passing the wait plus 500
    // ms as pumpUntil's limit.
    void settle (SnapshotContext& context, int milliseconds = 150)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        context.pumpUntil ([until]
                           { return juce::Time::getMillisecondCounter() >= until; },
                           milliseconds + 500);
    }

    // Any earlier file at the path is deleted before writing. The tone is a plain sine at
    // amplitude 0.5; for example, 0.5 s gives 24000 samples.
    juce::File writeTone (const juce::String& relativePath, double frequency, double seconds)
    {
        const auto file = DataFolders::getSharedDataFolder().getParentDirectory().getChildFile ("Samples").getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> audio (1, (int) (rate * seconds));

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

        return writeWavFile (file, audio, rate);
    }

    SampleLocation fileLocation (const juce::File& file)
    {
        return {SampleLocation::file, {}, file.getFullPathName()};
    }

    /** Renders blocks, as a host would, until every track uses the sample it last asked for. */
    void waitForLoads (SnapshotContext& context)
    {
        // The blocks are only 32 samples long, enough to drive the processor between checks.
        auto& p = context.processor;
        juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 32);
        juce::MidiBuffer none;

        context.pumpUntil ([&]
                           {
                               buffer.clear();
                               p.processBlock (buffer, none);

                               for (int t = 1; t <= 4; ++t)
                               {
                                   auto& track = p.getTrack (t);

                                   // A track holds up the wait while it is loading, or while it
                                   // has a location, is not missing, and its loaded sample's
                                   // generation differs from the one last requested. Empty tracks
                                   // and missing samples count as settled.
                                   if (track.isLoading() || (!track.isSampleMissing() && !track.getLocation().isEmpty() && track.getSampleLoadGeneration() != track.getLoadGeneration()))
                                       return false;
                               }
                               return true; },
                           5000);
        settle (context);
    }

    // This sends one controller message at sample 0 of a single 32-sample block.
    void sendController (VornakiteAudioProcessor& p, int channel, int number, int value)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 32);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
        p.processBlock (buffer, midi);
    }
} // namespace

std::unique_ptr<juce::Component> makeMidiLearnState (SnapshotContext& context)
{
    auto& p = context.processor;
    // The processor is prepared before any MIDI is sent through processBlock.
    p.prepareToPlay (48000.0, 512);
    auto& engine = p.getMidiLearnEngine();

    const std::pair<const char*, int> learned[] = {{"tape_speed", 7}, {"delay_feedback", 12}, {"reverb_level", 14}, {"master_level", 21}};

    for (auto [id, number] : learned)
    {
        // Each mapping is made in order: set the target, send its controller so the engine
        // captures it, then assign it without an undo step.
        engine.setLearnTarget (id);
        sendController (p, 1, number, 100);
        engine.assignCapturedMapping (MidiLearnEngine::UndoMode::none);
    }

    // MIDI learn is made active before the editor opens, so the editor is built with the overlay
    // on.
    p.setMidiLearnActive (true);
    auto editor = openEditor (context);

    if (auto* overlay = dynamic_cast<MidiLearnOverlay*> (findByName (*editor, "MidiLearnOverlay")))
    {
        // As a host shows it: the frames follow controls that are on show.
        editor->setVisible (true);
        overlay->updateTargetBounds();
        overlay->refreshTargets();
        // The popup opens on the first visible delay_tilt target. None of the four mappings above
        // use that parameter.
        for (int i = 0; i < overlay->getNumTargetComponents(); ++i)
        {
            auto& target = overlay->getTargetComponent (i);

            if (target.getTargetID() == "delay_tilt" && target.isVisible())
            {
                overlay->openPopupFor (target);
                break;
            }
        }

        // Controller 33, which none of the four mappings use, arrives while the popup is open. The
        // overlay is then given time to settle and repainted.
        sendController (p, 1, 33, 80);
        settle (context);
        overlay->repaint();
    }

    return editor;
}

std::unique_ptr<juce::Component> makeMissingSamplesState (SnapshotContext& context)
{
    auto& p = context.processor;
    p.prepareToPlay (48000.0, 512);
    // Tracks 1 and 3 load real files written just before, and the wait finishes both loads before
    // other locations are set.
    p.loadSample (1, fileLocation (writeTone ("Drums/Kick 808.wav", 60.0, 0.5)));
    p.loadSample (3, fileLocation (writeTone ("Keys/Rhodes C3.wav", 261.6, 1.0)));
    waitForLoads (context);

    // Track 2 points at a file that is never written, and track 4 at a location of the patch kind.
    // Waiting again lets both settle before the page is shown.
    p.setSampleLocation (2, fileLocation (DataFolders::getSharedDataFolder().getParentDirectory().getChildFile ("Gone/Snare Brushed.wav")), false);
    p.setSampleLocation (4, SampleLocation (SampleLocation::patch, "/home/musician/Cassettes/Night Drive.cassette", "Vocal Chop.wav"), false);
    waitForLoads (context);
    // The page is requested before the editor opens, so the editor opens on it.
    p.showModalPage (VornakiteAudioProcessor::missingSamplesPage);

    return openEditor (context);
}

std::unique_ptr<juce::Component> makeSaveCassetteState (SnapshotContext& context)
{
    auto& p = context.processor;
    p.prepareToPlay (48000.0, 512);
    p.loadSample (1, fileLocation (writeTone ("Drums/Kick 808.wav", 60.0, 0.5)));
    p.loadSample (2, fileLocation (writeTone ("Keys/Rhodes C3.wav", 261.6, 1.0)));
    waitForLoads (context);
    // Track 3 is given a location of the pack kind after the two file loads have finished.
    p.setSampleLocation (3, SampleLocation (SampleLocation::pack, "Dusty Strings", "Cello/Long A.wav"), false);
    waitForLoads (context);
    p.showModalPage (VornakiteAudioProcessor::cassetteSavePage);

    auto editor = openEditor (context);

    if (auto* page = dynamic_cast<RenameSamples*> (findByName (*editor, "RenameSamples")))
    {
        if (auto* row = page->getRow (2))
        {
            // Row 2's text editor is opened and given new text, and setText's true argument sends
            // the change message. The caret is then placed at the end.
            row->openEditor();

            if (auto* text = row->getEditor())
            {
                text->setText ("Rhodes Intro", true);
                text->setCaretPosition (text->getTotalNumChars());
            }
        }
    }

    settle (context);
    return editor;
}

std::unique_ptr<juce::Component> makeFindDialogState (SnapshotContext& context)
{
    // This starts from the missing-samples state, so the page and track 2's gone file are already
    // in place.
    auto editor = makeMissingSamplesState (context);

    // "Find" on row 2 as the musician sees it without a desktop dialog: the
    // framework's box over the window, in the folder the sample was in.
    const FileDialog::ScopedNativeDialogs frameworkBox (false);
    // The folder gets four small files holding text, not audio, so the chooser has entries to
    // list. frameworkBox stays in scope until the function returns, covering both the chooser's
    // opening and the pumping after it.
    const auto gone = DataFolders::getSharedDataFolder().getParentDirectory().getChildFile ("Gone");
    gone.createDirectory();

    for (const auto* name : {"Snare Brushed 2.wav", "Snare Rim.wav", "Hats Open.flac", "Backbeat.cassette"})
        gone.getChildFile (name).replaceWithText ("not audio");

    if (auto* page = dynamic_cast<MissingSamplesComponent*> (findByName (*editor, "MissingSamplesComponent")))
        page->openFindChooser ("Find 2");

    pumpFor (context, 600); // the folder is listed on the browser's own thread
    return editor;
}
