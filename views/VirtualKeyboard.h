#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <vector>

/** The on-screen piano along the bottom of the main area: three octaves and
    one note, 48 to 84. Every mouse source plays its own note while it slides
    over the keys; a key that several sources hold sounds once and ends when
    the last of them lets go. Hiding the keyboard and destroying it release
    every held key, so the next press of a note always sounds.

    Thread contract: message thread only; listeners are called synchronously
    from the mouse callbacks and may remove themselves while called.
*/
class VirtualKeyboard : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void virtualKeyPressed (int note, float velocity) = 0;
        virtual void virtualKeyReleased (int note) = 0;
    };

    struct Key
    {
        int note;
        juce::Rectangle<float> bounds;
    };

    VirtualKeyboard();
    /** Adds `listener` as the first listener. */
    explicit VirtualKeyboard (Listener& listener);
    ~VirtualKeyboard() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Releases every held note (one release per note) and forgets the sources. */
    void releaseAllKeys();

    /** The note of the key under `point`, black keys first; -1 off the keys. */
    int getNoteAt (juce::Point<float> point) const;
    const std::vector<Key>& getWhiteKeys() const noexcept { return whiteKeys; }
    const std::vector<Key>& getBlackKeys() const noexcept { return blackKeys; }
    int getPressCount (int note) const { return juce::isPositiveAndBelow (note, 128) ? pressCount[(size_t) note] : 0; }

    // One mouse source's steps, by its index among the framework's sources.
    void pressSource (int sourceIndex, juce::Point<float> point);
    void moveSource (int sourceIndex, juce::Point<float> point);
    void releaseSource (int sourceIndex);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    static constexpr int lowestNote = 48;
    static constexpr int octaves = 3;

private:
    void layOutKeys();
    void pressNote (int note);
    void releaseNote (int note);

    std::vector<Key> whiteKeys, blackKeys;
    std::array<int, 128> pressCount{};
    std::map<int, int> heldNotes;
    juce::ListenerList<Listener> listeners;
    juce::Image keyShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualKeyboard)
};
