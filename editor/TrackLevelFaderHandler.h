#pragma once

/** Told when the user grabs and lets go of a track's level fader (the main
    area, which drives the automatic crossfade from it).

    Thread contract: called on the message thread.
*/
class TrackLevelFaderHandler
{
public:
    virtual ~TrackLevelFaderHandler() = default;
    virtual void trackFaderDragStarted (int track) = 0;
    virtual void trackFaderDragEnded (int track) = 0;
    virtual void trackFaderModifiersChanged (int track) = 0;
};
