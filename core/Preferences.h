#pragma once

#include "OutputAssignment.h"
#include "engine/MessagePosts.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <optional>
#include <unordered_set>

/*  The user's settings that outlive plug-in instances: default recording inputs
    and output routing for new instances, monitoring, knob style, window scale,
    sample-pack search folders, snapping and tooltips.

    One object per process (getInstance / getSharedPreferences), shared by every
    instance and editor. It reads "Dravolune.prefs" (an XML properties file in
    the per-user data folder, DataFolders::getPreferencesFile) once when it is
    made and writes it at once after every setter that changed a value; a setter
    that stores the text already there writes nothing and notifies nobody.

    Thread contract: getters and setters may run on any thread (the properties
    file locks its values). Listeners may be added and removed on any thread (a
    host creates plug-in instances on threads of its own); preferencesChanged
    always arrives asynchronously on the message thread, once for all the
    changes made before the message loop delivers it. Once removeListener()
    returns, the listener is not being called on another thread and is never
    called again (a listener removing itself from inside its call is not
    waited for).
*/
class Preferences : private CountedAsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void preferencesChanged (Preferences& preferences) = 0;
    };

    /** The routing pair as stored: bus 1 to 7, mode 0 to 3. */
    struct StoredOutputAssignment
    {
        int bus = 1;
        int mode = 0;
    };

    /** Opens (reads) the preferences file at DataFolders::getPreferencesFile(). */
    Preferences();
    ~Preferences() override;

    Preferences (const Preferences&) = delete;
    Preferences& operator= (const Preferences&) = delete;

    /** The process-wide object; made on first use, kept while anyone holds it. */
    static std::shared_ptr<Preferences> getInstance();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Host input bus 1..4 that a new instance's track (1..4) records from. */
    int getRecordInput (int track) const;
    void setRecordInput (int track, int bus);

    /** Input mode 0 stereo, 1 mono left, 2 mono right of a new instance's track. */
    int getRecordInputMode (int track) const;
    void setRecordInputMode (int track, int mode);

    /** Stored routing of a logical output (0..6); empty unless bus and mode are both stored. */
    std::optional<StoredOutputAssignment> getOutputAssignment (int logicalOutput) const;
    void setOutputAssignment (int logicalOutput, int bus, int mode);

    bool isMonitorSwitchingAutomatic() const;
    void setMonitorSwitchingMode (int mode);

    bool isMonitoringInputWithTape() const;
    void setMonitorTapeMode (int mode);

    bool isCircularMode() const;
    void setCircularMode (bool shouldBeCircular);

    bool isSnapEnabled() const;
    void setSnapEnabled (bool shouldSnap);

    bool areTooltipsEnabled() const;
    void setTooltipsEnabled (bool shouldShowTooltips);

    float getWindowScale() const;
    void setWindowScale (float scale);

    /** How the editor draws: 0 through OpenGL only on a hardware renderer
        (the default), 1 always through OpenGL, 2 never. */
    int getOpenGLMode() const;
    void setOpenGLMode (int mode);

    /** Sample-pack search folders; by default the shared data folder only. */
    juce::FileSearchPath getSearchPath() const;
    void setSearchPath (const juce::FileSearchPath& searchPath);

private:
    void saveIfChanged();
    void handleAsyncUpdate() override;

    juce::PropertiesFile properties;
    juce::CriticalSection listenerLock;
    juce::CriticalSection callLock; // held while a listener is called
    std::unordered_set<Listener*> listeners;
};

/** The shared Preferences; every user outside the processor goes through this. */
std::shared_ptr<Preferences> getSharedPreferences();

/** The routing a new instance gives a logical output (0..6): the stored pair
    (bus - 1 limited to 0..6, mode limited to 0..3), or its own bus in stereo
    when nothing is stored. */
OutputAssignment getDefaultOutputAssignment (const Preferences& preferences, int logicalOutput);
