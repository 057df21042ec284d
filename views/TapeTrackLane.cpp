/*
 * Turns a track's clip into an interactive lane. A clip view and a recording preview are drawn
 * over the visible part of the scroll area, a thumbnailer builds the waveform overview, and a drop
 * overlay is kept in front. The mouse position is mapped through hitTestZone to a HitZone and then
 * to a DragMode, which picks the cursor, undo name and value caption. Track callbacks show or hide
 * the progress bar, refresh the overview and queue repaints, some posted to the message thread
 * through a SafePointer so a deleted lane is skipped. The lane follows its nearest HMViewport
 * parent and places its views on that viewport's visible area.
 */
#include "TapeTrackLane.h"

#include "LaneThumbnailer.h"
#include "TapeEditor.h"
#include "TapeTrackLaneClipView.h"
#include "TapeTrackLaneRecordingPreview.h"
#include "TimeLinePane.h"

#include "common/StrictUtf8.h"
#include "core/VornakiteAudioProcessor.h"
#include "widgets/EditorHelpers.h"
#include "widgets/GUIAssets.h"

#include <cmath>

namespace
{
    using Mode = TapeTrackLane::DragMode;
} // namespace

TapeTrackLane::TapeTrackLane (int number, VornakiteAudioProcessor& p, std::shared_ptr<LaneThumbnailer::Resources> overviewResources,
                              TimelineGestureOwner& owner)
    : HMComponent ("TapeTrackLane" + juce::String (number))
    , trackNumber (number)
    , processor (p)
    , track (&p.getTrack (number))
    , gestureOwner (owner)
{
    // The overlay spans the whole lane but lets clicks pass through.
    dropOverlay.setInterceptsMouseClicks (false, false);

    // repitchCursor is replaced only when the image is valid.
    if (const auto clock = GUIAssets::get ("clockicon2_32x16_x2.png"); clock.isValid())
        repitchCursor = juce::MouseCursor (clock, 16, 8, 2.0f);

    curveCursor = makeCurveCursor();

    // Drawing: the views, the overview builder and the loading bar.
    clipView = std::make_unique<ClipView> (*this);
    recordingPreview = std::make_unique<RecordingPreviewView> (*this);
    // Any event other than busyChanged hides the progress bar; every event repaints the clip view.
    thumbnailer = std::make_unique<LaneThumbnailer> (*track, std::move (overviewResources),
                                                     [this] (LaneThumbnailer::Event event)
                                                     {
                                                         if (event != LaneThumbnailer::Event::busyChanged)
                                                             progressBar.setVisible (false);

                                                         clipView->repaint();
                                                     });
    // The bar is a child of the clip view, so it sits within the visible area rather than across
    // the whole lane.
    clipView->addChildComponent (progressBar);
    // Display look: faint dark-green stripes over the screen.
    progressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::black.withAlpha (0.06f));
    progressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF22361E).withAlpha (0.3f));

    track->addListener (this);

    addAndMakeVisible (*clipView);
    addAndMakeVisible (*recordingPreview);
    addAndMakeVisible (dropOverlay); // the last child: it stays in front

    // A track that already has a sample starts building its overview at once, with the bar
    // showing.
    if (track->getLocationDisplayName().isNotEmpty())
    {
        setProgressBarVisible (true);
        refreshThumbnailAsync();
    }
}

TapeTrackLane::~TapeTrackLane()
{
    track->removeListener (this);

    // The listener is removed only if viewport still points at a component.
    if (auto* v = viewport.getComponent())
        v->removeListener (this);
}

juce::MouseCursor TapeTrackLane::makeCurveCursor()
{
    // A 64×32 image is drawn through a 2× scale, so the paths use 32×16 coordinates. The cursor is
    // made with scale 2 and a hotspot at (16, 8), the centre.
    juce::Image image (juce::Image::ARGB, 64, 32, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));

    juce::Path wave;
    wave.startNewSubPath (3.0f, 8.0f);
    wave.cubicTo (8.0f, 4.5f, 11.0f, 11.5f, 16.0f, 8.0f);
    wave.cubicTo (21.0f, 4.5f, 24.0f, 11.5f, 29.0f, 8.0f);

    juce::Path arrows;
    arrows.addTriangle (16.0f, 1.0f, 12.5f, 5.5f, 19.5f, 5.5f);
    arrows.addTriangle (16.0f, 15.0f, 12.5f, 10.5f, 19.5f, 10.5f);

    // The wide white strokes under the thin black ones give both shapes a light outline.
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.strokePath (wave, juce::PathStrokeType (3.0f));
    g.strokePath (arrows, juce::PathStrokeType (3.0f));
    g.setColour (juce::Colours::black);
    g.strokePath (wave, juce::PathStrokeType (1.25f));
    g.fillPath (arrows);
    return {image, 16, 8, 2.0f};
}

