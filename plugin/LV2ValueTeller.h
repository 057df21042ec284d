#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

/** Keeps an LV2 host told of every parameter's value.

    JUCE's LV2 wrapper tells the host a parameter's value (a patch:Set in the
    output sequence) only when the parameter's listeners hear of a change, and
    never answers a patch:Get. So a host never learns the values an instance
    starts with, nor those a state, a cassette, a preset page or MIDI learn
    set without telling the listeners. This class, around each of the
    wrapper's blocks:
    - before it, reads the host's patch:Get messages (none named: every
      parameter; one named: that one) and the values the host's patch:Set
      messages give (the host knows those);
    - after it, gives the wrapper's own patch:Set messages the value type the
      description names (an atom:Bool for a switch, an atom:Int for a
      parameter of whole steps, as `valueTypeOf` says), and appends a
      patch:Set for every parameter whose value the host was asked for or
      does not know yet: all of them after `tellAllSoon` (at instantiation,
      after a state is restored), and any whose value changed since the host
      last heard it, however it changed. What the output has no room for goes
      with the next block.

    Thread contract: made on the thread that instantiates (it maps URIs);
    `tellAllSoon` on any thread; `readInput` and `writeOutput` on the host's
    audio thread, where they neither allocate, lock nor wait.
*/
class LV2ValueTeller
{
public:
    /** The atom type a parameter's value has in the description and in patch messages. */
    enum class ValueType
    {
        boolean, ///< atom:Bool: a switch
        integer, ///< atom:Int: a parameter of whole steps
        real     ///< atom:Float
    };

    static ValueType valueTypeOf (const juce::AudioProcessorParameter& parameter);

    /** Maps the URIs of the processor's parameters, as the description names them. */
    LV2ValueTeller (juce::AudioProcessor& processor, const LV2_URID_Map& map, const char* pluginUri);

    /** Every value goes to the host with the next block. Any thread. */
    void tellAllSoon() noexcept { tellAll.store (true, std::memory_order_release); }

    /** Reads the host's input sequence for the coming block. Audio thread. */
    void readInput (const LV2_Atom_Sequence* input) noexcept;

    /** Completes the output sequence the wrapper wrote. `capacity` is the
        size the host gave the output's atom before the block (the bytes the
        sequence may take, its header included). Audio thread. */
    void writeOutput (LV2_Atom_Sequence* output, uint32_t capacity) noexcept;

    /** The bytes of one patch:Set event this class writes. */
    static constexpr uint32_t setEventBytes = 72;

    /** The URI a parameter has in the description. */
    static juce::String parameterUri (const char* pluginUri, const juce::AudioProcessorParameter& parameter);

private:
    struct Told
    {
        juce::RangedAudioParameter* parameter = nullptr;
        LV2_URID urid = 0;
        ValueType type = ValueType::real;
        float value = 0.0f; ///< normalised, as the host last heard it; NaN when it never did
        bool asked = false;
    };

    static float normalised (const Told& told, float plain) noexcept;
    int indexOf (LV2_URID urid) const noexcept;
    std::optional<float> numberIn (const LV2_Atom* atom) const noexcept;
    bool append (const Told& told, float current, int64_t frame) noexcept;

    std::vector<Told> parameters;
    std::vector<std::pair<LV2_URID, int>> byUrid;
    std::atomic<bool> tellAll{true};
    LV2_Atom_Forge forge{};

    LV2_URID atomBlank, atomBool, atomDouble, atomFloat, atomInt, atomLong, atomObject, atomSequence, atomUrid;
    LV2_URID patchGet, patchProperty, patchSet, patchSubject, patchValue, plugin;
};
