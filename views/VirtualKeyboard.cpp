/*
 * An on-screen piano that lays its keys out in rectangles on each resize and turns presses from
 * any number of mouse or touch sources into note events for its listeners. Each source holds at
 * most one note in heldNotes. pressCount counts how many sources hold each note, so listeners hear
 * a press only on the first hold and a release only when the last one lets go. Hiding or
 * destroying the keyboard releases every held note.
 */
#include "VirtualKeyboard.h"

#include "widgets/GUIAssets.h"

namespace
{
    bool isWhite (int pitchClass)
    {
        // Pitch classes of the white keys, counted from C as 0.
        return pitchClass == 0 || pitchClass == 2 || pitchClass == 4 || pitchClass == 5 || pitchClass == 7 || pitchClass == 9 || pitchClass == 11;
    }

    // The white-key line a black key sits on, counted from the octave's C.
    int blackKeySlot (int pitchClass)
    {
        switch (pitchClass)
        {
            case 1:
                return 1;
            case 3:
                return 2;
            case 6:
                return 4;
            case 8:
                return 5;
            default:
                return 6;
        }
    }

    bool containsHalfOpen (const juce::Rectangle<float>& r, juce::Point<float> p)
    {
        // The right and bottom edges are excluded, so a point on a shared edge belongs to one key
        // only.
        return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
    }
} // namespace

VirtualKeyboard::VirtualKeyboard()
    : keyShadow (GUIAssets::get ("KeyShadow.png"))
{
    setName ("VirtualKeyboard");
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (true, true);
    layOutKeys();
}

VirtualKeyboard::VirtualKeyboard (Listener& listener)
    : VirtualKeyboard()
{
    addListener (&listener);
}

VirtualKeyboard::~VirtualKeyboard()
{
    releaseAllKeys();
}

void VirtualKeyboard::addListener (Listener* listener)
{
    listeners.add (listener); // the list refuses duplicates
}

void VirtualKeyboard::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void VirtualKeyboard::layOutKeys()
{
    whiteKeys.clear();
    blackKeys.clear();

    const auto area = getLocalBounds().toFloat();

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // The width is split into octaves × 7 + 1 white keys, one per white note from lowestNote
    // through the note an octave count above it. Black keys are 62% of a white key's width and 60%
    // of its height.
    const float w = area.getWidth() / (float) (octaves * 7 + 1);
    const float b = 0.62f * w;
    int whiteIndex = 0;

    for (int n = lowestNote; n <= lowestNote + octaves * 12 && n < 128; ++n)
    {
        const int p = n % 12;

        if (isWhite (p))
        {
            whiteKeys.push_back ({n, {area.getX() + (float) whiteIndex * w, area.getY(), w, area.getHeight()}});
            ++whiteIndex;
        }
        else
        {
            // White-key lines are counted from the C of lowestNote's octave, and the black key is
            // centred on its line by moving it half its width left.
            const int line = (n / 12 - lowestNote / 12) * 7 + blackKeySlot (p);
            blackKeys.push_back ({n, {area.getX() + (float) line * w - b / 2.0f, area.getY(), b, 0.6f * area.getHeight()}});
        }
    }
}

int VirtualKeyboard::getNoteAt (juce::Point<float> point) const
{
    // Black keys are tested first because they lie over the upper part of the white keys.
    for (const auto* keys : {&blackKeys, &whiteKeys})
        for (const auto& key : *keys)
            if (containsHalfOpen (key.bounds, point))
                return key.note;

    return -1;
}

void VirtualKeyboard::pressNote (int note)
{
    if (!juce::isPositiveAndBelow (note, 128))
        return;

    // Only the first holder of a note notifies listeners; further holders only raise the count.
    if (pressCount[(size_t) note] == 0)
        listeners.call ([note] (Listener& l)
                        { l.virtualKeyPressed (note, 1.0f); });

    ++pressCount[(size_t) note];
    repaint();
}

