#include "TapeTrackLane.h"

#include "LaneThumbnailer.h"
#include "TapeEditor.h"
#include "TapeTrackLaneClipView.h"
#include "TapeTrackLaneRecordingPreview.h"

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
    // Drawing: the views, the overview builder and the loading bar.
    clipView = std::make_unique<ClipView> (*this);
    recordingPreview = std::make_unique<RecordingPreviewView> (*this);
    thumbnailer = std::make_unique<LaneThumbnailer> (*track, formatManager, thumbnailCache,
                                                     [this] (LaneThumbnailer::Event event)
                                                     {
                                                         if (event != LaneThumbnailer::Event::busyChanged)
                                                             progressBar.setVisible (false);

                                                         clipView->repaint();
                                                     });
    clipView->addChildComponent (progressBar);
    // Display look: faint dark-green stripes over the screen.
    progressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::black.withAlpha (0.06f));
    progressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF22361E).withAlpha (0.3f));

    track->addListener (this);

    addAndMakeVisible (*clipView);
    addAndMakeVisible (*recordingPreview);

    if (track->getLocationDisplayName().isNotEmpty())
    {
        setProgressBarVisible (true);
        refreshThumbnailAsync();
    }
}

TapeTrackLane::~TapeTrackLane()
{
    track->removeListener (this);

    if (auto* v = viewport.getComponent())
        v->removeListener (this);
}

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

//==============================================================================
// Drawing

std::shared_ptr<juce::AudioThumbnail> TapeTrackLane::getThumbnail() const { return thumbnailer->getThumbnail(); }

bool TapeTrackLane::isThumbnailBusy() const { return thumbnailer->isBusy(); }

bool TapeTrackLane::areHandlesShown() const
{
    return !track->isRecordingTake() && (isMouseOver (true) || (dragMode != DragMode::none && dragMode != DragMode::background));
}

void TapeTrackLane::refreshThumbnailAsync() { thumbnailer->refresh(); }

void TapeTrackLane::setProgressBarVisible (bool shouldBeVisible)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TapeTrackLane> (this), shouldBeVisible]
                                     {
                                         if (auto* lane = safe.getComponent())
                                         {
                                             lane->progressBar.setVisible (shouldBeVisible);
                                             lane->progressBar.repaint();
                                             lane->recordingPreview->repaint();
                                         } });
}

void TapeTrackLane::markForRepaint()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TapeTrackLane> (this)]
                                     {
                                         if (auto* lane = safe.getComponent())
                                         {
                                             lane->clipView->repaint();
                                             lane->recordingPreview->repaint();
                                         } });
}

void TapeTrackLane::repaintRecordingPreview() { recordingPreview->repaint(); }

void TapeTrackLane::repaintWithChildren()
{
    clipView->repaint();
    recordingPreview->repaint();
    repaint();
}

void TapeTrackLane::placeViews (juce::Rectangle<int> visibleArea)
{
    clipView->setBounds (visibleArea.getX(), 0, visibleArea.getWidth(), getHeight());
    recordingPreview->setBounds (visibleArea.getX(), 0, visibleArea.getWidth(), getHeight());
}

void TapeTrackLane::resized()
{
    if (auto* v = findParentComponentOfClass<juce::Viewport>())
        placeViews (v->getViewArea());

    clipView->repaint();
}

void TapeTrackLane::parentHierarchyChanged()
{
    auto* nearest = findParentComponentOfClass<HMViewport>();

    if (nearest == viewport.getComponent())
        return;

    if (auto* old = viewport.getComponent())
        old->removeListener (this);

    viewport = nearest;

    if (nearest != nullptr)
        nearest->addListener (this);
}

void TapeTrackLane::viewAreaChanged (juce::Rectangle<int> visibleArea)
{
    placeViews (visibleArea);
    clipView->repaint();
    recordingPreview->repaint();
}

void TapeTrackLane::sampleLoadingStarted (TapeTrack&, const juce::String&) { setProgressBarVisible (true); }

void TapeTrackLane::sampleLoaded (TapeTrack&, bool, bool sampleSwapped)
{
    if (sampleSwapped)
        refreshThumbnailAsync();
    else if (!thumbnailer->isBusy())
        setProgressBarVisible (false); // the same sample again: its overview stands

    markForRepaint();
}

void TapeTrackLane::sampleLoadingFailed (TapeTrack&, const juce::String&) { refreshThumbnailAsync(); }

void TapeTrackLane::reversedChanged (TapeTrack&, bool) { refreshThumbnailAsync(); }

void TapeTrackLane::clipDataChanged (TapeTrack&) { markForRepaint(); }

void TapeTrackLane::recordingRenderStarted (TapeTrack&) { setProgressBarVisible (true); }

void TapeTrackLane::recordingRenderFinished (TapeTrack&) { setProgressBarVisible (false); }
