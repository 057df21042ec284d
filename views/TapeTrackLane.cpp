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
