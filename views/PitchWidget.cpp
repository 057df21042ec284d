/*
 * Edits one track's clip pitch in hundredths of a semitone with vertical drags, previewing each
 * step on the track and committing once. mouseDown captures the track's pitch and offset and picks
 * the half, mouseDrag maps pixels to a value through an accumulator with a detent at zero, and
 * mouseUp commits to the processor and re-reads the pitch. paint and getPitchText show semitones
 * plus dragDelta, so a drag in progress shows without re-reading the track.
 */
#include "PitchWidget.h"

#include "core/VornakiteAudioProcessor.h"
#include "widgets/EditorHelpers.h"

#include <cmath>

namespace
{
    /** Hundredths of a semitone, rounded to the nearest. */
    long toHundredths (float semitones) { return std::lround ((double) semitones * 100.0); }

    // Rounds to hundredths first, so the previewed ratio matches the value shown: 7.004 semitones
    // plays as 2^(7/12).
    float ratioFor (float semitones) { return std::pow (2.0f, (float) toHundredths (semitones) / 100.0f / 12.0f); }
} // namespace

PitchWidget::PitchWidget (VornakiteAudioProcessor& p, TapeTrack& t)
    : processor (p)
    , track (&t)
{
    setName ("PitchWidget");
    track->addListener (this);
    readPitch();
}

PitchWidget::~PitchWidget() { track->removeListener (this); }

void PitchWidget::readPitch()
{
    const float pitch = track->getPitch();
    // Inverse of ratioFor, rounded to hundredths: pitch 2.0 gives ln 2 × 1731.23 ≈ 1200, so 12.00;
    // a pitch of zero or below has no logarithm and reads as 0.
    semitones = pitch > 0.0f ? (float) std::lround (std::log ((double) pitch) * 1731.23) / 100.0f : 0.0f;
}

PitchWidget::Readout PitchWidget::getReadout (float value)
{
    // -1.5 gives n = -150, so "-", "01", "50"; anything under half a cent rounds to 0 and gets no
    // sign.
    const long n = toHundredths (value);
    const long magnitude = std::labs (n);
    return {n > 0 ? "+" : (n < 0 ? "-" : ""), juce::String::formatted ("%02i", (int) (magnitude / 100)),
            juce::String::formatted ("%02i", (int) (magnitude % 100))};
}

juce::String PitchWidget::getPitchText() const
{
    const long n = toHundredths (semitones + dragDelta);
    const long magnitude = std::labs (n);
    const char* sign = n > 0 ? "+" : (n < 0 ? "-" : " ");
    return "Track " + juce::String (track->getTrackNumber()) + " Pitch: " + sign + juce::String::formatted ("%i.%02i", (int) (magnitude / 100), (int) (magnitude % 100));
}

void PitchWidget::clipDataChanged (TapeTrack&)
{
    // mouseDrag measures from semitones; re-reading it mid-drag would stack the preview on itself,
    // so mouseUp re-reads instead.
    if (dragMode != DragMode::none)
        return;

    readPitch();
    // The SafePointer skips the repaint if the widget is deleted before the posted call runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PitchWidget> (this)]
                                     {
                                         if (auto* widget = safe.getComponent())
                                             widget->repaint(); });
}

void PitchWidget::applyRatio (float ratio)
{
    const float start = track->getStart();
    track->setPitch (ratio);
    // The offset's distance from the clip start scales by mouse-down pitch over new pitch, from
    // values captured at mouse-down so drag steps don't compound: start 1, offset 3, pitch 1,
    // ratio 2 gives offset 2.
    track->setOffset ((offsetAtMouseDown - start) * pitchAtMouseDown / ratio + start);
}

void PitchWidget::commit()
{
    dragDelta = 0.0f;
    processor.repitchTrack (track->getTrackNumber(), track->getPitch(), track->getOffset());
}

void PitchWidget::mouseDown (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;

    // Captured before anything changes, so applyRatio scales from the state the gesture began
    // with.
    pitchAtMouseDown = track->getPitch();
    offsetAtMouseDown = track->getOffset();
    const bool rightHalf = e.position.x >= (float) getWidth() / 2.0f;

    if (getCurrentModifierKeys().isCtrlDown() || e.getNumberOfClicks() >= 2)
    {
        // The cents half keeps the whole semitones; the semitone half goes back to the sample's pitch.
        applyRatio (rightHalf ? std::pow (2.0f, std::trunc (semitones) / 12.0f) : 1.0f);
        commit();
        readPitch();
        showValueHud (*this, getPitchText());
        hideValueHud (*this);
        dragMode = DragMode::none;
    }
    else
    {
        dragMode = rightHalf ? DragMode::cents : DragMode::semitones;
        showValueHud (*this, getPitchText());
    }

    lastY = e.position.y;
    dragDelta = 0.0f;
    dragAccumulator = 0.0f;
    repaint();
}