void VirtualKeyboard::releaseNote (int note)
{
    if (!juce::isPositiveAndBelow (note, 128))
        return;

    // Listeners hear a release only when the count reaches zero; a release with nothing held
    // changes nothing.
    if (pressCount[(size_t) note] > 0 && --pressCount[(size_t) note] == 0)
        listeners.call ([note] (Listener& l)
                        { l.virtualKeyReleased (note); });

    repaint();
}

void VirtualKeyboard::pressSource (int sourceIndex, juce::Point<float> point)
{
    // A source holds one note at a time, so any earlier note of this source is let go first.
    releaseSource (sourceIndex);

    const int note = getNoteAt (point);

    if (juce::isPositiveAndBelow (note, 128))
    {
        heldNotes[sourceIndex] = note;
        pressNote (note);
    }
}

void VirtualKeyboard::moveSource (int sourceIndex, juce::Point<float> point)
{
    const auto held = heldNotes.find (sourceIndex);

    if (held == heldNotes.end())
        return;

    const int note = getNoteAt (point);

    if (note < 0 || note == held->second)
        return; // off the keys the note keeps sounding

    const int old = held->second;
    held->second = note;
    // The new note is pressed before the old one is released. A note that only this source held is
    // reported released; a note other sources still hold keeps sounding.
    pressNote (note);
    releaseNote (old);
}

void VirtualKeyboard::releaseSource (int sourceIndex)
{
    const auto held = heldNotes.find (sourceIndex);

    if (held == heldNotes.end())
        return;

    const int note = held->second;
    heldNotes.erase (held);
    releaseNote (note);
}

void VirtualKeyboard::releaseAllKeys()
{
    // Every held note is reported released once, whatever its count.
    heldNotes.clear();

    for (int note = 0; note < 128; ++note)
    {
        if (pressCount[(size_t) note] > 0)
        {
            pressCount[(size_t) note] = 0;
            listeners.call ([note] (Listener& l)
                            { l.virtualKeyReleased (note); });
        }
    }

    repaint();
}

void VirtualKeyboard::resized()
{
    layOutKeys();
}

void VirtualKeyboard::visibilityChanged()
{
    // A hidden keyboard gets no mouse-up; forget its keys, or their next press would be silent.
    if (!isVisible())
        releaseAllKeys();
}

// The source index tells fingers apart. Leaving the component counts as a move, and a point off
// the keys leaves the note held until mouseUp.
void VirtualKeyboard::mouseDown (const juce::MouseEvent& e) { pressSource (e.source.getIndex(), e.position); }
void VirtualKeyboard::mouseDrag (const juce::MouseEvent& e) { moveSource (e.source.getIndex(), e.position); }
void VirtualKeyboard::mouseExit (const juce::MouseEvent& e) { moveSource (e.source.getIndex(), e.position); }
void VirtualKeyboard::mouseUp (const juce::MouseEvent& e) { releaseSource (e.source.getIndex()); }

void VirtualKeyboard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00000000));

    // White keys are painted first so the black keys cover them.
    for (const auto& key : whiteKeys)
    {
        g.setColour (juce::Colour (pressCount[(size_t) key.note] > 0 ? 0xff969696 : 0xffb0b0b0));
        g.fillRect (key.bounds);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawRect (key.bounds, 1.0f);
    }

    for (const auto& key : blackKeys)
    {
        const bool held = pressCount[(size_t) key.note] > 0;
        g.setColour (juce::Colour (held ? 0xff464646 : 0xff131313));
        g.fillRect (key.bounds);
        g.setColour (juce::Colours::white.withAlpha (held ? 0.25f : 0.12f));
        g.drawRect (key.bounds, 1.0f);
    }

    if (keyShadow.isValid())
    {
        g.setOpacity (0.67f);
        // The shadow image spans the full width at half its own height, along the top edge.
        g.drawImage (keyShadow, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) keyShadow.getHeight() / 2.0f));
    }
}
