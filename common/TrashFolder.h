#pragma once

#include <juce_core/juce_core.h>

/**
    Moves files into the user's trash as desktop file managers do: the file
    goes to $XDG_DATA_HOME/Trash/files (~/.local/share when the variable is
    unset or not absolute), with a ".trashinfo" beside it in Trash/info that
    records where it came from and when, so it can be restored. Both folders
    are created when missing. A name already in the trash gets " 2", " 3"...

    Thread contract: any thread; file I/O.
*/
class TrashFolder
{
public:
    /** The trash folder ($XDG_DATA_HOME/Trash). */
    static juce::File getLocation();

    /** Moves the file into the trash; false, with the file left where it
        was, when it or the trash could not be changed. */
    static bool moveToTrash (const juce::File& file);

    /** The text of a ".trashinfo" for a file deleted at the given time. */
    static juce::String makeTrashInfo (const juce::File& original, juce::Time deletionTime);
};
