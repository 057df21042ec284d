#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "FixedBlockAdapter.h"
#include "KeyboardEvent.h"
#include "LevelMeter.h"
#include "SoftLimiter.h"

#include <array>
#include <atomic>
#include <unordered_set>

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
    float getTempo() const noexcept                     { return tempo; }

private:
    static BusesProperties makeBusesProperties();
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

    FixedBlockAdapter adapter { internalBlockSize };
    juce::AudioBuffer<float> trackWorkBuffer { 4, internalBlockSize };
    juce::AudioBuffer<float> mainOutputBuffer { 2, internalBlockSize };
    std::array<juce::AudioBuffer<float>, 4> trackOutputBuffers;
    juce::AudioBuffer<float> reverbSendBus { 2, internalBlockSize };
    juce::AudioBuffer<float> delaySendBus { 2, internalBlockSize };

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

    // Per host call: which internal block holds a counted bar start, how many
    // blocks were rendered so far.
    int barBlockIndex = -1;
    int blocksRendered = 0;

    std::unordered_set<PatchLoadingListener*> patchLoadingListeners;
    std::unordered_set<UIListener*> uiListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornakiteAudioProcessor)
};
