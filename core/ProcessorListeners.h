#pragma once

#include <juce_core/juce_core.h>

/** The processor's notifications to the editor. Message thread only:
    changes made on the message thread notify synchronously; those made on a
    host's thread (a restored state of a newer format, a bus layout) raise a
    flag that a message-thread timer turns into the call. Listeners may be
    added and removed on any thread. */
class ProcessorUIListener
{
public:
    virtual ~ProcessorUIListener() = default;
    virtual void uiStateChanged() {}
    virtual void artworkChanged() {}
    virtual void trackRecordingStateChanged() {}
    virtual void audioIOConfigurationChanged() {}
    virtual void monitoringChanged() {}
    virtual void recordEnableChanged() {}
    virtual void packsChanged() {}
    virtual void virtualKeyboardVisibilityChanged() {}
    virtual void unsupportedPatchVersionEncountered (int /*formatVersion*/) {}
    virtual void unsupportedPluginStateChanged() {}
    virtual void effectiveTapeLengthChanged() {}
    virtual void tapeLengthModeChanged() {}

    /** A take failed (VornakiteAudioProcessor::takeRecordingFailures() says which and why). */
    virtual void recordingFailed() {}
};

/** The UI notifications a host's thread raises as bits for the processor's
    message-thread timer to turn into ProcessorUIListener calls. */
enum ProcessorUINotification : unsigned int
{
    unsupportedStateNotification = 1u << 0,
    audioIOConfigurationNotification = 1u << 1
};

/** Told when a patch is about to load and when the current patch changed.
    Message thread only (the state tree changes there alone); listeners may be
    added and removed on any thread. */
class ProcessorPatchLoadingListener
{
public:
    virtual ~ProcessorPatchLoadingListener() = default;
    virtual void patchAboutToLoad() {}
    virtual void patchChanged() {}
    virtual void tapeLengthSetFromContent() {}
};
