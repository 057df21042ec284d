#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "FixedBlockAdapter.h"
#include "KeyboardEvent.h"
#include "LevelMeter.h"
#include "OutputAssignment.h"
#include "Preferences.h"
#include "SoftLimiter.h"
#include "engine/ClipData.h"
#include "engine/DelayProcessor.h"
#include "engine/MidiLearnEngine.h"
#include "engine/MidiLearnEngineHost.h"
#include "engine/MidiMappingStore.h"
#include "engine/RecordingTakeFileAllocator.h"
#include "engine/ClipState.h"
#include "engine/ReverbProcessor.h"
#include "engine/Saturator.h"
#include "engine/TapeBlockState.h"
#include "engine/TapeTrack.h"
#include "engine/TapeTransport.h"
#include "library/DravoPackDownloadHandler.h"
#include "library/DravoPackDownloadManager.h"
#include "library/DravoPackRegistry.h"

#include <array>
#include <atomic>
#include <unordered_set>

class GUIAssets;

/** The plug-in processor: one per plug-in instance.

    It owns everything that belongs to one instance (buses, parameters, the
    fixed-block renderer and the tape engine) and is the editor's entry point.

    Thread contract: construction, destruction, the listener sets and
    `createEditor` run on the message thread. `processBlock` runs on the audio
    thread, takes no lock and allocates nothing once prepared. The keyboard
    operations are single-producer (message thread) single-consumer (audio
    thread) over a lock-free queue.
*/
class VornakiteAudioProcessor : public juce::AudioProcessor,
                                private juce::AudioProcessorValueTreeState::Listener,
                                private juce::AudioProcessorParameter::Listener,
                                private Preferences::Listener,
                                private TapeTrack::Listener,
                                private TapeTransport::Listener,
                                private DravoPackDownloadHandler,
                                private MidiLearnEngineHost,
                                private FixedBlockAdapter::Renderer
{
public:
    /** The processor's notifications to the editor. Every call is synchronous,
        on the thread that causes it; see each operation for which that is. */
    class UIListener
    {
    public:
        virtual ~UIListener() = default;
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
    };

    /** Told when a patch is about to load and when the current patch changed. */
    class PatchLoadingListener
    {
    public:
        virtual ~PatchLoadingListener() = default;
        virtual void patchAboutToLoad() {}
        virtual void patchChanged() {}
        virtual void tapeLengthSetFromContent() {}
    };

    static constexpr int internalBlockSize = 32;
    static constexpr int keyboardQueueSize = 512;

    VornakiteAudioProcessor();
    ~VornakiteAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override                 { return "Dravolune"; }
    bool acceptsMidi() const override                           { return true; }
    bool producesMidi() const override                          { return false; }
    bool isMidiEffect() const override                          { return false; }
    double getTailLengthSeconds() const override                { return 0.0; }
    bool hasEditor() const override                             { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override  {}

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

    const LevelMeter& getMainMeter() const noexcept     { return mainMeter; }
    const LevelMeter& getDelayMeter() const noexcept    { return delayMeter; }
    const LevelMeter& getReverbMeter() const noexcept   { return reverbMeter; }

    bool isPrepared() const noexcept                    { return prepared.load(); }
    TapeTransport& getTransport() noexcept              { return transport; }
    TapeTrack& getTrack (int track) noexcept            { return *tracks[(size_t) juce::jlimit (1, 4, track) - 1]; }
    ClipData& getClipData (int track) noexcept          { return clipData[(size_t) juce::jlimit (1, 4, track) - 1]; }
    MidiLearnEngine& getMidiLearnEngine() noexcept      { return midiLearnEngine; }
    MidiMappingStore& getMidiMappingStore() noexcept    { return midiMappingStore; }
    DravoPackDownloadManager& getDownloadManager() noexcept { return *downloadManager; }
    bool isMidiLearnActive() const noexcept             { return midiLearnEngine.isLearnModeActive(); }
    bool isMonitoringInput() const noexcept             { return transport.isMonitoringInput(); }
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept        { return undoManager; }
    const std::unordered_set<juce::String>& getNonPatchParameterIDs() const noexcept { return nonPatchParameterIDs; }

    /** A parameter by identifier, whether it lives in the tree or is raw; null if none. */
    juce::RangedAudioParameter* findParameter (const juce::String& parameterID) const;

    //==============================================================================
    // Output routing and recording inputs
    static juce::String getLogicalOutputName (int logicalOutput);
    OutputAssignment getOutputAssignment (int logicalOutput) const noexcept;
    juce::String getOutputAssignmentText (int logicalOutput) const;
    juce::RangedAudioParameter* getOutputBusParameter (int logicalOutput) const;
    juce::RangedAudioParameter* getOutputModeParameter (int logicalOutput) const;
    juce::RangedAudioParameter* getRecordInputParameter (int track) const;
    juce::RangedAudioParameter* getRecordInputModeParameter (int track) const;
    bool isOutputBusActive (int bus) const;
    bool isInputBusActive (int inputBusNumber) const;
    void storeOutputAssignmentsAsDefaults();
    void updateOutputAssignments() noexcept;
    int getRecordInput (int track) const noexcept;
    int getRecordInputMode (int track) const noexcept;
    float getTempo() const noexcept                     { return tempo; }

private:
    static BusesProperties makeBusesProperties();

    void createParameters();
    void addTreeParameter (std::unique_ptr<juce::RangedAudioParameter> parameter);
    void addNonPatchParameter (std::unique_ptr<juce::RangedAudioParameter> parameter);
    void addRawParameter (juce::RangedAudioParameter* parameter);

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void setTrackRecordEnabledFromParameter (int track, bool on);

    void renderTracks (juce::AudioBuffer<float>& block) noexcept;
    void copyRecordInput (int track) noexcept;
    void renderEffects() noexcept;

    // Pack downloads
    std::optional<juce::File> getInstallFolder() override;
    void packInstalled (const juce::File& installedFile) override;

    // MIDI learn host
    bool canLearnParameter (const juce::String& parameterID) override;
    void applyLearnedMidiValue (const juce::String& parameterID, float value) override;
    void midiMappingsChanged() override;
    void preferencesChanged (Preferences&) override;

    juce::AudioBuffer<float> getBusView (juce::AudioBuffer<float>& buffer, bool isInput, int busIndex) const noexcept;
    void routeLogicalOutput (juce::AudioBuffer<float>& destination, int logicalOutput,
                             const juce::AudioBuffer<float>& source, int numSamples) noexcept;
    void renderBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept override;
    void dispatchMidi (const juce::MidiBuffer& midi) noexcept;
    void drainKeyboardQueue() noexcept;
    void resetSmoothers();

    template <typename Function>
    void callUIListeners (Function&& f)
    {
        for (auto* l : uiListeners)
            f (*l);
    }

    //==============================================================================
    std::array<KeyboardEvent, keyboardQueueSize> keyboardEvents;
    juce::AbstractFifo keyboardQueue { keyboardQueueSize };
    std::atomic<bool> keyboardOverflow { false };

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState parameters { *this, &undoManager };
    std::unordered_set<juce::String> nonPatchParameterIDs;

    FixedBlockAdapter adapter { internalBlockSize };
    juce::AudioBuffer<float> trackWorkBuffer { 4, internalBlockSize };
    juce::AudioBuffer<float> mainOutputBuffer { 2, internalBlockSize };
    std::array<juce::AudioBuffer<float>, 4> trackOutputBuffers;
    juce::AudioBuffer<float> reverbSendBus { 2, internalBlockSize };
    juce::AudioBuffer<float> delaySendBus { 2, internalBlockSize };

    // The host input of the internal block being rendered, kept for the
    // tracks' record inputs.
    juce::AudioBuffer<float> hostInputBlock;

    TapeTransport transport;
    std::array<std::unique_ptr<TapeTrack>, 4> tracks;
    std::array<ClipData, 4> clipData;
    MidiMappingStore midiMappingStore { &undoManager };
    MidiLearnEngine midiLearnEngine { *this, midiMappingStore };
    ReverbProcessor reverb;
    DelayProcessor delay;
    Saturator delayReturnSaturator, reverbReturnSaturator;
    WobbleSnapshot wobbleSettings;
    Biquad noiseShelfSettings;

    SoftLimiter limiter;
    LevelMeter mainMeter, delayMeter, reverbMeter;

    bool reverbOn = true, delayOn = true;
    float reverbLevel = 1.0f, delayLevel = 1.0f;
    bool reverbIdle = true, delayIdle = true;
    float currentReverbReturnGain = 0.0f, currentDelayReturnGain = 0.0f;

    float tempo = 120.0f;
    float currentSampleRate = 44100.0f;

    juce::SmoothedValue<float> reverbPredelaySmoother { 0.283f };
    juce::SmoothedValue<float> reverbDecaySmoother { 0.5f };
    juce::SmoothedValue<float> reverbCutoffSmoother { 1.0f };
    juce::SmoothedValue<float> reverbTiltSmoother { 0.0f };
    juce::SmoothedValue<float> reverbReturnGainSmoother { 0.7943282f };
    juce::SmoothedValue<float> delayTimeSmoother { 0.5f };
    juce::SmoothedValue<float> delayTiltSmoother { 0.0f };
    juce::SmoothedValue<float> delayFeedbackSmoother { 0.15f };
    juce::SmoothedValue<float> delayReturnGainSmoother { 0.7943282f };
    juce::SmoothedValue<float> masterGainSmoother { 1.0f };

    std::atomic<bool> prepared { false };

    // Output assignment table, one entry per logical output. Written on the
    // thread that changes an output parameter (the audio thread during
    // automation), read by the block loop.
    std::array<std::atomic<int>, 7> outputBuses {}, outputModes {};

    // Raw parameters: owned by the processor's parameter list, never stored.
    juce::RangedAudioParameter* returnToZeroParameter = nullptr;
    juce::RangedAudioParameter* fastForwardParameter = nullptr;
    juce::RangedAudioParameter* rewindParameter = nullptr;
    std::array<juce::RangedAudioParameter*, 3> goToLocatorParameters {};
    std::array<juce::RangedAudioParameter*, 4> recordEnableParameters {};
    std::array<juce::RangedAudioParameter*, 4> autoFaderParameters {};

    // Raw values the block loop reads, looked up once.
    std::array<std::atomic<float>*, 7> outputBusValues {}, outputModeValues {};
    std::array<std::atomic<float>*, 4> recordInputValues {}, recordInputModeValues {};
    std::atomic<float>* delaySyncValue = nullptr;
    std::atomic<float>* delayTimeValue = nullptr;
    std::atomic<float>* delayTimeSyncedValue = nullptr;

    std::shared_ptr<DravoPackRegistry> packRegistry;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<GUIAssets> guiAssets;

    // Recording
public:
    /** Commits every track recorded since the last commit as one "Record Audio" transaction. */
    void commitRecordings();

    /** Commits once the transport stopped recording and no take is open or rendering. */
    void commitRecordingsIfIdle();

    /** A take of the track is being captured, or has started and is not finished yet. */
    bool isTrackRecording (int track) const noexcept;
    bool isAnyTrackRecording() const noexcept;

private:
    struct RecordingSnapshot
    {
        ClipState before;
        bool captured = false;
    };

    struct RecordedChange
    {
        ClipState before, after;
        bool pending = false;
    };

    void recordingStateChanged (bool recording) override;
    void recordingStarted (TapeTrack& track) override;
    void recordingFinished (TapeTrack& track) override;

    std::array<RecordingSnapshot, 4> recordingSnapshots;
    std::array<RecordedChange, 4> recordedChanges;
    bool recordingsPending = false;
    std::shared_ptr<RecordingTakeFileAllocator> takeAllocator = RecordingTakeFileAllocator::getInstance();

    // Declared after the shared objects so that it stops its thread before
    // the registry it reports to can be released.
    std::unique_ptr<DravoPackDownloadManager> downloadManager;

    // Per host call: which internal block holds a counted bar start, how many
    // blocks were rendered so far.
    int barBlockIndex = -1;
    int blocksRendered = 0;

    std::unordered_set<PatchLoadingListener*> patchLoadingListeners;
    std::unordered_set<UIListener*> uiListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornakiteAudioProcessor)
};
