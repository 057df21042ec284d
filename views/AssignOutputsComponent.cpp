/*
 * Lets the user route each of seven logical outputs to a stereo pair or to one side of a pair.
 * Each row's button opens a popup menu whose item ids encode the mode and the bus;
 * decodeMenuResult turns the chosen id back into an OutputAssignment, and setOutputAssignment
 * writes it as two processor parameters. refreshRows rebuilds every row from the processor's
 * current assignments, using channel bit masks to mark rows that share a channel. While a row's
 * conflict button is held, it also highlights the rows that overlap that row. The page listens to
 * the processor, so a change of audio configuration refreshes it.
 */
#include "AssignOutputsComponent.h"

#include "widgets/EditorHelpers.h"
#include "widgets/GUIAssets.h"
#include "widgets/ParameterEdits.h"

namespace
{
    // Also the number of buses offered. The masks use two bits per bus, 14 in all.
    constexpr int numOutputs = 7;
    // The page number passed to closeOverlayPage by the Close button.
    constexpr int closePage = 3;

    // Half-transparent black marks a row whose bus is not active.
    const juce::Colour availableText (0xff000000), unavailableText (0x80000000);

    juce::String pairName (int bus) { return "Output " + juce::String (bus + 1); }

    // Maps an assignment to the item ticked in its menu: mode 1 is stereo, 2 is left, 3 is right,
    // and anything else is None. For example, left on bus 3 maps to leftItems + 3.
    int currentMenuItem (OutputAssignment a)
    {
        switch (a.mode)
        {
            case 1:
                return AssignOutputsComponent::stereoItems + a.bus;
            case 2:
                return AssignOutputsComponent::leftItems + a.bus;
            case 3:
                return AssignOutputsComponent::rightItems + a.bus;
            default:
                return AssignOutputsComponent::noneItem;
        }
    }
} // namespace

AssignOutputsComponent::AssignOutputsComponent (VornakiteAudioProcessor& p)
    : processor (p)
{
    setName ("AssignOutputsComponent");

    const auto image = GUIAssets::get ("DravoVisionBG.png");
    background.setImage (image, juce::RectanglePlacement::fillDestination);
    // Drawn at half the image's pixel size; the page takes this size below.
    background.setSize (image.getWidth() / 2, image.getHeight() / 2);
    addAndMakeVisible (background);

    titleLabel.setText ("Assign Outputs", juce::dontSendNotification);
    titleLabel.setFont (juce::Font ("Arial", 20.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::left);
    titleLabel.setColour (juce::Label::textColourId, lookAndFeel.findColour (juce::Label::textColourId));
    addAndMakeVisible (titleLabel);

    explanationLabel.setText ("Assign each logical Dravolune output to a host or hardware output.\n\n"
                              "Unavailable outputs can still be selected and will be used when they become available.",
                              juce::dontSendNotification);
    explanationLabel.setFont (juce::Font ("Arial", 14.0f, juce::Font::plain));
    explanationLabel.setJustificationType (juce::Justification::topLeft);
    explanationLabel.setColour (juce::Label::textColourId, juce::Colour (0xff000000));
    addAndMakeVisible (explanationLabel);

    conflictLabel.setText ("Conflicting assignments", juce::dontSendNotification);
    conflictLabel.setFont (juce::Font ("Arial", 14.0f, juce::Font::plain));
    conflictLabel.setJustificationType (juce::Justification::centredLeft);
    conflictLabel.setColour (juce::Label::textColourId, juce::Colour (0xff000000));
    addChildComponent (conflictLabel);

    for (int i = 0; i < numOutputs; ++i)
    {
        auto row = std::make_unique<OutputRow>();
        row->output = i;

        row->nameLabel.setFont (juce::Font ("Arial", 16.0f, juce::Font::plain));
        row->nameLabel.setJustificationType (juce::Justification::left);
        row->nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xff000000));
        addAndMakeVisible (row->nameLabel);

        // Opens the menu on press rather than on release.
        row->outputButton.setTriggeredOnMouseDown (true);
        row->outputButton.onClick = [this, i]
        { showOutputMenu (i, rows[(size_t) i]->outputButton); };
        addAndMakeVisible (row->outputButton);

        row->conflictButton.onStateChange = [this, i]
        { conflictButtonStateChanged (i); };
        addAndMakeVisible (row->conflictButton);

        row->conflictHighlight.setInterceptsMouseClicks (false, false);
        row->conflictHighlight.setAlpha (0.5f);
        row->conflictHighlight.setPercentageDisplay (false);
        addChildComponent (row->conflictHighlight);

        // rows[i] is set only here, after its callbacks are wired; conflictButtonStateChanged
        // returns early while the slot is still empty.
        rows[(size_t) i] = std::move (row);
    }

    for (auto* button : {&autoAssignButton, &disableButton, &closeButton})
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    setLookAndFeel (&lookAndFeel);
    processor.addUIListener (this);
    refreshRows();

    // With no usable image, the page falls back to a fixed size.
    if (background.getWidth() > 0 && background.getHeight() > 0)
        setSize (background.getWidth(), background.getHeight());
    else
        setSize (950, OverlayHitTest::limit);
}