TapeEditor* TapeTrackLane::getEditor() const { return findParentComponentOfClass<TapeEditor>(); }
TimeLinePane* TapeTrackLane::getTimeLinePane() const { return findParentComponentOfClass<TimeLinePane>(); }
// touchInput makes every event use touch hit-testing.
bool TapeTrackLane::isTouch (const juce::MouseEvent& e) const { return touchInput || e.source.isTouch(); }

float TapeTrackLane::getPxPerSec() const
{
    auto* editor = getEditor();
    // Falls back to 1 px per second while the lane has no TapeEditor ancestor.
    return editor != nullptr ? editor->getPxPerSec() : 1.0f;
}

ClipGeometry TapeTrackLane::getClipGeometry() const { return ClipGeometry::readFrom (*track); }
void TapeTrackLane::applyClipGeometry (const ClipGeometry& g) { g.applyTo (*track); }

void TapeTrackLane::setClampedFades (float fadeIn, float fadeOut, float length)
{
    // Both fades are clamped together against the clip length before either is stored.
    clip_editing::clampFades (fadeIn, fadeOut, length);
    track->setFadeIn (fadeIn);
    track->setFadeOut (fadeOut);
}

bool TapeTrackLane::areLoopHandlesAvailable() const
{
    return clip_editing::areLoopHandlesAvailable (getClipGeometry(), track->getSampleLengthInSeconds());
}

//==============================================================================
juce::String TapeTrackLane::getUndoName (DragMode mode)
{
    // Each pair of start and end modes shares one undo name; none and background have none.
    switch (mode)
    {
        case Mode::move:
            return "Move Clip";
        case Mode::resizeStart:
        case Mode::resizeEnd:
            return "Resize/Loop Clip";
        case Mode::trimLoopStart:
        case Mode::trimLoopEnd:
            return "Trim Loop Region";
        case Mode::repitchStart:
        case Mode::repitchEnd:
            return "Repitch Clip";
        case Mode::fade:
            return "Adjust Fade";
        case Mode::fadeIn:
            return "Adjust Fade In";
        case Mode::fadeOut:
            return "Adjust Fade Out";
        case Mode::fadeInCurve:
            return "Adjust Fade In Curve";
        case Mode::fadeOutCurve:
            return "Adjust Fade Out Curve";
        case Mode::none:
        case Mode::background:
            break;
    }

    return {};
}

// Moves and start-edge drags caption the start and end-edge drags the end. Trims and single fades
// caption a duration, and the two-fade drag has no caption.
juce::String TapeTrackLane::getValueCaption (DragMode mode)
{
    switch (mode)
    {
        case Mode::move:
        case Mode::resizeStart:
        case Mode::repitchStart:
            return "Start";
        case Mode::resizeEnd:
        case Mode::repitchEnd:
            return "End";
        case Mode::trimLoopStart:
        case Mode::trimLoopEnd:
        case Mode::fadeIn:
        case Mode::fadeOut:
        case Mode::fadeInCurve:
        case Mode::fadeOutCurve:
            return "Duration";
        case Mode::none:
        case Mode::background:
        case Mode::fade:
            break;
    }

    return {};
}

TapeTrackLane::HitZone TapeTrackLane::hitTestZone (juce::Point<float> position, bool touch) const
{
    auto* editor = getEditor();

    // There is no zone without an editor ancestor, without a sample name, or while a take is
    // recording.
    if (editor == nullptr || track->getLocationDisplayName().isEmpty() || track->isRecordingTake())
        return HitZone::none;

    // The hit test gets the clip, zoom, effective tape length, touch flag and loop-handle
    // availability.
    clip_editing::HitContext context;
    context.clip = getClipGeometry();
    context.pxPerSec = editor->getPxPerSec();
    context.tapeLength = processor.getTransport().getEffectiveTapeLength();
    context.touch = touch;
    context.loopHandlesAvailable = areLoopHandlesAvailable();
    return clip_editing::hitTestClip (context, position);
}

