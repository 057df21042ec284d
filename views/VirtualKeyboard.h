#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The on-screen keyboard along the bottom of the main area.

    Thread contract: message thread only.
*/
class VirtualKeyboard : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void virtualKeyPressed (int note, int velocity) = 0;
        virtual void virtualKeyReleased (int note) = 0;
    };

    explicit VirtualKeyboard (Listener& l)
        : listener (l)
    {
        setName ("VirtualKeyboard");
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1a1a1a)); }

private:
    Listener& listener;

public:
    Listener& getListener() const noexcept { return listener; }
};
