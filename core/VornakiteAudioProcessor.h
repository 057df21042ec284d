#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "CassetteArchive.h"
#include "ClipEditor.h"
#include "EffectSection.h"
#include "FixedBlockAdapter.h"
#include "KeptParameterValues.h"
#include "KeyboardEvent.h"
#include "KeyboardQueue.h"
#include "LearnedValueQueue.h"
#include "LoadResult.h"
#include "MessageThreadBits.h"
#include "MidiLearnCommands.h"
#include "MovedRecordingFollower.h"
#include "OutputAssignment.h"
#include "OutputRouter.h"
#include "PackDownloadTarget.h"
#include "PageState.h"
#include "Preferences.h"
#include "ProcessorHostAnswers.h"
#include "ProcessorListeners.h"
#include "ProcessorStateStore.h"
#include "RecordingLedger.h"
#include "StateMigration.h"
#include "SwitchParameters.h"
#include "engine/ClipData.h"
#include "engine/ClipState.h"
#include "engine/MidiLearnEngine.h"
#include "engine/MidiLearnEngineHost.h"
#include "engine/MidiMappingStore.h"
#include "engine/ReplaceMultipleClipStatesAction.h"
#include "engine/TapeTrack.h"
#include "engine/TapeTransport.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "library/DravoPackDownloadManager.h"
#include "library/DravoPackRegistry.h"

#include <array>
#include <atomic>
#include <optional>
#include <unordered_set>

class GUIAssets;

