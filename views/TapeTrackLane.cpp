#include "TapeTrackLane.h"

#include "TapeEditor.h"

#include "core/VornakiteAudioProcessor.h"

#include <cmath>

TapeTrackLane::TapeTrackLane (int number, VornakiteAudioProcessor& p, juce::AudioFormatManager& formats,
                              juce::AudioThumbnailCache& cache, TimelineGestureOwner& owner)
    : HMComponent ("TapeTrackLane" + juce::String (number))
    , trackNumber (number)
    , processor (p)
    , track (&p.getTrack (number))
    , formatManager (formats)
    , thumbnailCache (cache)
    , gestureOwner (owner)
{
    track->addListener (this);
}

TapeTrackLane::~TapeTrackLane() { track->removeListener (this); }

bool TapeTrackLane::areLoopHandlesAvailable() const
{
    const float pitch = track->getPitch();
    const float start = track->getStart();
    const float end = track->getEnd();
    const float loopStart = track->getSourceLoopStart();
    const float loopEnd = track->getSourceLoopEnd();

    if (!(pitch > 0.0f) || track->getSampleLengthInSeconds() < 0.01f || loopEnd - loopStart < 0.009999f || !(start < end))
        return false;

    const double loopLen = (double) (loopEnd - loopStart) / pitch;

    if (!(loopLen > 0.000001))
        return false;

    if (end - start <= 0.050001f)
        return true;

    // The first cycle boundary at or after the start, one cycle later when it
    // sits on the start itself.
    const double phase = std::fmod (std::fmod ((double) track->getOffset(), loopLen) + loopLen, loopLen);
    double boundary = phase + loopLen * std::ceil (((double) start - 0.000001 - phase) / loopLen);

    if (boundary <= (double) start + 0.001)
        boundary += loopLen;

    return boundary >= (double) end - 0.001;
}

void TapeTrackLane::paint (juce::Graphics& g)
{
    auto* editor = findParentComponentOfClass<TapeEditor>();

    // Display look: a hairline between lanes.
    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.fillRect (15, getHeight() - 1, juce::jmax (0, getWidth() - 15), 1);

    if (editor == nullptr || track->getLocation().scheme == SampleLocation::none)
        return;

    const float px = editor->getPxPerSec();
    const float x0 = track->getStart() * px + 15.0f;
    const float x1 = track->getEnd() * px + 15.0f;

    if (x1 <= x0)
        return;

    const auto body = juce::Rectangle<float> (x0, 4.0f, x1 - x0, (float) getHeight() - 9.0f);
    g.setColour (juce::Colour (0xFF64A45B).withAlpha (0.85f));
    g.fillRect (body);
    g.setColour (juce::Colour (0xFF22361E));
    g.drawRect (body, 1.0f);
    g.setFont (juce::Font ("Arial", 10.0f, juce::Font::plain));
    g.drawText (track->getDisplayName(), body.reduced (4.0f, 2.0f).toNearestInt(), juce::Justification::topLeft, true);
}

void TapeTrackLane::mouseDown (const juce::MouseEvent& e)
{
    gestureOwner.touchDown (e);

    if (auto* pane = getParentComponent())
        pane->mouseDown (e.getEventRelativeTo (pane));
}

void TapeTrackLane::mouseDrag (const juce::MouseEvent& e)
{
    gestureOwner.touchDrag (e);

    if (gestureOwner.isSinglePointerDragAllowed())
        if (auto* pane = getParentComponent())
            pane->mouseDrag (e.getEventRelativeTo (pane));
}

void TapeTrackLane::mouseUp (const juce::MouseEvent& e)
{
    gestureOwner.touchUp (e);

    if (auto* pane = getParentComponent())
        pane->mouseUp (e.getEventRelativeTo (pane));
}
