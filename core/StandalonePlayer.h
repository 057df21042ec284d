#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

/** Plays a processor through an audio device with every input bus the
    device can feed, where the framework's player feeds only the main one.

    The device's input channels go to the processor's stereo input buses in
    pairs by their number on the device: channels 1 and 2 to the first bus,
    3 and 4 to the second, up to four buses (eight channels; a channel past
    them is not used). A bus of which the device gives at least one channel
    is on; the others are off, and the processor shows them as unavailable.
    A bus the device gives one channel of (a one-channel device, or a pair
    of which one port is connected) has that channel on both sides. The
    processor always gets its full stereo main output; the device's first
    two output channels play it, and a device that gives only one of them
    plays both sides mixed on it. Its other output channels stay silent.

    Which channels the device gives (its active channels; under JACK, the
    connected ports) is read at each start of the device, a change of the
    connections included, and the processor's layout follows. The input
    reads as silence while `muteInput` holds.

    MIDI from the device manager's inputs reaches the processor at the start
    of the next block, through a lock-free queue of short messages (longer
    ones are dropped, as the processor reads none).

    Thread contract: `setProcessor` on the message thread while the player
    is no device's callback. The device calls `audioDeviceAboutToStart` and
    `audioDeviceStopped` while it is not processing (on the thread that
    opens, restarts or closes it); `prepare` and `release` belong to the same
    thread. `audioDeviceIOCallbackWithContext` and `process` run on the audio
    thread and neither allocate, lock nor wait. `handleIncomingMidiMessage`
    on one MIDI thread at a time.
*/
class StandalonePlayer : public juce::AudioIODeviceCallback,
                         public juce::MidiInputCallback
{
public:
    static constexpr int numInputBuses = 4;
    static constexpr int maxInputChannels = 2 * numInputBuses;

    /** `muteInput` may be null: the input is never muted. */
    explicit StandalonePlayer (const std::atomic<bool>* muteInput = nullptr);
    ~StandalonePlayer() override;

    /** The processor to play (null: silence); it is prepared at the next start. */
    void setProcessor (juce::AudioProcessor* processorToPlay);
    juce::AudioProcessor* getProcessor() const noexcept { return processor; }

    /** Lays the processor's buses out for a device whose active channels
        are these (bit n: the device's channel n + 1) and prepares it. */
    void prepare (const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs,
                  double sampleRate, int blockSize);
    void release();

    /** One device callback: `inputs` and `outputs` hold the active channels
        in the order of their numbers. */
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept;

    /** The processor channel a device input fills (-1: none), by the input's
        place among the active inputs. */
    int getInputDestination (int activeInput) const noexcept;

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    /** What the processor's play head says: no host transport, the time the
        device has played since it started. */
    class Clock : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;

        std::atomic<juce::int64> samples{0};
        double sampleRate = 44100.0;
    };

    struct ShortMessage
    {
        juce::uint8 bytes[3]{};
        int size = 0;
    };

    void processPiece (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int offset, int numSamples) noexcept;
    void takeMidi() noexcept;

    const std::atomic<bool>* muteInput;
    juce::AudioProcessor* processor = nullptr;
    bool prepared = false;
    int maximumBlock = 0;

    // Set by prepare while the device does not process, read by the audio thread.
    std::array<int, maxInputChannels> inputDestination{};            // by active input
    std::array<int, numInputBuses> halfBusSource{}, halfBusTarget{}; // a bus given one side: copy from, to
    int processChannels = 0;
    int mainLeft = 0, mainRight = 1;
    std::vector<int> outputSource; // by active output: 0 left, 1 right, 2 both mixed, -1 silence

    juce::AudioBuffer<float> work;
    std::vector<float*> workChannels;
    juce::MidiBuffer midiBlock;

    static constexpr int midiQueueSize = 1024;
    static constexpr int midiEventBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16) + 3);
    juce::AbstractFifo midiFifo{midiQueueSize};
    std::array<ShortMessage, midiQueueSize> midiQueue{};

    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (StandalonePlayer)
};
