/*
 * Runs the plug-in's editor window. The constructor places the main and menu areas, the drop
 * highlight and the hidden unsupported-state notice inside a content wrapper whose transform sets
 * the window scale, then registers with the processor and the preferences. A preference change
 * rescales the wrapper, resizes the window around it and chooses the renderer; an OpenGL context
 * can only attach once paintOverChildren has seen a first frame on screen. Unsupported-state
 * notices may arrive on any thread and are moved to the message thread, where they disable both
 * areas and raise the notice. Keys and file drops are refused while the state is unsupported or a
 * track records.
 */
#include "VornakiteAudioProcessorEditor.h"

#include "OpenGLRendering.h"

#include "common/StrictUtf8.h"

#include <cmath>

VornakiteAudioProcessorEditor::VornakiteAudioProcessorEditor (VornakiteAudioProcessor& p,
                                                              juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (p)
    , preferences (getSharedPreferences())
    , vornakiteProcessor (p)
    , mainArea (p, state)
    , menuArea (p, state)
{
    // No OpenGL context yet: the first frame is drawn by the software
    // renderer (a new context shows black until it has rendered), and
    // updateRenderer decides once that frame is on screen.
    addAndMakeVisible (contentWrapper);
    contentWrapper.addAndMakeVisible (mainArea);
    contentWrapper.addAndMakeVisible (menuArea);
    contentWrapper.addAndMakeVisible (sampleDropOverlay);
    contentWrapper.addChildComponent (unsupportedStateOverlay);
    contentWrapper.setSize (contentWidth, contentHeight);
    contentWrapper.getValueHudOverlay().toFront (false);

    // The listener is registered before the first refresh, so a change made in between still
    // reaches the editor through unsupportedPluginStateChanged.
    vornakiteProcessor.addUIListener (this);
    refreshUnsupportedState();
    // Sizes the window at the wrapper's current transform. checkWindowScale then applies the
    // preferred scale and resizes again only when it differs.
    resizeToContent();
    preferences->addListener (this);
    checkWindowScale();
    setWantsKeyboardFocus (true);
}

VornakiteAudioProcessorEditor::~VornakiteAudioProcessorEditor()
{
    // Listeners are removed and the context detached while every member is still alive.
    vornakiteProcessor.removeUIListener (this);
#if !DRAVOLUNE_NO_OPENGL
    openGLContext.detach();
#endif
    preferences->removeListener (this);
}

void VornakiteAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void VornakiteAudioProcessorEditor::paintOverChildren (juce::Graphics&)
{
    // The first complete frame in a window: now an OpenGL context may take over.
    if (firstFrameShown || getPeer() == nullptr || !juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;

    // The flag is set before posting, so later paints post no second request. The decision runs
    // after this paint has finished, and the SafePointer skips it if the editor is gone by then.
    firstFrameShown = true;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VornakiteAudioProcessorEditor> (this)]
                                     {
                                         if (auto* editor = safe.getComponent())
                                             editor->updateRenderer(); });
}

bool VornakiteAudioProcessorEditor::isOpenGLAttached() const
{
#if DRAVOLUNE_NO_OPENGL
    return false;
#else
    return openGLContext.isAttached();
#endif
}

void VornakiteAudioProcessorEditor::updateRenderer()
{
#if !DRAVOLUNE_NO_OPENGL
    if (!firstFrameShown)
        return;

    const int mode = preferences->getOpenGLMode();
    // In automatic mode shouldAttach is given the renderer's name to judge; in the other modes it
    // is given an empty name.
    const bool attach = OpenGLRendering::shouldAttach (mode == OpenGLRendering::automatic ? OpenGLRendering::getRendererName()
                                                                                          : juce::String(),
                                                       mode);

    // The context is attached or detached only when the wanted state differs, so repeated
    // preference notices leave a running context alone.
    if (attach && !openGLContext.isAttached())
        openGLContext.attachTo (*this);
    else if (!attach && openGLContext.isAttached())
        openGLContext.detach();
#endif
}

void VornakiteAudioProcessorEditor::resized()
{
    // Overlays cover the unscaled content area, and the wrapper's transform scales them with
    // everything else. The drop highlight is raised over the areas, and the notice, when visible,
    // is raised above the highlight.
    sampleDropOverlay.setBounds (0, 0, contentWidth, contentHeight);
    sampleDropOverlay.toFront (false);
    unsupportedStateOverlay.setBounds (0, 0, contentWidth, contentHeight);
    mainArea.setTopLeftPosition (0, MenuArea::height);
    menuArea.setBounds (0, 0, contentWidth, MenuArea::height);

    if (unsupportedStateOverlay.isVisible())
        unsupportedStateOverlay.toFront (false);
}

float VornakiteAudioProcessorEditor::getContentScale() const
{
    // checkWindowScale sets a uniform scale, whose determinant is its square. For example, scale
    // 1.5 gives a determinant of 2.25, and the root gives back 1.5.
    if (contentWrapper.isTransformed())
        return std::sqrt (std::abs (contentWrapper.getTransform().getDeterminant()));

    return 1.0f;
}

