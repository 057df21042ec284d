#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Makes a folder, and the folders above it that are missing, where another
    process may make the same folder at the same moment (two recoveries, a
    recovery and a recording, two processes keeping their first entries). A
    folder that is a directory once the attempt is over is made, whoever
    made it: another process's mkdir between this one's look and its own
    (EEXIST) is success, not a failure. A name that something else holds (a
    file, a link to no directory) stays a failure.

    Thread contract: any thread but the audio thread (it touches the disk).
    The seam on any thread; it lives in a static that is never destroyed (a
    worker left behind may make a folder as the process's static objects go).
*/
namespace FolderMaking
{
    /** True when folder is a directory afterwards, made here or elsewhere.
        When not, error (optional) receives why the first folder that could
        not be made was not (errno's value; ENOTDIR when something that is
        no folder holds its name or one above it). */
    bool make (const juce::File& folder, int* error = nullptr);

    /** While one lives, make() calls hold with the folder right before each
        mkdir it makes (once it found the folder missing), where another
        process that makes the same folder may reach the same moment: how
        tests make two processes make one folder at once. The program never
        makes one. */
    class ScopedMkdirHold
    {
    public:
        explicit ScopedMkdirHold (std::function<void (const juce::File&)> hold);
        ~ScopedMkdirHold();

        ScopedMkdirHold (const ScopedMkdirHold&) = delete;
        ScopedMkdirHold& operator= (const ScopedMkdirHold&) = delete;
    };
} // namespace FolderMaking
