#pragma once

#include "LV2ValueTeller.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <vector>

/** One instance of the LV2 plug-in: JUCE's wrapper's instance, with what the
    wrapper leaves to its host done here.

    - Audio inputs: the record inputs are optional to connect, and the wrapper
      copies every input port in run() unchecked. Each audio input is
      connected to `silence` as the instance is made, and one the host
      connects to null reads it instead (the two halves of one mend: a host
      may never connect a port, or connect it to null).
    - A block longer than the maximum the host declared (which the wrapper is
      prepared for, and `silence` holds) is run in pieces of at most that
      length, each with its share of the input sequence, the audio ports
      connected at the piece's frames and the outputs' messages gathered
      into the host's sequence: nothing reads past a buffer, nothing grows.
    - The host learns every parameter's value (LV2ValueTeller).
    - The state keeps the files it names through the host's map
      (LV2StateFiles), and after a restore every value goes to the host.

    Thread contract: made, saved, restored and destroyed on the host's
    threads for those; `connect` on any thread, the audio thread included;
    `run` on the audio thread, where it neither allocates, locks nor waits
    beyond what the wrapper's own run does.
*/
class LV2Instance
{
public:
    /** The ports before the wrapper's own: audio inputs, then audio outputs. */
    struct Layout
    {
        uint32_t audioInputs = 0;
        uint32_t audioOutputs = 0;
    };

    /** Makes the wrapper's instance with `descriptor` (the wrapper's own
        functions); null when it refuses, as the wrapper would. `silence`
        holds at least the maximum block length the features declare. */
    static std::unique_ptr<LV2Instance> create (const LV2_Descriptor& descriptor, double rate, const char* bundlePath,
                                                const LV2_Feature* const* features, const Layout& layout, const float* silence);

    ~LV2Instance();

    LV2Instance (const LV2Instance&) = delete;
    LV2Instance& operator= (const LV2Instance&) = delete;

    /** The wrapper's handle (its editor reaches the instance through it). */
    LV2_Handle getWrapperHandle() const noexcept { return wrapper; }

    void connect (uint32_t port, void* data) noexcept;
    void activate() noexcept;
    void run (uint32_t frames) noexcept;
    void deactivate() noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                              const LV2_Feature* const* features);

    /** The port indices of the wrapper's input and output sequences. */
    uint32_t sequenceInputPort() const noexcept { return layout.audioInputs + layout.audioOutputs; }
    uint32_t sequenceOutputPort() const noexcept { return sequenceInputPort() + 1; }

private:
    LV2Instance (const LV2_Descriptor& descriptor, LV2_Handle wrapperHandle, juce::AudioProcessor& processor, const LV2_URID_Map& map,
                 const Layout& layout, const float* silence, uint32_t maximumBlock, uint32_t sequenceBytes);

    bool isAudioInput (uint32_t port) const noexcept { return port < layout.audioInputs; }
    bool isAudioPort (uint32_t port) const noexcept { return port < layout.audioInputs + layout.audioOutputs; }

    void runInPieces (uint32_t frames, uint32_t outputCapacity) noexcept;
    void connectWrapperAudio (uint32_t offset) noexcept;

    const LV2_Descriptor& descriptor;
    LV2_Handle wrapper;
    const LV2_URID_Map map;
    const Layout layout;
    const float* const silence;
    const uint32_t maximumBlock;
    const LV2_URID atomSequence;

    /** The host's connections, as it made them (null where it never connected). */
    std::vector<void*> connections;

    LV2ValueTeller teller;

    /** The pieces' own input and output sequences, made once. */
    std::vector<uint64_t> pieceInput, pieceOutput;
};
