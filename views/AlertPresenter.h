#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Shows the framework alert windows that belong to no component (the MIDI
    learn conflict question, the failed save box). The default shows them
    asynchronously; a test installs its own presenter and answers.

    Thread contract: message thread only. The answer comes later on the
    message thread: 1 for the first button, 0 for the second or a dismissal.
*/
class AlertPresenter
{
public:
    struct Alert
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
        juce::String title, message;
        juce::StringArray buttons; // one or two; empty means the default button
    };

    using Answer = std::function<void (int result)>;

    virtual ~AlertPresenter() = default;
    virtual void present (const Alert& alert, Answer answer);

    /** The presenter of the framework's alert windows. */
    static AlertPresenter& getDefault();
};
