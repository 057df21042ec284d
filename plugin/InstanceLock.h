#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/**
    The standalone application's hold on its settings folder: one running
    application per settings file. The first start holds a lock on
    "Dravolune.lock" beside its settings (an advisory lock the system drops
    when the process ends, however it ends); a second start with the same
    settings finds it held, asks the holder to bring its window to the front
    (SIGUSR1 to the process the system names as the lock's owner) and ends,
    so that no instance ever writes over another's settings and state.

    A folder that takes no locks (or cannot be made) holds nothing: the
    application then runs as before, and says so on its error output.

    Thread contract: message thread (the application's start).
*/
class InstanceLock
{
public:
    enum class Outcome
    {
        held,          ///< this process holds the settings: run
        heldElsewhere, ///< another running application holds them: it was asked to come to the front
        unavailable    ///< no lock could be taken or tested: run without one
    };

    explicit InstanceLock (const juce::File& lockFile);
    ~InstanceLock();

    Outcome getOutcome() const noexcept { return outcome; }

    /** The process that holds the lock, when another does (0 when unknown). */
    pid_t getOwner() const noexcept { return owner; }

private:
    int descriptor = -1;
    Outcome outcome = Outcome::unavailable;
    pid_t owner = 0;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
