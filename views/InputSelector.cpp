/*
 * Shows and changes one track's recording input. The control draws a label such as "IN 2L" with a
 * small triangle and opens a menu of four input buses and three channel modes. A chosen item is
 * written to the track's input or mode parameter as its own undo step and saved to the shared
 * preferences. Parameter changes only set an atomic flag; tick later turns that into
 * updateTooltipText, which refreshes the hover bubble and raises a timed warning when an armed
 * track sits on an unavailable bus. tooltipLock guards the bubble pointer, which several paths
 * create and drop.
 */
#include "InputSelector.h"

#include "core/ParameterIDs.h"
#include "core/Preferences.h"
#include "widgets/EditorHelpers.h"
#include "widgets/ParameterEdits.h"

namespace
{
    // Mode items start at 100, so ids 1–4 are buses and 100–102 are modes.
    // applyRecordingInputChoice tells them apart by this value.
    constexpr int firstModeItem = 100;

    /** How long the bubble of a track armed on an unavailable bus stays. */
    constexpr int warningLifeMs = 8000;

    // Indexed by the mode value 0–2.
    const char* const modeNames[] = {"Stereo", "Mono Left", "Mono Right"};
} // namespace

//==============================================================================
juce::PopupMenu createRecordingInputMenu (VornakiteAudioProcessor& processor, int track)
{
    // The record input is zero-based while menu buses are 1-based, e.g. input 1 ticks item 2.
    const int bus = processor.getRecordInput (track) + 1;
    const int mode = processor.getRecordInputMode (track);

    juce::PopupMenu menu;

    for (int i = 1; i <= 4; ++i)
        menu.addItem (i, "Input Bus " + juce::String (i) + (processor.isInputBusActive (i) ? "" : " (unavailable)"),
                      true, i == bus);

    menu.addSeparator();

    for (int m = 0; m < 3; ++m)
        menu.addItem (firstModeItem + m, modeNames[m], true, m == mode);

    return menu;
}

void showRecordingInputMenu (VornakiteAudioProcessor& processor, int track, juce::Component& target,
                             juce::LookAndFeel& lookAndFeel)
{
    // The bus is captured when the menu opens, and the choice is compared with it rather than with
    // the value when the menu closes.
    const int busWhenOpened = processor.getRecordInput (track) + 1;
    auto menu = createRecordingInputMenu (processor, track);
    menu.setLookAndFeel (&lookAndFeel);

    showPopupMenuAsync (std::move (menu), target,
                        [&processor, track, busWhenOpened,
                         safeTarget = juce::Component::SafePointer<juce::Component> (&target)] (int result)
                        {
                            // The target lives no longer than the editor, the editor no longer than the processor.
                            if (safeTarget != nullptr && result > 0)
                                applyRecordingInputChoice (processor, track, busWhenOpened, result);

                            // A bubble of the selector's stays no longer than its menu.
                            if (auto* owner = dynamic_cast<TooltipOwner*> (safeTarget.getComponent()))
                                owner->hidePopupDisplay();
                        });
}

void applyRecordingInputChoice (VornakiteAudioProcessor& processor, int track, int busNumberWhenOpened, int result)
{
    // 0 or less means the menu was dismissed without a choice.
    if (result <= 0)
        return;

    auto apply = [&] (juce::RangedAudioParameter* parameter, int value)
    {
        auto& undo = processor.getUndoManager();
        // Each change opens its own undo transaction named after the parameter, so a bus change
        // and a mode change undo separately.
        undo.beginNewTransaction (makeChangeStepName (*parameter));
        writeParameter (*parameter, parameter->convertTo0to1 ((float) value), &processor.getParameterTree(), &undo);
    };

    if (result < firstModeItem)
    {
        auto* parameter = processor.getRecordInputParameter (track);

        // Picking the bus that was set when the menu opened does nothing and adds no undo step or
        // preference write.
        if (result == busNumberWhenOpened || parameter == nullptr)
            return;

        apply (parameter, result);
        getSharedPreferences()->setRecordInput (track, result);
        return;
    }

    // Any id above 102 is clamped to mode 2.
    const int mode = juce::jmin (result - firstModeItem, 2);
    auto* parameter = processor.getRecordInputModeParameter (track);

    // The mode is compared with the current value, unlike the bus, which is compared with the
    // value at opening.
    if (mode == processor.getRecordInputMode (track) || parameter == nullptr)
        return;

    apply (parameter, mode);
    getSharedPreferences()->setRecordInputMode (track, mode);
}

void toggleRecordEnabled (VornakiteAudioProcessor& processor, int track, juce::Component&)
{
    processor.setRecordEnabled (track, !processor.isRecordEnabled (track));
}

