// editor_snapshot <state> <png> [archive]
// editor_snapshot --list
//
// Renders one state of the interface (real components on a real processor
// whose data folders are temporary) to a PNG file. The images come from the
// given resource archive, else from the one the build puts into the plug-in
// bundle. Runs under a display (Xvfb in the build).

#include "SnapshotContext.h"

#include "common/DataFolders.h"
#include "common/LeavableThread.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/EditorHelpers.h"
#include "widgets/GUIAssets.h"

#include <cstdlib>
#include <iostream>

#if !JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace
{
    bool pumpUntil (std::function<bool()> done, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            if (!juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    int render (const juce::String& stateName, const juce::File& output, const juce::File& archive)
    {
        const auto& states = getSnapshotStates();
        const auto state = states.find (stateName);

        if (state == states.end())
        {
            std::cerr << "unknown state: " << stateName << std::endl;
            return 2;
        }

        juce::TemporaryFile tempRoot;
        const auto root = tempRoot.getFile();
        root.createDirectory();

        // The system's temporary folder too lies below the root: what a
        // state recorded goes with it, never left in the machine's own.
        const auto temporary = root.getChildFile ("tmp");
        temporary.createDirectory();
        ::setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);

        int result = 1;
        {
            DataFolders::ScopedOverride folders (root);
            GUIAssets::ScopedArchiveOverride archiveOverride (archive);
            ScopedUnboundedMouseMovementOverride noPointerMoves (false);
            ScopedModifierKeysOverride noModifiers ({});
            EditorDefaultLookAndFeel::Scope fonts;

            VornakiteAudioProcessor processor;
            SnapshotContext context{processor, archive, 123456, pumpUntil};

            auto component = state->second (context);
            const auto image = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);

            output.getParentDirectory().createDirectory();
            output.deleteFile();

            if (juce::FileOutputStream stream (output); stream.openedOk())
            {
                juce::PNGImageFormat png;
                result = png.writeImageToStream (image, stream) ? 0 : 1;
            }

            component.reset();
        }

        // A recording the processor's close ended is kept by a thread that
        // may outlive it for a moment: the root goes once nothing works in it.
        LeavableThread::waitUntilNoneLeftBehind (5000);
        root.deleteRecursively();

        if (result != 0)
            std::cerr << "could not write " << output.getFullPathName() << std::endl;

        return result;
    }
} // namespace

int main (int argc, char** argv)
{
    // One name a line (after the framework's banner in debug builds).
    if (argc == 2 && juce::String (argv[1]) == "--list")
    {
        for (const auto& [name, state] : getSnapshotStates())
            std::cout << name << std::endl;

        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 3)
    {
        std::cerr << "usage: editor_snapshot <state> <png> [archive] | --list" << std::endl;
        return 2;
    }

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    const auto archive = argc > 3 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[3])
                                  : juce::File (DRAVOLUNE_BUNDLE_ARCHIVE);

    return render (argv[1], output, archive);
}
