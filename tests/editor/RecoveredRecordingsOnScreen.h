#pragma once

#include "EditorTestSupport.h"

#include "common/LeavableThread.h"
#include "editor/MainArea.h"
#include "engine/recovery/RecoveredRecordings.h"

#include <cstdlib>
#include <memory>

/**
    The editor on the screen, as a host shows it, and the notice beside the
    transport keys where it tells the recordings the startup recovery brought
    back or left where they lie. Message thread only.
*/
namespace testing_support
{
    inline MainArea* findMainArea (juce::Component& root)
    {
        if (auto* area = dynamic_cast<MainArea*> (&root))
            return area;

        for (auto* child : root.getChildren())
            if (auto* found = findMainArea (*child))
                return found;

        return nullptr;
    }

    /** The processor's editor in a window of its own, as a host shows it. */
    inline std::unique_ptr<juce::AudioProcessorEditor> showEditor (VornakiteAudioProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    inline RecordingFailureNotice& noticeOf (juce::Component& editor)
    {
        auto* area = findMainArea (editor);
        jassert (area != nullptr);
        return area->getRecordingFailureNotice();
    }

    /** For a child process standing for a start of the plug-in: shows the
        processor's editor until it told all there was, writes what its
        notice says (its title and text; nothing when it is hidden) to told,
        and ends the process: 0 once every worker ended, 2 when something
        stayed untold, 3 when told could not be written, 4 when a worker
        outlived boundMs. */
    [[noreturn]] inline void tellOnScreenAndExit (std::unique_ptr<VornakiteAudioProcessor> processor, const juce::File& told, int boundMs)
    {
        auto editor = showEditor (*processor);
        auto& notice = noticeOf (*editor);

        if (!pumpUntil ([]
                        { return !RecoveredRecordings::hasUntold(); },
                        boundMs))
            std::_Exit (2);

        const auto text = notice.isVisible() ? notice.getTitle() + "\n" + notice.getText() : juce::String();

        if (!told.replaceWithText (text, false, false, "\n"))
            std::_Exit (3);

        editor->removeFromDesktop();
        editor.reset();
        processor.reset();
        std::exit (LeavableThread::waitUntilNoneLeftBehind (boundMs) ? 0 : 4);
    }
} // namespace testing_support