void PitchWidget::mouseDrag (const juce::MouseEvent& e)
{
    if (!isEnabled() || dragMode == DragMode::none)
        return;

    const auto mods = getCurrentModifierKeys();
    const float dy = lastY - e.position.y;
    const float speed = mods.isShiftDown() ? 0.2f : 1.0f;
    // 0.25 semitones per pixel on the semitone half, 0.05 on the cents half; Shift scales these by
    // 0.2 and 0.04.
    dragAccumulator += dragMode == DragMode::semitones ? dy * 0.25f * speed : dy * 0.05f * speed * speed;

    const float detent = mods.isCtrlDown() ? 0.0f : 0.5f;
    const float g = semitones;
    // bias places the current pitch on a raw scale where the band 0..detent reads 0; at pitch 0 it
    // sits mid-band, so leaving 0 takes a quarter semitone of drag either way.
    const float bias = g > 0.0f ? detent : (g == 0.0f ? detent / 2.0f : 0.0f);
    float v = juce::jlimit (-24.0f, detent + 24.0f, g + dragAccumulator + bias);
    // Writing the clamped value back stops the accumulator running past ±24, so a reversed drag
    // responds at once.
    dragAccumulator = v - g - bias;

    // Raw 0..0.5 reads as 0 and higher values lose the detent: raw 0.8 becomes 0.3.
    if (!mods.isCtrlDown() && v >= 0.0f)
        v = v <= detent ? 0.0f : v - detent;

    v = juce::jlimit (-24.0f, 24.0f, v);

    if (dragMode == DragMode::semitones)
        v = (float) std::lround (v);

    dragDelta = v - g;
    applyRatio (ratioFor (v));
    updateValueHud (*this, getPitchText());
    lastY = e.position.y;
    repaint();
}

void PitchWidget::mouseUp (const juce::MouseEvent&)
{
    if (dragMode == DragMode::none)
        return;

    dragMode = DragMode::none;
    commit();
    readPitch();
    hideValueHud (*this);
    repaint();
}

void PitchWidget::paint (juce::Graphics& g)
{
    const auto ink = juce::Colours::black.withAlpha (0.5f);
    const bool enabled = isEnabled();
    const auto value = semitones + dragDelta;
    const auto readout = getReadout (value);

    g.setColour (ink.withMultipliedAlpha (enabled ? 1.0f : 0.25f));
    g.drawRect (getLocalBounds(), 1);

    const int cx = getWidth() / 2;
    const int boxY = (int) (0.4f * (float) getHeight()) - 9;
    // The boxes sit 2 px either side of the centre; the "." drawn over their union lands in that
    // gap, and the active mode's box is shaded darker.
    const juce::Rectangle<int> semitoneBox (cx - 27, boxY, 25, 18), centsBox (cx + 2, boxY, 25, 18);

    g.setColour (ink.withMultipliedAlpha (dragMode == DragMode::semitones ? 0.2f : 0.1f));
    g.fillRect (semitoneBox);
    g.setColour (ink.withMultipliedAlpha (dragMode == DragMode::cents ? 0.2f : 0.1f));
    g.fillRect (centsBox);

    g.setColour (ink.withMultipliedAlpha (enabled ? 0.6f : 0.25f));
    g.setFont (juce::Font ("Arial", 14.0f, juce::Font::plain));
    g.drawText (readout.sign, juce::Rectangle<int> (0, boxY, cx - 27, 18), juce::Justification::centred, false);
    g.drawText (readout.semitones, semitoneBox, juce::Justification::centred, false);
    g.drawText (readout.cents, centsBox, juce::Justification::centred, false);
    g.drawText (".", semitoneBox.getUnion (centsBox), juce::Justification::centred, false);

    g.setColour (ink.withMultipliedAlpha (enabled ? 0.5f : 0.25f));
    g.setFont (juce::Font ("Arial", 9.0f, juce::Font::bold));
    g.drawText ("SEMI", juce::Rectangle<int> (cx - 27, getHeight() / 2, 25, getHeight() / 2), juce::Justification::centred, false);
    g.drawText ("CENT", juce::Rectangle<int> (cx + 2, getHeight() / 2, 25, getHeight() / 2), juce::Justification::centred, false);
}