AssignOutputsComponent::~AssignOutputsComponent()
{
    // The look-and-feel is a member that is destroyed after this body runs, so it is detached here
    // first.
    processor.removeUIListener (this);
    setLookAndFeel (nullptr);
}

//==============================================================================
int AssignOutputsComponent::getChannelMask (OutputAssignment a) noexcept
{
    // Bus b owns bits 2b (left) and 2b+1 (right). Stereo on bus 2 gives 0x30, and its left side
    // alone gives 0x10. An out-of-range bus or mode 0 gives no bits.
    if (!juce::isPositiveAndBelow (a.bus, numOutputs))
        return 0;

    const int left = 1 << (2 * a.bus), right = 1 << (2 * a.bus + 1);

    switch (a.mode)
    {
        case 1:
            return left | right;
        case 2:
            return left;
        case 3:
            return right;
        default:
            return 0;
    }
}

std::optional<OutputAssignment> AssignOutputsComponent::decodeMenuResult (int result) noexcept
{
    // 0 means the menu was dismissed: no change is made.
    if (result == 0)
        return std::nullopt;

    // An id in any of the three ranges gives its bus and mode; for example, leftItems + 4 becomes
    // bus 4, mode 2.
    for (const auto& [base, mode] : {std::pair{stereoItems, 1}, std::pair{leftItems, 2}, std::pair{rightItems, 3}})
        if (juce::isPositiveAndBelow (result - base, numOutputs))
            return OutputAssignment{result - base, mode};

    // Any other id, None among them, unassigns the output.
    return OutputAssignment{0, 0};
}

