#pragma once

#include "DisplayLookAndFeel.h"
#include "widgets/PanelImage.h"

#include "core/VornakiteAudioProcessor.h"
#include "widgets/NonFocusableTextButton.h"

#include <array>
#include <memory>
#include <optional>

/** The screen page on which the musician routes each of the seven logical
    outputs (main, tracks 1 to 4, delay, reverb) to a stereo pair or a single
    channel of the host's output buses. Rows that share a host channel show
    "!"; holding it marks every row on that channel. Each choice is written at
    once to "output_bus_N" and "output_mode_N" with a change gesture but
    outside the undo history, and kept as the routing of new instances.

    Thread contract: message thread only. audioIOConfigurationChanged may come
    on the thread that changed the bus layout: it posts the refresh through a
    safe reference.
*/
class AssignOutputsComponent : public juce::Component,
                               private juce::Button::Listener,
                               private VornakiteAudioProcessor::UIListener
{
public:
    /** One logical output's line: name, assignment button, "!" and the
        stripes laid over the button while its conflict is shown. */
    struct OutputRow
    {
        int output = 0;
        juce::Label nameLabel;
        NonFocusableTextButton outputButton;
        NonFocusableTextButton conflictButton{"!"};
        double constantProgress = -1.0;
        juce::ProgressBar conflictHighlight{constantProgress};
    };

    explicit AssignOutputsComponent (VornakiteAudioProcessor& processor);
    ~AssignOutputsComponent() override;

    /** The channel bits an assignment covers: 2 * bus (left) and 2 * bus + 1 (right). */
    static int getChannelMask (OutputAssignment assignment) noexcept;
    /** The assignment a menu item stands for; none for a dismissed menu (0). */
    static std::optional<OutputAssignment> decodeMenuResult (int result) noexcept;
    static constexpr int noneItem = 4000, stereoItems = 1000, leftItems = 2000, rightItems = 3000;

    juce::PopupMenu createOutputMenu (int output);
    void showOutputMenu (int output, juce::Component& target);
    void setOutputAssignment (int output, OutputAssignment assignment, bool storeAsDefaults);
    void autoAssignOutputs();
    void disableSeparateOutputs();
    void refreshRows();

    bool hitTest (int x, int y) override { return OverlayHitTest::contains (x, y); }
    void resized() override;

    OutputRow& getRow (int output) { return *rows[(size_t) output]; }
    juce::Label& getConflictLabel() noexcept { return conflictLabel; }
    juce::Button& getAutoAssignButton() noexcept { return autoAssignButton; }
    juce::Button& getDisableButton() noexcept { return disableButton; }
    juce::Button& getCloseButton() noexcept { return closeButton; }
    DisplayLookAndFeel& getDisplayLookAndFeel() noexcept { return lookAndFeel; }

private:
    void buttonClicked (juce::Button* button) override;
    void audioIOConfigurationChanged() override;
    void conflictButtonStateChanged (int output);

    VornakiteAudioProcessor& processor;
    DisplayLookAndFeel lookAndFeel;
    PanelImage background;
    juce::Label titleLabel, explanationLabel, conflictLabel;
    std::array<std::unique_ptr<OutputRow>, 7> rows;
    std::optional<int> highlightedOutput;
    NonFocusableTextButton autoAssignButton{"Auto-assign outputs"}, disableButton{"Disable separate outs"},
        closeButton{"Close"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AssignOutputsComponent)
};
