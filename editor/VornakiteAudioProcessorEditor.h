#pragma once

#include "MainArea.h"
#include "MenuArea.h"
#include "PluginContentWrapper.h"
#include "UnsupportedStateOverlay.h"
#include "widgets/DisplayScaledImages.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/PulseVBlankDriver.h"
#include "widgets/SampleDropOverlay.h"

#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

/** The plug-in's editor window: the scaled content wrapper holding the menu
    bar over the main area, the cassette drop highlight and the notice for a
    state of a newer format. Handles undo/redo keys, Escape in MIDI learn, and
    a cassette file dropped anywhere on it.

    The window is drawn by the framework's software renderer until its first
    frame is on screen; then an OpenGL context takes over when the renderer is
    a hardware one or the preference asks for it (OpenGLRendering).

    Thread contract: message thread, except unsupportedPluginStateChanged
    (any thread: it hops to the message thread through a safe reference).
*/
class VornakiteAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::FileDragAndDropTarget,
                                      private VornakiteAudioProcessor::UIListener,
                                      private Preferences::Listener
{
public:
    static constexpr int contentWidth = 950;
    static constexpr int contentHeight = 679;

    VornakiteAudioProcessorEditor (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~VornakiteAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    MainArea& getMainArea() noexcept { return mainArea; }
    MenuArea& getMenuArea() noexcept { return menuArea; }
    PluginContentWrapper& getContentWrapper() noexcept { return contentWrapper; }
    SampleDropOverlay& getSampleDropOverlay() noexcept { return sampleDropOverlay; }
    UnsupportedStateOverlay& getUnsupportedStateOverlay() noexcept { return unsupportedStateOverlay; }
    float getContentScale() const;

    /** Whether an OpenGL context draws the window now. */
    bool isOpenGLAttached() const;
    /** Whether the window has painted a whole frame on screen. */
    bool hasShownFirstFrame() const noexcept { return firstFrameShown; }

    void unsupportedPluginStateChanged() override;

private:
    void preferencesChanged (Preferences& preferences) override;
    void checkWindowScale();
    void refreshUnsupportedState();
    void resizeToContent();
    void updateRenderer();

    // First member: the embedded typefaces and the lid's colours resolve for
    // every child from its construction to the editor's very end.
    EditorDefaultLookAndFeel::Scope defaultLookAndFeel;
    // Pictures resampled once for the display, shared by every open editor.
    DisplayScaledImages::Holder displayScaledImages;
    std::shared_ptr<Preferences> preferences;
    VornakiteAudioProcessor& vornakiteProcessor; // the base class keeps it as a plain AudioProcessor
    MainArea mainArea;
    MenuArea menuArea;
    SampleDropOverlay sampleDropOverlay;
    UnsupportedStateOverlay unsupportedStateOverlay;
#if !DRAVOLUNE_NO_OPENGL
    juce::OpenGLContext openGLContext;
#endif
    PluginContentWrapper contentWrapper;
    bool firstFrameShown = false;
    PulseVBlankDriver pulseDriver{*this}; // the widgets' timers run in the window's frames

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornakiteAudioProcessorEditor)
};
