// Snapshot states of the menu bar: MIDI learn, the save page's blocker, the
// settings menu and the patch library.

#include "SnapshotContext.h"

#include "common/DataFolders.h"
#include "common/SharedConstants.h"
#include "editor/VornakiteAudioProcessorEditor.h"
#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"

namespace
{
    // Builds the snapshot states reached from the menu bar: each maker puts the processor into a
    // state, opens the editor through openEditor and returns it for the picture. Menus open
    // through press, which sends a synthesised left click at (2, 2), a mouseDown followed by a
    // mouseUp, straight to one menu bar button. The library state first writes three patch packs
    // into the shared data folder. It then pumps the message loop until the processor's registry
    // has scanned them, so the library menu lists them when it opens.
    void press (HMButton& button)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f},
                                  juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                                  0.0f, 0.0f, 0.0f, &button, &button, now, {2.0f, 2.0f}, now, 1, false);
        button.mouseDown (e);
        button.mouseUp (e);
    }

    /** Opens the editor and presses one button of its menu bar; the menu opens inside the editor. */
    std::unique_ptr<juce::Component> openWithMenu (SnapshotContext& context, MenuArea::Control control)
    {
        auto editor = openEditor (context);

        // If openEditor returns some other component type, the cast fails: no button is pressed
        // and the editor is returned with its menu closed.
        if (auto* e = dynamic_cast<VornakiteAudioProcessorEditor*> (editor.get()))
        {
            // Photographed at once: without a focused window the menu would
            // close itself at its first timer tick.
            press (e->getMenuArea().getButton (control));
        }

        return editor;
    }

    void writePatchPack (const juce::String& packID, std::initializer_list<const char*> patches)
    {
        // Every patch carries this same minimal state text; only the paths passed in differ.
        const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"2\"/>";
        // Format version 2, with PackScramble::apply as the writer's data transform; the packs in
        // PackStates are written with a transform that does nothing.
        DravoPackWriter writer (2, [] (void* data, size_t size)
                                { PackScramble::apply (data, size); });
        writer.addManifest ({packID, "1.0.0", "Halvenmoor", {}});

        for (const auto* path : patches)
            writer.addPatch (path, {text.toRawUTF8(), text.getNumBytesAsUTF8()});

        // The folder is created before writeTo so the pack can still be written when the shared
        // folder does not exist yet.
        const auto folder = DataFolders::getSharedDataFolder();
        folder.createDirectory();
        writer.writeTo (folder.getChildFile (packID + packFileExtension));
    }
} // namespace

std::unique_ptr<juce::Component> makeLearnBannerState (SnapshotContext& context)
{
    // Learn mode is set before openEditor, so the editor is created from a processor that is
    // already in learn mode.
    context.processor.setMidiLearnActive (true);
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeSavePageState (SnapshotContext& context)
{
    // The modal page is chosen before the editor exists, so the editor is created with that page
    // already showing.
    context.processor.showModalPage (VornakiteAudioProcessor::cassetteSavePage);
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeSettingsMenuState (SnapshotContext& context)
{
    return openWithMenu (context, MenuArea::Control::menu);
}

std::unique_ptr<juce::Component> makeLibraryState (SnapshotContext& context)
{
    // Three packs holding 3, 2 and 2 patches; the wait below counts packs, so it is looking for
    // exactly these three.
    writePatchPack ("Dravolune Presets", {"Factory/Init.dravo", "Factory/Warm Tape.dravo", "Lo-Fi/Dusty Keys.dravo"});
    writePatchPack ("Halvenmoor Drums", {"Kits/Boom Bap.dravo", "Kits/Tape Breaks.dravo"});
    writePatchPack ("Night Pads", {"Ambient/Fog.dravo", "Ambient/Glass.dravo"});

    auto& processor = context.processor;
    processor.rescanPacks();
    // Polls until a scan has finished, none is running and the registry state lists exactly 3
    // packs, or until the 5000 ms limit passed to pumpUntil; the null check covers a registry that
    // has no state yet.
    context.pumpUntil ([&processor]
                       {
                           auto* registry = processor.getPackRegistry();
                           auto state = registry->getState();
                           return registry->hasScanResult() && !registry->isScanning() && state != nullptr && state->packs.size() == 3; },
                       5000);

    return openWithMenu (context, MenuArea::Control::library);
}
