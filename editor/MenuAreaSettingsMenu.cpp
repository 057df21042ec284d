/*
 * Builds the settings popup anew at each opening, so every tick mark and enabled state shows the
 * processor and preferences as they are at that moment. Each toggle's action captures the value it
 * had when the menu was built and writes the opposite. Processor items call the processor
 * directly. Preference items capture a copy of the shared preferences pointer, which keeps that
 * object alive for as long as the menu's callbacks exist.
 */
#include "MenuArea.h"

#include "widgets/ParameterEdits.h"

#include "core/ParameterIDs.h"
#include "core/Preferences.h"

#include <cmath>

juce::PopupMenu MenuArea::createSettingsMenu()
{
    // New Cassette and MIDI Learn Mode are disabled while any track records.
    const bool busy = processor.isAnyTrackRecording();
    auto& prefs = *preferences;
    auto* trimmers = parameters.getParameter (ParameterIDs::trimmers);
    auto& p = processor;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);

    menu.addItem ("New Cassette", !busy, false, [&p]
                  { p.newCassette(); });
    menu.addSeparator();

    // The trimmer parameter counts as on above 0.5. If the parameter is missing, the item shows
    // unticked and its action does nothing.
    const bool trimmersShown = trimmers != nullptr && trimmers->getValue() > 0.5f;
    menu.addItem ("Show Trimmer Panel", true, trimmersShown, [trimmers, trimmersShown, tree = &parameters]
                  {
                      // A view setting: no undo step.
                      if (trimmers != nullptr)
                          writeParameter (*trimmers, trimmersShown ? 0.0f : 1.0f, tree, nullptr); });
    menu.addItem ("MIDI Learn Mode", !busy, false, [&p]
                  { p.setMidiLearnActive (true); });
    const bool keyboard = p.isVirtualKeyboardVisible();
    menu.addItem ("Virtual Keyboard", true, keyboard, [&p, keyboard]
                  { p.setVirtualKeyboardVisible (!keyboard); });
    menu.addItem ("Assign Outputs...", [&p]
                  { p.setOverlayPage (VornakiteAudioProcessor::outputAssignmentPage); });

    auto shared = preferences;
    juce::PopupMenu monitoring;
    const bool automatic = prefs.isMonitorSwitchingAutomatic();
    const bool withTape = prefs.isMonitoringInputWithTape();
    // Switching mode 1 is automatic and 0 is manual; tape mode 1 plays input and tape together,
    // and 0 plays input only.
    monitoring.addItem ("Automatic", true, automatic, [shared]
                        { shared->setMonitorSwitchingMode (1); });
    monitoring.addItem ("Manual", true, !automatic, [shared]
                        { shared->setMonitorSwitchingMode (0); });
    monitoring.addSeparator();
    monitoring.addItem ("Hear Input Only", true, !withTape, [shared]
                        { shared->setMonitorTapeMode (0); });
    monitoring.addItem ("Hear Input and Tape Together", true, withTape, [shared]
                        { shared->setMonitorTapeMode (1); });
    menu.addSubMenu ("Monitoring", monitoring);
    menu.addSeparator();

    const bool tooltips = prefs.areTooltipsEnabled();
    menu.addItem ("Show Tooltips", true, tooltips, [shared, tooltips]
                  { shared->setTooltipsEnabled (!tooltips); });
    const bool snap = prefs.isSnapEnabled();
    menu.addItem ("Snap to Objects", true, snap, [shared, snap]
                  { shared->setSnapEnabled (!snap); });

    juce::PopupMenu knobs;
    const bool circular = prefs.isCircularMode();
    knobs.addItem ("Vertical Drag", true, !circular, [shared]
                   { shared->setCircularMode (false); });
    knobs.addItem ("Circular Drag", true, circular, [shared]
                   { shared->setCircularMode (true); });
    menu.addSubMenu ("Knob Control", knobs);

    juce::PopupMenu sizes;
    const auto current = prefs.getWindowScale();

    for (const float scale : {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f})
    {
        // The label is the truncated percentage, so 0.75 gives "75%".
        const auto text = juce::String ((int) (scale * 100.0f)) + "%";

        // The scale within 0.1 of the stored one is ticked and has no action. Steps 0.25 apart
        // allow at most one match, and a stored 1.125 would tick none.
        if (std::abs (scale - current) < 0.1f)
            sizes.addItem (text, true, true, nullptr);
        else
            sizes.addItem (text, [shared, scale]
                           { shared->setWindowScale (scale); });
    }

    menu.addSubMenu ("Window Size", sizes);
    menu.addSeparator();
    menu.addItem ("Dravopacks...", [&p]
                  { p.setOverlayPage (VornakiteAudioProcessor::installedPacksPage); });
    menu.addSeparator();
    // This item is disabled and shown only for information.
    menu.addItem ("Version: 2.0.0", false, false, nullptr);
    return menu;
}
