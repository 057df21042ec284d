/*
 * Keeps one bubble per reporting widget and animates it on a timer. showValue adds or refreshes an
 * entry and starts the timer, and hideValue only marks it. Each tick holds, fades and eases the
 * entries, drops the finished ones and restacks the rest. The timer stops and the overlay hides
 * once no entry remains. paint draws each entry at its current row and opacity.
 */
#include "ValueHudOverlay.h"

#include "widgets/Tooltip.h"

#include <cmath>

namespace
{
    // The share of the remaining distance to its row that a bubble covers on each tick.
    constexpr float easing = 0.13888888f;
    constexpr int rowGap = 20, topMargin = 16, bubblePadding = 16, textInsetX = 9, textInsetY = 2;

    bool isGone (const ValueHudOverlay::Entry& e)
    {
        // A bubble ends when its widget has been destroyed or its text is empty.
        return e.source.getComponent() == nullptr || e.text.isEmpty();
    }
} // namespace

ValueHudOverlay::ValueHudOverlay()
{
    setName ("ValueHudOverlay");
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

int ValueHudOverlay::getRowTextHeight()
{
    return (int) std::ceil (getValueHudFont().getHeight());
}

void ValueHudOverlay::layOutRows()
{
    const int step = getRowTextHeight() + rowGap;

    // Row i sits at 16 + i × (text height + 20), so a removal moves every later bubble up one row.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].targetY = (float) ((int) i * step + topMargin);
}

void ValueHudOverlay::showValue (juce::Component& source, const juce::String& text)
{
    const auto now = clock();
    auto found = std::find_if (entries.begin(), entries.end(), [&source] (const Entry& e)
                               { return e.source.getComponent() == &source; });

    if (found != entries.end())
    {
        found->text = text;
        found->shownTime = now;
        // Refreshing cancels any fade under way and brings the bubble back to full opacity.
        found->fadeStartTime = 0;
        found->alpha = 1.0f;
        found->hideRequested = false;
    }
    else
    {
        Entry e;
        e.source = &source;
        e.text = text;
        e.shownTime = now;
        // A new bubble starts at its own row, so it appears in place instead of sliding in.
        e.currentY = e.targetY = (float) ((int) entries.size() * (getRowTextHeight() + rowGap) + topMargin);
        entries.push_back (std::move (e));
    }

    layOutRows();
    repaint();
    setVisible (!entries.empty());
    startTimer (tickMilliseconds);
}

void ValueHudOverlay::hideValue (juce::Component& source)
{
    for (auto& e : entries)
    {
        if (e.source.getComponent() == &source)
        {
            // Only a mark: the timer applies the hold and the fade, so a later showValue can still
            // cancel both.
            e.hideRequested = true;
            startTimer (tickMilliseconds);
            return;
        }
    }
}

void ValueHudOverlay::timerCallback()
{
    const auto now = clock();
    bool changed = false, layoutChanged = false;

    for (auto& e : entries)
    {
        if (isGone (e))
        {
            e.alpha = 0.0f;
            layoutChanged = true;
            continue;
        }

        if (e.hideRequested)
        {
            if (e.fadeStartTime != 0)
            {
                // Example: 125 ms into a 250 ms fade gives alpha 0.5; at 250 ms it reaches 0 and
                // the entry is removed this tick.
                e.alpha = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (now - e.fadeStartTime) / fadeMilliseconds);
                changed = true;
            }
            else if (now - e.shownTime >= holdMilliseconds)
            {
                // The hold counts from the last showValue, so a bubble is hidden no sooner than
                // 450 ms after its last update.
                e.fadeStartTime = now;
                e.alpha = 1.0f;
                changed = true;
            }
        }

        if (std::abs (e.currentY - e.targetY) > 0.1f)
        {
            // Easing, snapped to the target once within 0.1 px so the timer stops reporting
            // changes.
            e.currentY += (e.targetY - e.currentY) * easing;
            changed = true;
        }
        else if (e.currentY != e.targetY)
        {
            e.currentY = e.targetY;
            changed = true;
        }
    }

    const auto before = entries.size();
    entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e)
                                   { return e.alpha <= 0.0f || isGone (e); }),
                   entries.end());

    if (entries.size() != before)
    {
        layOutRows();
        changed = true;
    }
    else if (layoutChanged)
    {
        layOutRows();
    }

    if (entries.empty())
    {
        setVisible (false);
        stopTimer();
    }

    if (changed)
        repaint();
}

juce::Rectangle<int> ValueHudOverlay::getBubbleBounds (const Entry& e) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (getValueHudFont(), e.text, 0.0f, 0.0f);
    const int textWidth = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
    // Text width plus 36 px, capped at 360, centred horizontally.
    const int width = juce::jmin (maximumBubbleWidth, textWidth + 36);

    return {(getWidth() - width) / 2, (int) e.currentY, width, getRowTextHeight() + bubblePadding};
}

void ValueHudOverlay::paint (juce::Graphics& g)
{
    const auto font = getValueHudFont();

    for (const auto& e : entries)
    {
        if (e.text.isEmpty() || e.alpha <= 0.0f)
            continue;

        const auto bubble = getBubbleBounds (e);
        // The opacity covers the whole bubble, outline and text alike.
        g.beginTransparencyLayer (e.alpha);
        drawHudBubble (g, bubble.toFloat(), getLookAndFeel());

        const auto textArea = juce::Rectangle<int> (bubble.getX() + textInsetX, bubble.getY() + textInsetY,
                                                    juce::jmax (0, bubble.getWidth() - 2 * textInsetX),
                                                    juce::jmax (0, bubble.getHeight() - 2 * textInsetY));
        g.setFont (font);
        g.setColour (getLookAndFeel().findColour (juce::TooltipWindow::textColourId));
        g.drawFittedText (e.text, textArea, juce::Justification::centred, 1);
        g.endTransparencyLayer();
    }
}
