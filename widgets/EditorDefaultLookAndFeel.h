#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The framework's default look-and-feel while an editor is open: the stock
    colours, but "Arial", "Helvetica" and the default sans-serif face resolve
    to the embedded Liberation Sans (bold to its bold cut) and the display
    face's name to the embedded DSEG14 Classic. The framework resolves every
    font through the default look-and-feel, so this is what makes every text
    of the editor look the same on every machine.

    Editors hold a `Scope`; the first scope installs the look-and-feel, the
    last one removes it, and each change clears the typeface cache so that no
    font keeps a face resolved under the other default.

    Thread contract: scopes are made and dropped with the message manager
    locked: on the message thread, or on a host thread that holds its lock
    while it builds an editor.
*/
class EditorDefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EditorDefaultLookAndFeel();
    ~EditorDefaultLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    juce::Typeface::Ptr sans, sansBold, display;

public:
    /** Keeps the look-and-feel installed while it lives. */
    class Scope
    {
    public:
        Scope();

    private:
        std::shared_ptr<EditorDefaultLookAndFeel> instance;
    };
};