void VornakiteAudioProcessorEditor::preferencesChanged (Preferences&)
{
    checkWindowScale();
    updateRenderer();
}

void VornakiteAudioProcessorEditor::checkWindowScale()
{
    const float wanted = preferences->getWindowScale();

    // The 0.01 tolerance absorbs rounding from the determinant, so a notice with an unchanged
    // scale neither resets the transform nor resizes the window.
    if (std::abs (wanted - getContentScale()) > 0.01f)
    {
        contentWrapper.setTransform (juce::AffineTransform::scale (wanted));
        resizeToContent();
    }
}

void VornakiteAudioProcessorEditor::resizeToContent()
{
    // The bounds pass through the transform. At scale 1.5 the 950×679 content becomes 1425×1018.5,
    // and the window is 1425×1019.
    const auto bounds = contentWrapper.getLocalBounds().toFloat().transformedBy (contentWrapper.getTransform());
    setSize (juce::roundToInt (bounds.getRight()), juce::roundToInt (bounds.getBottom()));
}

void VornakiteAudioProcessorEditor::unsupportedPluginStateChanged()
{
    // The processor may call this from any thread. Off the message thread the refresh is posted,
    // and it is dropped if the editor is deleted before it runs.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        refreshUnsupportedState();
        return;
    }

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VornakiteAudioProcessorEditor> (this)]
                                     {
                                         if (auto* editor = safe.getComponent())
                                             editor->refreshUnsupportedState(); });
}

void VornakiteAudioProcessorEditor::refreshUnsupportedState()
{
    const bool unsupported = vornakiteProcessor.isStateUnsupported();
    mainArea.setEnabled (!unsupported);
    menuArea.setEnabled (!unsupported);
    // Clears any drop highlight, so a drag that is in progress when the state changes does not
    // leave it lit.
    sampleDropOverlay.setHighlighted (false);

    // The notice repaints only when the version differs from the one it shows.
    if (vornakiteProcessor.getUnsupportedStateVersion() != unsupportedStateOverlay.stateFormatVersion)
    {
        unsupportedStateOverlay.stateFormatVersion = vornakiteProcessor.getUnsupportedStateVersion();
        unsupportedStateOverlay.repaint();
    }

    const bool wasVisible = unsupportedStateOverlay.isVisible();
    unsupportedStateOverlay.setVisible (unsupported);

    // The notice is raised only when it becomes visible; resized raises it again after layout.
    if (unsupported && !wasVisible)
        unsupportedStateOverlay.toFront (false);
}

bool VornakiteAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // While the state is unsupported every key is consumed. While a track records, keys are passed
    // on unhandled.
    if (vornakiteProcessor.isStateUnsupported())
        return true;

    if (vornakiteProcessor.isAnyTrackRecording())
        return false;

    if (key.getKeyCode() == juce::KeyPress::escapeKey && vornakiteProcessor.isMidiLearnActive())
    {
        // The MIDI learn overlay gets the first chance at Escape; if it does not handle it, learn
        // mode is switched off.
        if (auto* overlay = dynamic_cast<MidiLearnOverlay*> (mainArea.findChild ("MidiLearnOverlay")))
            if (overlay->handleEscapeKey())
                return true;

        vornakiteProcessor.setMidiLearnActive (false);
        return true;
    }

    // Only Ctrl+Z (undo) and Ctrl+Y (redo) are handled, in either letter case.
    if (!key.getModifiers().isCtrlDown())
        return false;

    const auto c = key.getKeyCode();

    if (c == 'Z' || c == 'z')
    {
        vornakiteProcessor.getUndoManager().undo();
        return true;
    }

    if (c == 'Y' || c == 'y')
    {
        vornakiteProcessor.getUndoManager().redo();
        return true;
    }

    return false;
}

// Accepts exactly one name ending in .cassette, in any case, and only while the state is supported
// and no track records. Dragging several files refuses the whole drag.
bool VornakiteAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A dropped name is bytes from outside: only strict UTF-8 is read further.
    return !vornakiteProcessor.isStateUnsupported() && !vornakiteProcessor.isAnyTrackRecording() && files.size() == 1 && StrictUtf8::isValid (files[0]) && files[0].endsWithIgnoreCase (".cassette");
}

void VornakiteAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    sampleDropOverlay.setHighlighted (true);
}

void VornakiteAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    sampleDropOverlay.setHighlighted (false);
}

void VornakiteAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    sampleDropOverlay.setHighlighted (false);

    // Rechecks state and recording, since either may change between drag and drop. Only the first
    // name is used, and it must be an absolute path before a File is built from it.
    if (vornakiteProcessor.isStateUnsupported() || vornakiteProcessor.isAnyTrackRecording() || files.isEmpty() || !StrictUtf8::isValid (files[0]) || !juce::File::isAbsolutePath (files[0]))
        return;

    menuArea.getPresetBrowser().openCassetteFile (juce::File (files[0]));
}