//==============================================================================
juce::PopupMenu AssignOutputsComponent::createOutputMenu (int output)
{
    const auto a = processor.getOutputAssignment (output);
    const int current = currentMenuItem (a);

    juce::PopupMenu stereo, mono;

    for (int bus = 0; bus < numOutputs; ++bus)
    {
        // Inactive buses stay selectable and are only labelled, so an assignment can wait for its
        // bus to appear.
        const juce::String suffix = processor.isOutputBusActive (bus) ? "" : " (unavailable)";
        stereo.addItem (stereoItems + bus, pairName (bus) + " L/R" + suffix, true, current == stereoItems + bus);
        mono.addItem (leftItems + bus, pairName (bus) + " Left" + suffix, true, current == leftItems + bus);
        mono.addItem (rightItems + bus, pairName (bus) + " Right" + suffix, true, current == rightItems + bus);
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addItem (noneItem, "None", true, current == noneItem);
    menu.addSeparator();
    // A submenu is ticked when the current mode belongs to it.
    menu.addSubMenu ("Stereo Outputs", stereo, true, nullptr, a.mode == 1);
    menu.addSubMenu ("Mono Outputs", mono, true, nullptr, a.mode == 2 || a.mode == 3);
    return menu;
}

void AssignOutputsComponent::showOutputMenu (int output, juce::Component& target)
{
    showPopupMenuAsync (createOutputMenu (output), target,
                        [this, output, safeTarget = juce::Component::SafePointer<juce::Component> (&target)] (int result)
                        {
                            // The target is one of this page's buttons: while it lives, so does the page.
                            if (safeTarget == nullptr)
                                return;

                            // Only a choice made from the menu stores the assignments as defaults.
                            if (const auto chosen = decodeMenuResult (result))
                                setOutputAssignment (output, *chosen, true);
                        });
}

void AssignOutputsComponent::setOutputAssignment (int output, OutputAssignment a, bool storeAsDefaults)
{
    // Routing is a setting of the session, not an edit: it is written outside
    // the undo history, so that undoing an unrelated step never moves it.
    auto write = [this] (juce::RangedAudioParameter* parameter, int value)
    {
        if (parameter == nullptr)
            return;

        parameter->beginChangeGesture();
        writeParameter (*parameter, parameter->convertTo0to1 ((float) value), &processor.getParameterTree(), nullptr);
        parameter->endChangeGesture();
    };

    // The bus parameter is written one above the bus index: bus 0 is stored as 1.
    write (processor.getOutputBusParameter (output), a.bus + 1);
    write (processor.getOutputModeParameter (output), a.mode);

    if (storeAsDefaults)
        processor.storeOutputAssignmentsAsDefaults();

    refreshRows();
}

void AssignOutputsComponent::autoAssignOutputs()
{
    // Logical output i goes to stereo pair i. Defaults are stored once, after all seven are set.
    for (int i = 0; i < numOutputs; ++i)
        setOutputAssignment (i, {i, 1}, false);

    processor.storeOutputAssignmentsAsDefaults();
    refreshRows();
}

void AssignOutputsComponent::disableSeparateOutputs()
{
    // Output 0 keeps stereo pair 0. Outputs 1 to 6 get mode 0, which the menu shows as None, with
    // their bus left at their own index.
    setOutputAssignment (0, {0, 1}, false);

    for (int i = 1; i < numOutputs; ++i)
        setOutputAssignment (i, {i, 0}, false);

    processor.storeOutputAssignmentsAsDefaults();
    refreshRows();
}

//==============================================================================
void AssignOutputsComponent::refreshRows()
{
    // All masks are computed first, because each row's conflict test compares it against every
    // other row.
    std::array<int, numOutputs> masks{};

    for (int i = 0; i < numOutputs; ++i)
        masks[(size_t) i] = getChannelMask (processor.getOutputAssignment (i));

    const int highlightMask = highlightedOutput.has_value() ? masks[(size_t) *highlightedOutput] : 0;
    bool anyHighlighted = false;

    for (int i = 0; i < numOutputs; ++i)
    {
        auto& row = *rows[(size_t) i];
        const auto a = processor.getOutputAssignment (i);
        const int mask = masks[(size_t) i];
        // An unassigned row counts as available, so it is never dimmed.
        const bool available = a.mode == 0 || processor.isOutputBusActive (a.bus);

        bool conflicting = false;
        // A row with no channels never conflicts. For example, output 0 stereo on bus 0 (0b11) and
        // output 1 left on bus 0 (0b01) share bit 0, so both rows show a conflict button.
        for (int j = 0; j < numOutputs && mask != 0; ++j)
            conflicting = conflicting || (j != i && (mask & masks[(size_t) j]) != 0);

        // The held row highlights itself too, since its mask overlaps itself. In the example
        // above, holding output 1's button highlights both rows.
        const bool highlighted = (mask & highlightMask) != 0;
        anyHighlighted = anyHighlighted || highlighted;

        row.nameLabel.setText (VornakiteAudioProcessor::getLogicalOutputName (i), juce::dontSendNotification);
        row.outputButton.setButtonText (processor.getOutputAssignmentText (i));

        const auto textColour = available ? availableText : unavailableText;
        row.outputButton.setColour (juce::TextButton::textColourOffId, textColour);
        row.outputButton.setColour (juce::TextButton::textColourOnId, textColour);

        row.conflictButton.setVisible (conflicting);
        row.conflictHighlight.setVisible (highlighted);
    }

    conflictLabel.setVisible (anyHighlighted);
}

void AssignOutputsComponent::conflictButtonStateChanged (int output)
{
    if (rows[(size_t) output] == nullptr)
        return; // still being built

    // The highlight lasts only while the button is held down.
    if (rows[(size_t) output]->conflictButton.getState() == juce::Button::buttonDown)
    {
        highlightedOutput = output;
        refreshRows();
    }
    else if (highlightedOutput == output)
    {
        // On release, the highlight is cleared only if this row owns it, so a state change on
        // another row leaves a held highlight in place.
        highlightedOutput.reset();
        refreshRows();
    }
}

//==============================================================================
void AssignOutputsComponent::resized()
{
    // Fixed coordinates laid out against the background art.
    background.setBounds (0, 0, background.getWidth(), background.getHeight());
    titleLabel.setBounds (50, 90, 225, 30);
    explanationLabel.setBounds (50, 125, 225, 105);
    autoAssignButton.setBounds (50, 245, 165, 26);
    disableButton.setBounds (50, 275, 165, 26);
    conflictLabel.setBounds (530, 65, 230, 26);

    for (int i = 0; i < numOutputs; ++i)
    {
        auto& row = *rows[(size_t) i];
        // Rows are 30 px apart, starting at y = 95; the highlight lies exactly over the output
        // button.
        const int y = 95 + 30 * i;
        row.nameLabel.setBounds (390, y, 120, 26);
        row.outputButton.setBounds (530, y, 230, 26);
        row.conflictHighlight.setBounds (530, y, 230, 26);
        row.conflictButton.setBounds (768, y, 26, 26);
    }

    closeButton.setBounds (810, 320, 80, 30);
}

void AssignOutputsComponent::buttonClicked (juce::Button* button)
{
    if (button == &autoAssignButton)
        autoAssignOutputs();
    else if (button == &disableButton)
        disableSeparateOutputs();
    else if (button == &closeButton)
        processor.closeOverlayPage (closePage);
}

void AssignOutputsComponent::audioIOConfigurationChanged()
{
    // Deferred to the message loop. The SafePointer skips the refresh if the page was deleted
    // before the call runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AssignOutputsComponent> (this)]
                                     {
                                         if (auto* page = safe.getComponent())
                                             page->refreshRows(); });
}