TapeTrackLane::DragMode TapeTrackLane::getDragModeAt (juce::Point<float> position, bool touch) const
{
    using Z = HitZone;
    const auto zone = hitTestZone (position, touch);
    // Holding Alt on a start or end edge turns the resize into a repitch of that edge; the repitch
    // zones always repitch.
    const bool altEdge = getCurrentModifierKeys().isAltDown() && (zone == Z::startEdge || zone == Z::endEdge || zone == Z::wrappedEndEdge);
    const bool repitchRow = altEdge || zone == Z::repitchStart || zone == Z::repitchEnd || zone == Z::wrappedRepitchEnd;

    switch (zone)
    {
        case Z::body:
            return Mode::move;
        case Z::bothFades:
            return Mode::fade;
        case Z::fadeInCurve:
        case Z::wrappedFadeInCurve:
            return Mode::fadeInCurve;
        case Z::fadeOutCurve:
        case Z::wrappedFadeOutCurve:
            return Mode::fadeOutCurve;
        case Z::fadeIn:
        case Z::wrappedFadeIn:
            return Mode::fadeIn;
        case Z::fadeOut:
        case Z::wrappedFadeOut:
            return Mode::fadeOut;
        case Z::loopStart:
            return Mode::trimLoopStart;
        case Z::loopEnd:
        case Z::wrappedLoopEnd:
            return Mode::trimLoopEnd;
        case Z::startEdge:
        case Z::repitchStart:
            return repitchRow ? Mode::repitchStart : Mode::resizeStart;
        case Z::endEdge:
        case Z::wrappedEndEdge:
        case Z::repitchEnd:
        case Z::wrappedRepitchEnd:
            return repitchRow ? Mode::repitchEnd : Mode::resizeEnd;
        case Z::none:
            break;
    }

    // No case returns Mode::none: Z::none falls through to background.
    return Mode::background;
}

void TapeTrackLane::updateMouseCursor (const juce::MouseEvent& e)
{
    switch (getDragModeAt (e.position, isTouch (e)))
    {
        // trimLoopEnd shares the left-edge cursor with resizeStart, and trimLoopStart shares the
        // right-edge cursor with resizeEnd.
        case Mode::resizeStart:
        case Mode::trimLoopEnd:
            setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
            break;
        case Mode::resizeEnd:
        case Mode::trimLoopStart:
            setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
            break;
        case Mode::background:
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            break;
        case Mode::repitchStart:
        case Mode::repitchEnd:
            setMouseCursor (repitchCursor);
            break;
        case Mode::fade:
        case Mode::fadeIn:
        case Mode::fadeOut:
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            break;
        case Mode::fadeInCurve:
        case Mode::fadeOutCurve:
            setMouseCursor (curveCursor);
            break;
        case Mode::none:
        case Mode::move:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            break;
    }

    // Makes the new cursor show now rather than at the next mouse move.
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

//==============================================================================
void TapeTrackLane::mouseMove (const juce::MouseEvent& e) { updateMouseCursor (e); }

void TapeTrackLane::mouseEnter (const juce::MouseEvent& e)
{
    updateMouseCursor (e);
    markClipForRepaint(); // the handles show while the mouse is over the lane
}

void TapeTrackLane::mouseExit (const juce::MouseEvent&)
{
    // Leaving resets the cursor and repaints, so the handles are hidden.
    setMouseCursor (juce::MouseCursor::NormalCursor);
    markClipForRepaint();
}

//==============================================================================
juce::PopupMenu TapeTrackLane::createPopupMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Reset needs a sample that is neither loading nor missing; Remove needs only a sample
    // location.
    const bool hasSample = !track->getLocation().isEmpty();
    const bool canReset = hasSample && !track->isLoading() && !track->isSampleMissing();
    // The items run from the menu's callbacks, so each one rechecks the lane through the
    // SafePointer and that the track is not recording.
    auto safe = juce::Component::SafePointer<TapeTrackLane> (this);

    menu.addItem ("Remove Sample", hasSample, false, [safe]
                  {
                      if (safe != nullptr && !safe->processor.isTrackRecording (safe->trackNumber))
                          safe->processor.removeSample (safe->trackNumber); });

    menu.addItem ("Reset Sample Settings", canReset, false, [safe]
                  {
                      if (safe != nullptr && !safe->track->isLoading() && !safe->processor.isTrackRecording (safe->trackNumber))
                          safe->processor.resetSampleSettings (safe->trackNumber); });
    return menu;
}

void TapeTrackLane::handlePopupMenu()
{
    if (!processor.isTrackRecording (trackNumber))
        showPopupMenu (createPopupMenu(), *this);
}

//==============================================================================
bool TapeTrackLane::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A dropped name is bytes from outside: only strict UTF-8 is read further.
    if (track->isRecordingTake() || files.size() != 1 || !StrictUtf8::isValid (files[0]))
        return false;

    // Only a single file ending in one of these extensions, compared case-insensitively, is
    // accepted.
    for (const auto* extension : {".wav", ".mp3", ".ogg", ".flac", ".aif", ".aiff"})
        if (files[0].endsWithIgnoreCase (extension))
            return true;

    return false;
}