//==============================================================================
InputSelector::InputSelector (VornakiteAudioProcessor& p, juce::LookAndFeel& buttonLaf, juce::LookAndFeel& menuLaf,
                              int selectorStyle, int trackNumber, bool hoverBubble)
    : processor (p)
    , buttonLookAndFeel (buttonLaf)
    , menuLookAndFeel (menuLaf)
    , style (selectorStyle)
    , track (trackNumber)
    , inputParameter (p.getRecordInputParameter (trackNumber))
    , modeParameter (p.getRecordInputModeParameter (trackNumber))
    , armParameter (dynamic_cast<juce::RangedAudioParameter*> (p.findParameter (ParameterIDs::makeRecordEnableParameterID (trackNumber))))
{
    setName ("InputSelector");
    showsTooltipOnHover = hoverBubble;
    setWantsKeyboardFocus (false);
    setLookAndFeel (&buttonLookAndFeel);
    backgroundButton.setLookAndFeel (&buttonLookAndFeel);
    backgroundButton.setClickingTogglesState (false);

    updateTooltipText();

    for (auto* parameter : {inputParameter, modeParameter, armParameter})
        if (parameter != nullptr)
            parameter->addListener (this);

    processor.addUIListener (this);
}

InputSelector::~InputSelector()
{
    {
        // The bubble is dropped under tooltipLock, the same lock every other bubble access takes,
        // before any listener is removed.
        const juce::ScopedLock sl (tooltipLock);
        tooltip.reset();
    }

    // Listeners are removed here so that no parameter or processor callback reaches the selector
    // after its destruction.
    processor.removeUIListener (this);

    for (auto* parameter : {inputParameter, modeParameter, armParameter})
        if (parameter != nullptr)
            parameter->removeListener (this);

    // Look-and-feel pointers are cleared before this component and the button are destroyed.
    backgroundButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::String InputSelector::getInputText() const
{
    const int mode = processor.getRecordInputMode (track);
    // For example, input 0 in mode 1 gives "IN 1L"; mode 0, or any value other than 1 or 2, adds
    // nothing.
    return "IN " + juce::String (processor.getRecordInput (track) + 1) + (mode == 1 ? "L" : mode == 2 ? "R"
                                                                                                      : "");
}

bool InputSelector::isCurrentBusAvailable() const
{
    return processor.isInputBusActive (processor.getRecordInput (track) + 1);
}

juce::String InputSelector::getWarningText() const
{
    // Empty unless the track is armed and its bus is unavailable. The track number is used as
    // given, while the bus is shown 1-based.
    if (!processor.isRecordEnabled (track) || isCurrentBusAvailable())
        return {};

    const auto bus = juce::String (processor.getRecordInput (track) + 1);
    return "Track " + juce::String (track) + " is armed on Input Bus " + bus + ", which the audio input does not give: " + "it would record silence. Choose another input here.";
}

void InputSelector::updateTooltipText()
{
    // The mode is clamped to 0–2 so it can index modeNames safely even if the processor reports
    // something else.
    const int mode = juce::jlimit (0, 2, processor.getRecordInputMode (track));
    tooltipText = "Channel " + juce::String (track) + " Rec Source: Input Bus " + juce::String (processor.getRecordInput (track) + 1) + ", " + modeNames[mode] + (isCurrentBusAvailable() ? "" : " (unavailable)");

    const auto warning = getWarningText();

    {
        const juce::ScopedLock sl (tooltipLock);

        // An open bubble is updated in place, with the warning taking priority over the normal
        // text.
        if (tooltip != nullptr)
        {
            if (tooltipText.isEmpty())
                tooltip.reset();
            else
                tooltip->showText (warning.isNotEmpty() ? warning : tooltipText);
        }
    }

    repaint();

    // Told once each time the track comes to be armed on a bus it is not given.
    const bool shouldWarn = warning.isNotEmpty();

    // warned holds the previous state, so the bubble pops up only when a warning first appears.
    // Arming on an unavailable bus warns once; it warns again only after the warning has cleared,
    // by disarming or moving to an available bus, and then returns.
    if (shouldWarn && !warned)
        showWarning();

    warned = shouldWarn;
}

void InputSelector::showWarning()
{
    // Skipped for selectors without hover bubbles, when not on screen, or while any menu or dialog
    // is modal.
    if (!showsTooltipOnHover || !isShowing() || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;

    const juce::ScopedLock sl (tooltipLock);

    if (tooltip == nullptr)
        tooltip = std::make_unique<Tooltip> (*this, Tooltip::below);

    tooltip->showText (getWarningText());
    tooltip->setVisible (true);
    // The warning bubble is given warningLifeMs, 8 seconds, before it goes.
    tooltip->startLife (warningLifeMs);
}

//==============================================================================
void InputSelector::paint (juce::Graphics& g)
{
    const bool available = isCurrentBusAvailable();
    // Everything is drawn at half alpha when the current bus is unavailable.
    auto dim = [available] (juce::Colour c)
    { return available ? c : c.withMultipliedAlpha (0.5f); };

    const auto colour = dim (menuLookAndFeel.findColour (juce::TextButton::textColourOffId));
    const auto text = getInputText();
    const int w = getWidth(), h = getHeight();
    g.setFont (juce::Font ("Arial", 9.0f, juce::Font::plain));
    juce::Path triangle;

    // Style 0 draws a button background with the label left of a small triangle at the right edge.
    // Any other style puts the triangle in the upper half and the label in the lower half.
    if (style == 0)
    {
        backgroundButton.setColour (juce::TextButton::textColourOnId,
                                    dim (menuLookAndFeel.findColour (juce::TextButton::textColourOnId)));
        backgroundButton.setColour (juce::TextButton::textColourOffId, colour);
        // drawButtonBackground reads the button's colours and size, so they are set on
        // backgroundButton just before it is called.
        backgroundButton.setBounds (getBounds());
        buttonLookAndFeel.drawButtonBackground (g, backgroundButton,
                                                backgroundButton.findColour (juce::TextButton::buttonColourId),
                                                false, isDown);

        g.setColour (colour);
        // The label leaves 9 px on the right for the triangle.
        g.drawText (text, 0, 0, w - 9, h, juce::Justification::centred, false);

        // The triangle is 5 px wide and 3.6 px high, pointing down, centred vertically and lifted
        // 1 px. For example, h 20 gives y 7.2.
        const float x = (float) w - 8.0f, y = ((float) h - 3.6f) / 2.0f - 1.0f;
        triangle.addTriangle (x, y, x + 5.0f, y, x + 2.5f, y + 3.6f);
    }
    else
    {
        const int h2 = h / 2;
        g.setColour (colour);
        g.drawText (text, 0, h2, w, h - h2, juce::Justification::centredTop, false);

        // The triangle's side is the smaller of half the height and the width, centred in the
        // upper half. For example, w 30 and h 40 give s 20, left 5, top 4 and height 12.
        const float s = (float) juce::jmin (h2, w);
        const float left = ((float) w - s) / 2.0f, top = ((float) h2 - s) / 2.0f + 0.2f * s;
        triangle.addTriangle (left, top, left + s, top, left + s / 2.0f, top + 0.6f * s);
    }

    g.setColour (colour);
    g.fillPath (triangle);
}

//==============================================================================
void InputSelector::mouseDown (const juce::MouseEvent&)
{
    // A disabled selector neither shows the pressed look nor opens the menu.
    if (!isEnabled())
        return;

    isDown = true;
    repaint();
    // The bubble is hidden before the menu opens so it cannot cover it.
    hidePopupDisplay();
    showRecordingInputMenu (processor, track, *this, menuLookAndFeel);
}

void InputSelector::mouseUp (const juce::MouseEvent&)
{
    isDown = false;
    repaint();
}

void InputSelector::mouseExit (const juce::MouseEvent&)
{
    isDown = false;
    hidePopupDisplay();
    repaint();
}

void InputSelector::mouseMove (const juce::MouseEvent&)
{
    // Moving over an open bubble restarts its life, so it stays while the mouse moves over the
    // selector.
    if (tooltipText.isEmpty())
        return;

    const juce::ScopedLock sl (tooltipLock);

    if (tooltip == nullptr)
    {
        // Creation is posted, not done here. showPopupDisplay checks again, under the lock, that
        // the mouse is still over the selector and no modal is open.
        if (showsTooltipOnHover && areTooltipsEnabled())
            postTooltipCreation (*this, [] (InputSelector& selector)
                                 { selector.showPopupDisplay(); });
    }
    else
    {
        tooltip->startLife (tooltipLife);
    }
}

void InputSelector::showPopupDisplay()
{
    const juce::ScopedLock sl (tooltipLock);

    // Not while a menu (this selector's input menu) or a dialog is open: the
    // bubble would cover it.
    if (tooltip != nullptr || !isMouseOver (false) || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;

    tooltip = std::make_unique<Tooltip> (*this, Tooltip::below);
    const auto warning = getWarningText();
    tooltip->showText (warning.isNotEmpty() ? warning : tooltipText);
    tooltip->setVisible (true);
}

void InputSelector::hidePopupDisplay()
{
    const juce::ScopedLock sl (tooltipLock);
    tooltip.reset();
}

//==============================================================================
void InputSelector::parameterValueChanged (int, float)
{
    // Parameter callbacks may come from other threads, including the audio thread, so only an
    // atomic flag is set here; tick does the work.
    inputChanged.store (true);
    wakeTickerIfOnMessageThread();
}

bool InputSelector::tick()
{
    // exchange clears the flag, so several changes between ticks lead to one update. The return
    // value tells whether anything was done.
    if (!inputChanged.exchange (false))
        return false;

    updateTooltipText();
    return true;
}

void InputSelector::audioIOConfigurationChanged()
{
    // Deferred to the message thread. The SafePointer drops the update if the selector is deleted
    // before it runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<InputSelector> (this)]
                                     {
                                         if (auto* selector = safe.getComponent())
                                             selector->updateTooltipText(); });
}
