#pragma once

#include "engine/recovery/RecoveredRecordings.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

/**
    The entries RecoveredRecordings keeps of each recording brought back, in
    the user data folder / "Recovered recordings": "<id>.xml" (where the
    recording is now, when it was recorded, its length, where it lay
    before), named once whole, and beside it the empty mark "<id>.untold"
    while no editor has told it; the mark is made first, so that a process
    that ends while it writes leaves at worst a mark with no entry (which
    every reader passes over), never an entry that seems told. Each is on
    the disk (synced, its folder too) before the next step. A later process
    reads them as outside input: strict checks, a bad entry is no entry.

    Thread contract: none of its own; every call but isId() touches the
    disk (never the message or audio thread). Plain system calls and plain
    values only, so that a worker left behind may use them as the process's
    static objects go.
*/
namespace RecoveredRecordingEntries
{
    /** An entry's id: 32 lower-case hexadecimal digits. */
    constexpr size_t idLength = 32;

    /** Whether text is an id. */
    bool isId (const std::string& text);

    /** An entry's document read back; nullopt for anything that is not a
        whole, valid entry. */
    std::optional<RecoveredRecordings::Recording> read (const void* data, size_t size);

    /** Keeps a recording: its mark "<id>.untold", then its entry whole
        under "<id>.xml" (written under a hidden name and named once whole),
        each on the disk before the next. The mark, or none when the
        recording is to be told from memory (then nothing of it is left:
        an entry is never there without its mark unless it was told); id is
        set once the entry is there. */
    juce::File write (const RecoveredRecordings::Recording& recording, std::string& id);

    /** Every whole, valid entry in folder, with its mark when it has one
        (unordered). shouldStop (optional) is asked between files; complete
        is false when it cut the reading short. */
    std::vector<RecoveredRecordings::Kept> readAll (const juce::File& folder, const std::function<bool()>& shouldStop, bool& complete);

    /** Removes an entry this process wrote for a take it could not name
        after all: the entry, then its mark. */
    void remove (const std::string& id);

    /** An entry's bytes: a regular file of this user, opened without
        following a link or waiting on a pipe, no larger than an entry is. */
    std::optional<std::string> readFile (const juce::File& file);

    /** The names in a folder, read with the system's own calls. */
    std::vector<std::string> namesIn (const juce::File& folder);

    /** The name a recording left where it lies is kept under: 32
        hexadecimal digits of its place alone, the same whenever a start
        finds a file there again. Not its inode: an audio program that saves
        it where it lies writes a new file over the name, and a share may
        number its files afresh at each mount; the recording is the same.
        One place holds one recording while its entry stands: a capture's
        name is random and made exclusively, a hidden take file's bears a
        take number no process hands out while a file of that number is
        there, and the entry goes once a start finds the place empty
        (forgetGoneWaiting()). told (a recording the recordings folder
        failed: that folder and why) joins the place: what is told of it
        changing, it is told again. */
    std::string waitingKey (const juce::File& file, const juce::String& told = {});

    /** Keeps a recording left where it lies under key: when no entry
        "<key>.waiting" is there, its mark made under a hidden name of its
        own, its entry written whole under another and given the entry's
        name only where none is (a link replaces nothing), then the mark
        named "<key>.untold"; each on the disk before the next. A keeper
        that ended before it named its mark leaves it under the hidden name
        its entry gives, and the next keeper names it. The mark while it is
        untold (it may be claimed meanwhile: the claim decides), none once
        told; nullopt when it cannot be kept (it is then told from memory). */
    std::optional<juce::File> keepWaiting (const std::string& key, const RecoveredRecordings::Waiting& waiting);

    /** Removes every waiting entry whose recording's place is empty now (it
        was taken as a take, moved or deleted), and its marks; an entry whose
        folder is not there (a share not mounted now) stays. Other processes
        may keep, claim or remove at the same moment: the entry is first
        renamed aside under a name of this call's own (of two removers, one
        does it), checked to be the one read (anything else is linked back,
        replacing nothing), and only then its marks and it go. The keys
        removed. */
    std::vector<std::string> forgetGoneWaiting();

    /** Whether the entry id was written on this machine before its current
        boot, so the process that wrote it has ended: it lies on a file
        system of this machine alone and names another boot id than this
        one's (an entry keeps the id of the boot it was written in, which
        no step of the clock moves). An entry written before entries kept
        it: when it last changed before the boot (ThisBoot::began()). */
    bool writtenBeforeThisBoot (const std::string& id);
} // namespace RecoveredRecordingEntries
