/*
 * Drives the delay's time readout from three parameters: the sync switch, the free time and the
 * synced note value. Parameter callbacks copy sync and the free time into atomics and set a dirty
 * flag. The ticker's tick() turns that flag into one repaint, and paint reads the atomics. Mouse
 * handlers write the parameters back through set(): a popup menu picks the synced note value, a
 * vertical drag sets the free time, and Ctrl-click resets either one. A drag's begin and end
 * gesture calls are paired through the dragging flag.
 */
#include "DelayDisplay.h"

#include "widgets/EditorHelpers.h"
#include "widgets/EmbeddedTypefaces.h"
#include "widgets/ParameterEdits.h"

#include "core/ParameterIDs.h"
#include "core/VornakiteAudioProcessor.h"

namespace
{
    // Ten labels in menu order: item id i + 1 shows noteTexts[i], and applyMenuResult maps that id
    // to the normalized value i / 9.
    const char* const noteTexts[] = {"1/32", "1/16", "1/8T", "1/8", "3/16", "1/4", "3/8", "2/4", "3/4", "4/4"};
}

DelayDisplay::DelayDisplay (VornakiteAudioProcessor&, juce::AudioProcessorValueTreeState& t)
    : tree (t)
    , sync (t.getParameter (ParameterIDs::delaySync))
    , time (t.getParameter (ParameterIDs::delayTime))
    , timeSynced (t.getParameter (ParameterIDs::delayTimeSynced))
    , font (EmbeddedTypefaces::makeDisplayFont (7.0f))
{
    // Only the parameters that exist are listened to, and the destructor removes exactly the same
    // set.
    for (auto* p : {sync, time, timeSynced})
        if (p != nullptr)
            p->addListener (this);

    // The atomics are seeded here so the first paint is right before any change notification
    // arrives.
    synced = sync != nullptr && sync->getValue() > 0.5f;
    delayTime = time != nullptr ? time->getValue() : 0.0f;
}

DelayDisplay::~DelayDisplay()
{
    for (auto* p : {sync, time, timeSynced})
        if (p != nullptr)
            p->removeListener (this);
}

void DelayDisplay::parameterValueChanged (int, float)
{
    // Index and value are ignored: both atomics are reread from the parameters, so a change to any
    // of the three refreshes the whole display.
    synced.store (sync != nullptr && sync->getValue() > 0.5f);
    delayTime.store (time != nullptr ? time->getValue() : 0.0f);
    dirty.store (true);
    wakeTickerIfOnMessageThread();
}

bool DelayDisplay::tick()
{
    // exchange clears the flag as it reads it, so several changes between ticks cost one repaint,
    // and true tells the ticker that work was done.
    if (!dirty.exchange (false))
        return false;

    repaint();
    return true;
}

juce::String DelayDisplay::getDisplayText() const
{
    if (synced.load())
        return timeSynced != nullptr ? timeSynced->getCurrentValueAsText() : juce::String();

    // delayTime holds the normalized parameter value, so 0.25 reads "250ms" and 1.0 reads
    // "1000ms".
    return juce::String (juce::roundToInt (delayTime.load() * 1000.0f)) + "ms";
}

void DelayDisplay::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xcc000000));
    g.setFont (font);

    // The synced note text is centred, while the millisecond text is right-aligned 7 px in from
    // the right edge.
    if (synced.load())
        g.drawFittedText (getDisplayText(), getLocalBounds(), juce::Justification::centred, 1, 1.0f);
    else
        g.drawFittedText (getDisplayText(), getLocalBounds().withTrimmedRight (7), juce::Justification::centredRight, 1, 1.0f);
}

void DelayDisplay::set (juce::RangedAudioParameter* parameter, float value)
{
    if (parameter != nullptr)
        writeParameter (*parameter, value, &tree, nullptr);
}

void DelayDisplay::applyMenuResult (int result)
{
    // A dismissed menu gives 0 and changes nothing; 6 ("1/4") sets 5 / 9.
    if (result > 0)
        set (timeSynced, static_cast<float> (result - 1) / 9.0f);
}

void DelayDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown())
    {
        // Ctrl-click resets whichever parameter is shown: the synced one to 4 / 9, the fifth of
        // the menu's ten steps, and the free time to 0.5.
        if (synced.load())
            set (timeSynced, 4.0f / 9.0f);
        else
            set (time, 0.5f);
        return;
    }

    if (synced.load())
    {
        juce::PopupMenu menu;
        menu.setLookAndFeel (&menuLookAndFeel);
        const auto current = getDisplayText();

        for (int i = 0; i < 10; ++i)
            menu.addItem (i + 1, noteTexts[i], true, current == noteTexts[i]);

        // The menu runs asynchronously, so the display may be gone when it closes; the SafePointer
        // then yields null and the choice is dropped.
        showPopupMenuAsync (menu, *this, [safe = juce::Component::SafePointer<DelayDisplay> (this)] (int result)
                            {
                                if (auto* display = safe.getComponent())
                                    display->applyMenuResult (result); });
        return;
    }

    if (time != nullptr)
        time->beginChangeGesture();

    // The gesture is opened before the drag, and mouseUp closes it only when this flag is set.
    dragging = true;
    lastDragY = e.position.y;
}

void DelayDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;

    // Moving upwards gives a positive step: with 100 px per full range, 10 px up adds 0.1, or
    // 0.001 with Shift held.
    float step = lastDragY - e.position.y;
    if (e.mods.isShiftDown())
        step *= 0.01f;

    set (time, juce::jlimit (0.0f, 1.0f, step / 100.0f + delayTime.load()));
    // Reread after writing, so the next step builds on the value the parameter actually took.
    delayTime.store (time != nullptr ? time->getValue() : 0.0f);
    lastDragY = e.position.y;
}

void DelayDisplay::mouseUp (const juce::MouseEvent&)
{
    // A drag opened a gesture in mouseDown, so it is closed here; a menu click or a Ctrl-click
    // opened none.
    if (dragging && time != nullptr)
        time->endChangeGesture();

    dragging = false;
}