/** The plug-in processor: one per plug-in instance.

    It owns everything that belongs to one instance (buses, parameters, the
    fixed-block renderer and the tape engine) and is the editor's entry point.

    Thread contract: construction and destruction run on the message thread
    or a host's own thread (the destructor first stops every timer and
    updater whose callback reaches the processor, waiting for a call that
    runs); `createEditor` runs on the message thread; the listener sets may
    be changed on any thread and are called on the message thread. `processBlock` runs on the audio thread,
    takes no lock, allocates nothing once prepared and posts nothing (its
    notifications are atomic flags that message-thread timers act on). The
    parameter callbacks run on whichever thread changes a parameter and store
    atomics only. `setStateInformation` and `getStateInformation` run on any
    host thread (see ProcessorStateStore.h). The keyboard operations are
    single-producer (message thread) single-consumer (audio thread) over a
    lock-free queue.
*/
class VornakiteAudioProcessor : public ProcessorHostAnswers,
                                private juce::AudioProcessorValueTreeState::Listener,
                                private juce::AudioProcessorParameter::Listener,
                                private Preferences::Listener,
                                private TapeTrack::Listener,
                                private TapeTransport::Listener,
                                private MidiLearnEngineHost,
                                private FixedBlockAdapter::Renderer,
                                private DravoPackRegistry::Listener,
                                private juce::ValueTree::Listener,
                                private CountedAsyncUpdater
{
public:
    using UIListener = ProcessorUIListener;
    using PatchLoadingListener = ProcessorPatchLoadingListener;

    static constexpr int internalBlockSize = 32;
    static constexpr int keyboardQueueSize = KeyboardQueue::capacity;

    VornakiteAudioProcessor();
    ~VornakiteAudioProcessor() override;

    /** The four stereo record inputs (off until the host enables them) and the
        seven stereo outputs: main, tracks 1 to 4, delay, reverb. */
    static BusesProperties makeBusesProperties();

    //==============================================================================
    // The host's fixed answers are ProcessorHostAnswers'.
    juce::AudioProcessorEditor* createEditor() override;
    const juce::String getProgramName (int) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void numBusesChanged() override;
    void processorLayoutsChanged() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    void addUIListener (UIListener* listener);
    void removeUIListener (UIListener* listener);
    void addPatchLoadingListener (PatchLoadingListener* listener);
    void removePatchLoadingListener (PatchLoadingListener* listener);

    //==============================================================================
    /** On-screen keyboard, message thread. */
    void keyboardNoteOn (int note, float velocity);
    void keyboardNoteOff (int note);
    void keyboardAllNotesOff();
    void pushKeyboardEvent (const KeyboardEvent& event);

    /** Whether silent tracks of a stopped tape and send effects whose tails
        have decayed skip their blocks (on by default; off renders every stage
        of every block, to compare against). Before processing starts. */
    void setSkipsSilence (bool shouldSkip) noexcept;

    const LevelMeter& getMainMeter() const noexcept { return effects.getMainMeter(); }
    const LevelMeter& getDelayMeter() const noexcept { return effects.getDelayMeter(); }
    const LevelMeter& getReverbMeter() const noexcept { return effects.getReverbMeter(); }

    bool isPrepared() const noexcept { return prepared.load(); }
    TapeTransport& getTransport() noexcept { return transport; }
    TapeTrack& getTrack (int track) noexcept { return *tracks[(size_t) juce::jlimit (1, 4, track) - 1]; }
    ClipData& getClipData (int track) noexcept { return clipData[(size_t) juce::jlimit (1, 4, track) - 1]; }
    MidiLearnEngine& getMidiLearnEngine() noexcept { return midiLearnEngine; }
    MidiMappingStore& getMidiMappingStore() noexcept { return midiMappingStore; }
    DravoPackDownloadManager& getDownloadManager() noexcept { return *downloadManager; }
    bool isMidiLearnActive() const noexcept { return midiLearnEngine.isLearnModeActive(); }
    bool isMonitoringInput() const noexcept { return transport.isMonitoringInput(); }
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    const std::unordered_set<juce::String>& getNonPatchParameterIDs() const noexcept { return nonPatchParameterIDs; }

    /** A parameter by identifier, whether it lives in the tree or is raw; null if none. */
    juce::RangedAudioParameter* findParameter (const juce::String& parameterID) const;

    //==============================================================================
    // Output routing and recording inputs
    static juce::String getLogicalOutputName (int logicalOutput);
    OutputAssignment getOutputAssignment (int logicalOutput) const noexcept { return router.getOutputAssignment (logicalOutput); }
    juce::String getOutputAssignmentText (int logicalOutput) const { return router.getOutputAssignmentText (logicalOutput); }
    juce::RangedAudioParameter* getOutputBusParameter (int logicalOutput) const;
    juce::RangedAudioParameter* getOutputModeParameter (int logicalOutput) const;
    juce::RangedAudioParameter* getRecordInputParameter (int track) const;
    juce::RangedAudioParameter* getRecordInputModeParameter (int track) const;
    bool isOutputBusActive (int bus) const { return router.isOutputBusActive (bus); }
    bool isInputBusActive (int inputBusNumber) const { return router.isInputBusActive (inputBusNumber); }
    void storeOutputAssignmentsAsDefaults();
    void updateOutputAssignments() noexcept { router.updateOutputAssignments(); }
    int getRecordInput (int track) const noexcept { return router.getRecordInput (track); }
    int getRecordInputMode (int track) const noexcept { return router.getRecordInputMode (track); }
    float getTempo() const noexcept { return tempo; }

    //==============================================================================
    // State and persistence (thread contract: see ProcessorStateStore.h)
    using LoadKind = StateMigration::LoadKind;
    using enum StateMigration::LoadKind;

    static LoadResult checkStateFormatVersion (const juce::XmlElement* xml, const juce::Identifier& rootType);
    LoadResult loadStateFromXml (const juce::XmlElement* xml, LoadKind loadKind, bool undoable,
                                 const juce::String& locationBase, const juce::String& name);

    juce::ValueTree getSampleTree (int track) const;
    bool isLinearTapeMode() const;
    void setTapeLengthMode (int mode, bool undoable);
    void updateTransportTapeLengthMode();

    void rescanPacks();
    DravoPackRegistry* getPackRegistry() const noexcept { return packRegistry.get(); }
    bool hasPendingState() const;

    //==============================================================================
    // GUI-facing state (message thread)
    using Page = PageState::Page;
    using enum PageState::Page;

    int getOverlayPage() const noexcept;
    void setOverlayPage (int page);
    void closeOverlayPage (int page);
    bool isTapeEditorVisible() const noexcept { return pages.getOverlayPage() == tapeEditorPage; }
    void setTapeEditorVisible (bool visible);
    void showModalPage (int page);
    void closeModalPage (int page);
    void dismissTopOverlay();
    bool isVirtualKeyboardVisible() const noexcept { return pages.isVirtualKeyboardVisible(); }
    void setVirtualKeyboardVisible (bool visible);

    bool isRecordEnabled (int track) const;
    void setRecordEnabled (int track, bool enabled);
    bool isAnyTrackRecordEnabled() const;
    void setMonitoringInput (bool on);
    bool isTrackRecording (int track) const;
    bool isAnyTrackRecording() const;

    /** The failed takes not shown yet (track, why, when, what each kept), oldest
        first; forgets them. Message thread. The editor shows them when they
        happen (UIListener::recordingFailed) or, when closed then, as it opens. */
    std::vector<RecordingLedger::Failure> takeRecordingFailures();
    bool isAnyAutoFaderOn() const;
    int getUnsupportedStateVersion() const noexcept { return stateStore.getUnsupportedStateVersion(); }
    bool isStateUnsupported() const noexcept { return stateStore.isStateUnsupported(); }

    juce::RangedAudioParameter* getReturnToZeroParameter() const noexcept { return switches.returnToZero; }
    juce::RangedAudioParameter* getFastForwardParameter() const noexcept { return switches.fastForward; }
    juce::RangedAudioParameter* getRewindParameter() const noexcept { return switches.rewind; }
    juce::RangedAudioParameter* getGoToLocatorParameter (unsigned int index) const noexcept;
    juce::RangedAudioParameter* getRecordEnableParameter (int track) const noexcept;
    juce::RangedAudioParameter* getAutoFaderParameter (int track) const noexcept;
    static juce::String makeLevelParameterID (int track);

    //==============================================================================
    // Patches and cassettes (message thread; see ProcessorPatches.cpp and CassetteArchive.h)
    LoadResult loadPatch (juce::InputStream& stream, const juce::String& name, const juce::String& locationBase,
                          int locationType, bool undoable, const juce::String& locationPath);
    LoadResult loadCassette (const juce::File& file, std::optional<juce::String> name = std::nullopt);

    using CassettePatchEntry = CassetteArchive::PatchEntry;

    static CassettePatchEntry findCassettePatchEntry (const juce::ZipFile& archive);
    bool saveCassette (const juce::File& file);
    bool writeCassette (const juce::File& file);
    juce::String getCassetteArtworkLeftOut() const { return cassettes.getArtworkLeftOut(); } // see CassetteArchive
    static juce::Time toZipTimestamp (juce::Time time);
    void rebaseSampleLocations (const juce::File& cassette, const juce::String& name);
    void newCassette();
    void setArtworkLocation (const juce::String& location, bool undoable);
    juce::String getArtworkLocation() const;
    void setLastArtworkFolder (const juce::File& folder) { lastArtworkFolder = folder; }
    juce::File getLastArtworkFolder() const { return lastArtworkFolder; }
    juce::File getLastCassetteFolder() const { return cassettes.getLastFolder(); }
    int getPatchLocationType() const;
    juce::String getPatchLocationBase() const;
    juce::String getPatchLocationPath() const;
    juce::String getSamplePath (int track) const;

    //==============================================================================
    // Clip edits (message thread; see ClipEditor.h)
    bool commitClipState (int track, const ClipState& newState, const juce::String& undoName);
    void loadSample (int track, const SampleLocation& location, std::optional<juce::String> displayName = std::nullopt);
    void removeSample (int track);
    void resetSampleSettings (int track);
    void reverseClip (int track);
    void repitchTrack (int track, float pitch, float offset);
    void editClip (int track, float start, float end, float offset, float pitch, float sourceLoopStart,
                   float sourceLoopEnd, float fadeIn, float fadeOut, float fadeInCurve, float fadeOutCurve,
                   const juce::String& undoName);
    void setSampleLocation (int track, const SampleLocation& location, bool undoable);

    /** Loads the track's stored location again through its clip node, keeping
        the clip as it is and recording no undo step (a sample that was missing
        and can be found now). */
    void reloadSample (int track);
    SampleLocation getLastSampleLocation() const { return clipEditor.getLastSampleLocation(); }
    juce::File getLastSampleFolder() const { return clipEditor.getLastSampleFolder(); }

    using PendingSampleLoad = ClipEditor::PendingSampleLoad;

    //==============================================================================
    // MIDI learn (message thread; see ProcessorMidiLearn.cpp and MidiLearnCommands.h)

    /** Sets locator `index` (0 to 2) to the tape position, one undo step
        "Set Locator " + (index + 1). */
    void setLocatorToCurrentPosition (int index);

    /** The text the MIDI-learn overlay shows for an identifier. */
    juce::String getMidiLearnTargetName (const juce::String& parameterID) const;

    /** Switches MIDI-learn mode; switching on closes the pages and the virtual
        keyboard (refused while the cassette save page is shown). */
    void setMidiLearnActive (bool on);

    /** Tells the host now of the values learned controllers set (a timer does
        it every few milliseconds). */
    void flushLearnedValues() { learnedValues.deliverPending(); }

private:
    void createParameters();
    void addTreeParameter (std::unique_ptr<juce::RangedAudioParameter> parameter);
    void addNonPatchParameter (std::unique_ptr<juce::RangedAudioParameter> parameter);
    void addRawParameter (juce::RangedAudioParameter* parameter);

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void setTrackRecordEnabledFromParameter (int track, bool on);

    void renderTracks (juce::AudioBuffer<float>& block) noexcept;
    bool copyRecordInput (int track, juce::AudioBuffer<float>& destination) noexcept;

    // MIDI learn host
    bool canLearnParameter (const juce::String& parameterID) override;
    void applyLearnedMidiValue (const juce::String& parameterID, float value) override;
    void tellHostOfLearnedValue (int parameterIndex, float value, bool firstOfGesture, bool lastOfGesture);
    void midiMappingsChanged() override;
    void preferencesChanged (Preferences&) override;

    void renderBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept override;
    void dispatchMidi (const juce::MidiBuffer& midi) noexcept;

    //==============================================================================
    KeyboardQueue keyboardQueue;

    juce::UndoManager undoManager{30000, 30};
    // The tree is not bound to the undo manager: its timer brings the PARAM
    // nodes up to the parameters' values many times a second, whoever set
    // them (host automation, learned controllers), and bound it would file
    // each of those as an undoable action joined to the musician's last step.
    // The editor's gestures and the named operations write the nodes they
    // change through the undo manager themselves (writeParameter,
    // KeptParameterValues), inside their own step.
    juce::AudioProcessorValueTreeState parameters{*this, nullptr};
    KeptParameterValues keptParameterValues{parameters, undoManager};
    std::unordered_set<juce::String> nonPatchParameterIDs;

    FixedBlockAdapter adapter{internalBlockSize};
    std::array<juce::AudioBuffer<float>, 4> trackWorkBuffers{{{4, internalBlockSize}, {4, internalBlockSize}, {4, internalBlockSize}, {4, internalBlockSize}}};
    juce::AudioBuffer<float> mainOutputBuffer{2, internalBlockSize};
    std::array<juce::AudioBuffer<float>, 4> trackOutputBuffers;

    // The host input of the internal block being rendered, kept for the
    // tracks' record inputs.
    juce::AudioBuffer<float> hostInputBlock;

    TapeTransport transport;
    std::array<std::unique_ptr<TapeTrack>, 4> tracks;
    std::array<ClipData, 4> clipData;
    MidiMappingStore midiMappingStore{&undoManager};
    MidiLearnEngine midiLearnEngine{*this, midiMappingStore};
    // Learned values the audio thread applied, on their way to the host.
    LearnedValueQueue learnedValues{[this] (int index, float value, bool first, bool last)
                                    { tellHostOfLearnedValue (index, value, first, last); }};
    EffectSection effects;
    OutputRouter router{*this};
    WobbleSnapshot wobbleSettings;
    Biquad noiseShelfSettings;

    float tempo = 120.0f;
    float currentSampleRate = 44100.0f;

    std::atomic<bool> prepared{false};

    SwitchParameters switches;

    std::shared_ptr<DravoPackRegistry> packRegistry;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<GUIAssets> guiAssets;
    // Defined with the editor (editor/ProcessorEditorLinks.cpp), so that no
    // file of this folder includes the editor's headers.
    static std::shared_ptr<GUIAssets> acquireGUIAssets();

    // Recording
    void recordingStateChanged (bool recording) override;
    void recordingStarted (TapeTrack& track) override;
    void recordingFinished (TapeTrack& track) override;
    void recordEnabledChanged (TapeTrack& track, bool armed) override;
    void recordingFailed (TapeTrack& track, const TakeFailure& failure) override;
    void recordingRenderStarted (TapeTrack& track) override;
    void recordingRenderFinished (TapeTrack& track) override;
    /** Keeps news of a take for the editors (takeRecordingFailures()) and tells them. */
    void keepRecordingNews (RecordingLedger::Failure told);

    /** Commits the length of a tape held after a recording that sets it, once known (see ProcessorRecording.cpp). */
    void commitLandedTakes();
    void commitRecordedChanges (int recording, const std::vector<RecordingLedger::Change>& changes, std::optional<float> tapeLength);
    bool isAnyTrackCapturingInput() const;
    /** Tells the editors when the tape's effective length is no longer lengthBefore. */
    void tellIfTapeLengthChanged (float lengthBefore);

    /** The "Record Audio" step a recording's first commit opened: later
        tracks of that recording join it while it is the newest step of the
        history and was never undone. */
    struct RecordStep
    {
        int recording = 0;
        ReplaceMultipleClipStatesAction* action = nullptr;
        std::weak_ptr<const void> lifetime;
        int depth = 0; // the steps in the history once it was made
    };

    bool joinRecordStep (int recording, std::vector<ReplaceMultipleClipStatesAction::Entry>& entries);

    std::vector<RecordingLedger::Failure> recordingFailures; // message thread

    /** Set while setRecordEnabled moves a parameter (message thread): it notifies by itself. */
    bool armingFromFrontPanel = false;

    RecordingLedger recordingLedger;
    RecordStep recordStep; // message thread
    std::shared_ptr<RecordingTakeFileAllocator> takeAllocator = RecordingTakeFileAllocator::getInstance();

    // The target is shared with the manager's worker, which holds it (and the
    // registry it reports to) for as long as it runs.
    std::shared_ptr<PackDownloadTarget> packDownloads = std::make_shared<PackDownloadTarget> (packRegistry);
    std::unique_ptr<DravoPackDownloadManager> downloadManager;

    // Per host call: which internal block holds a counted bar start, how many
    // blocks were rendered so far.
    int barBlockIndex = -1;
    int blocksRendered = 0;

    // Registration is safe on any thread (an editor may be made or dropped
    // while a host thread works); the calls are made on the message thread.
    juce::ListenerList<PatchLoadingListener, juce::Array<PatchLoadingListener*, juce::CriticalSection>> patchLoadingListeners;
    juce::ListenerList<UIListener, juce::Array<UIListener*, juce::CriticalSection>> uiListeners;

    //==============================================================================
    // State and persistence
    void createTracksTree();
    void handleAsyncUpdate() override;
    void packRegistryChanged() override;
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    void applyTapeLengthModeToTransport (bool linear, bool recordingDefinesTapeLength);

    std::atomic<bool> packsChangedFlag{false};

    // After the parameters and the undo manager it reads.
    ProcessorStateStore::Hooks makeStateStoreHooks();
    void endRecordingForLoad (LoadKind loadKind);
    void tellTakesNotPlacedByLoad();
    std::vector<RecordingLedger::Failure> takesEndedByLoad; // message thread: landed takes a load ended, told once it is in
    ProcessorStateStore stateStore{*this, makeStateStoreHooks()};

    //==============================================================================
    // GUI-facing state
    PageState pages;

    //==============================================================================
    // Patches and cassettes
    CassetteArchive cassettes{*this};
    juce::File lastArtworkFolder;

    //==============================================================================
    // Clip edits
    void sampleLoadingStarted (TapeTrack& track, const juce::String& displayName) override;
    void sampleLoaded (TapeTrack& track, bool resetClipOnLoad, bool sampleSwapped) override;
    void sampleLoadingFailed (TapeTrack& track, const juce::String& displayName) override;

    ClipEditor::Hooks makeClipEditorHooks();
    ClipEditor clipEditor{*this, makeClipEditorHooks()};

    // The recordings an ended process left behind are brought back once per
    // process, on a worker of their own (the last processor stops it); the
    // tracks and the tree follow those a recovery moved.
    MovedRecordingFollower movedRecordings{clipEditor, *this};

    //==============================================================================
    // MIDI learn and UI notifications
    /** Carries UI notifications raised on a host's thread to the message
        thread, as bits a timer picks up (a host thread may be the audio
        thread); the bits are ProcessorUINotification's. */
    void notifyUIListeners (unsigned int notifications);
    void deliverUINotifications (unsigned int notifications);

    MidiLearnCommands midiLearnCommands{*this};
    MessageThreadBits uiNotificationRequests{[this] (unsigned int bits)
                                             { deliverUINotifications (bits); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornakiteAudioProcessor)
};
