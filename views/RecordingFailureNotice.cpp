#include "RecordingFailureNotice.h"

#include "PackPageLayout.h"

RecordingFailureNotice::RecordingFailureNotice()
{
    setName ("RecordingFailureNotice");
    setLookAndFeel (&look);
    setInterceptsMouseClicks (true, true);

    textView.setInterceptsMouseClicks (false, false);
    viewport.setViewedComponent (&textView, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollbarWidth);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    dismissButton.addListener (this);
    addAndMakeVisible (dismissButton);

    setVisible (false);
}

RecordingFailureNotice::~RecordingFailureNotice()
{
    dismissButton.removeListener (this);
    setLookAndFeel (nullptr);
}

void RecordingFailureNotice::show (const juce::String& newTitle, const juce::String& newText)
{
    title = newTitle;
    text = isVisible() && text.isNotEmpty() ? text + "\n\n" + newText : newText;
    fitToText();
    setVisible (true);
    toFront (false);
    repaint();
}

void RecordingFailureNotice::dismiss()
{
    setVisible (false);
    title.clear();
    text.clear();
    textView.layout = {};
}

void RecordingFailureNotice::setArea (juce::Rectangle<int> newArea)
{
    area = newArea;
    fitToText();
}

juce::TextLayout RecordingFailureNotice::layOut (float size, int width) const
{
    juce::AttributedString string;
    string.setJustification (juce::Justification::topLeft);
    string.setWordWrap (juce::AttributedString::byWord);
    string.append (text, packPageFont (size), juce::Colours::black);

    juce::TextLayout layout;
    layout.createLayout (string, (float) juce::jmax (1, width));
    return layout;
}

void RecordingFailureNotice::fitToText()
{
    if (area.isEmpty())
        return;

    const int fixed = margin + titleHeight + gap + margin;
    const int room = juce::jmax (0, area.getHeight() - fixed);
    const int width = area.getWidth() - 2 * margin;

    // The largest size at which the whole text fits; else the smallest, scrolled.
    juce::TextLayout layout;
    int height = 0;

    for (const auto size : textSizes)
    {
        textSize = size;
        layout = layOut (size, width);
        height = (int) std::ceil (layout.getHeight());

        if (height <= room)
            break;
    }

    if (height > room)
    {
        layout = layOut (textSize, width - scrollbarWidth - 4);
        height = (int) std::ceil (layout.getHeight());
    }

    textView.layout = std::move (layout);
    textView.setSize (width - (height > room ? scrollbarWidth + 4 : 0), height);
    setBounds (area.withHeight (fixed + juce::jmin (height, room)));
    resized();
}

void RecordingFailureNotice::paint (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat();
    g.setColour (juce::Colour (packAccentGreen));
    g.fillRoundedRectangle (card, 4.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (card.reduced (0.5f), 4.0f, 1.0f);

    g.setFont (packPageFont (titleSize, true));
    g.drawText (title, margin, margin, getWidth() - 2 * margin - buttonWidth - gap, titleHeight,
                juce::Justification::centredLeft, true);
}

void RecordingFailureNotice::resized()
{
    dismissButton.setBounds (getWidth() - margin - buttonWidth, margin, buttonWidth, titleHeight);
    viewport.setBounds (margin, margin + titleHeight + gap, getWidth() - 2 * margin,
                        juce::jmax (0, getHeight() - (2 * margin + titleHeight + gap)));
}

void RecordingFailureNotice::buttonClicked (juce::Button* button)
{
    if (button == &dismissButton)
        dismiss();
}