void TapeTrackLane::fileDragEnter (const juce::StringArray&, int, int) { dropOverlay.setHighlighted (true); }
void TapeTrackLane::fileDragExit (const juce::StringArray&) { dropOverlay.setHighlighted (false); }

void TapeTrackLane::filesDropped (const juce::StringArray& files, int, int)
{
    // The drop rechecks recording and UTF-8 and also requires an absolute path; the highlight is
    // cleared either way.
    if (!track->isRecordingTake() && !files.isEmpty() && StrictUtf8::isValid (files[0]) && juce::File::isAbsolutePath (files[0]))
    {
        const juce::File file (files[0]);
        processor.loadSample (trackNumber, SampleLocation (SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime()));
    }

    dropOverlay.setHighlighted (false);
    repaint();
}

//==============================================================================

//==============================================================================
// Drawing

std::shared_ptr<juce::AudioThumbnail> TapeTrackLane::getThumbnail() const { return thumbnailer->getThumbnail(); }

bool TapeTrackLane::isThumbnailBusy() const { return thumbnailer->isBusy(); }

bool TapeTrackLane::areHandlesShown() const
{
    // Handles show while the mouse is over the lane or a child, or during a drag that edits the
    // clip, and never while a take is recording.
    return !track->isRecordingTake() && (isMouseOver (true) || (dragMode != DragMode::none && dragMode != DragMode::background));
}

void TapeTrackLane::refreshThumbnailAsync() { thumbnailer->refresh(); }

void TapeTrackLane::setProgressBarVisible (bool shouldBeVisible)
{
    // The change is posted to the message thread; the SafePointer drops it if the lane is gone by
    // then.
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
    // Uses the same deferral as setProgressBarVisible, repainting both views.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TapeTrackLane> (this)]
                                     {
                                         if (auto* lane = safe.getComponent())
                                         {
                                             lane->clipView->repaint();
                                             lane->recordingPreview->repaint();
                                         } });
}

void TapeTrackLane::markClipForRepaint() { clipView->repaint(); }

void TapeTrackLane::repaintRecordingPreview() { recordingPreview->repaint(); }

void TapeTrackLane::repaintWithChildren()
{
    clipView->repaint();
    recordingPreview->repaint();
    repaint();
}

void TapeTrackLane::placeViews (juce::Rectangle<int> visibleArea)
{
    // Both views cover only the visible x range at full lane height.
    clipView->setBounds (visibleArea.getX(), 0, visibleArea.getWidth(), getHeight());
    recordingPreview->setBounds (visibleArea.getX(), 0, visibleArea.getWidth(), getHeight());
}

void TapeTrackLane::resized()
{
    dropOverlay.setBounds (getLocalBounds());
    // toFront(false) keeps the overlay above the views without taking focus.
    dropOverlay.toFront (false);

    if (auto* v = findParentComponentOfClass<juce::Viewport>())
        placeViews (v->getViewArea());

    clipView->repaint();
}

void TapeTrackLane::parentHierarchyChanged()
{
    auto* nearest = findParentComponentOfClass<HMViewport>();

    // Returning early when the nearest HMViewport is unchanged keeps the listener from being added
    // twice.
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
    // A swapped sample needs a new overview. The same sample reloaded keeps its overview and hides
    // the bar only if no build is running.
    if (sampleSwapped)
        refreshThumbnailAsync();
    else if (!thumbnailer->isBusy())
        setProgressBarVisible (false); // the same sample again: its overview stands

    markForRepaint();
}

void TapeTrackLane::sampleLoadingFailed (TapeTrack&, const juce::String&) { refreshThumbnailAsync(); }

void TapeTrackLane::reversedChanged (TapeTrack&, bool) { refreshThumbnailAsync(); }

void TapeTrackLane::clipDataChanged (TapeTrack&) { markForRepaint(); }

// The bar shows for the length of a recording render.
void TapeTrackLane::recordingRenderStarted (TapeTrack&) { setProgressBarVisible (true); }

void TapeTrackLane::recordingRenderFinished (TapeTrack&) { setProgressBarVisible (false); }

void TapeTrackLane::recordingFinished (TapeTrack&)
{
    // The drag's geometry belongs to the clip before the take: laid over the
    // take (as a preview, or committed at mouse-up) it would make a clip of
    // the two.
    if (dragMode == DragMode::none || dragMode == DragMode::background || track->getLocation() == locationAtMouseDown)
        return;

    // The drag is abandoned and its time display hidden, so the take shows as recorded.
    resetDrag();
    showTimeDisplay (false, {}, 0.0f);
    markForRepaint();
}
