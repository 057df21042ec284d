/*
 * Wraps one JUCE wrapper instance so the host's calls reach it through this class. create checks
 * the host's map and declared maximum block length, has the wrapper instantiate inside a
 * CreatedProcessorScope to catch the processor it makes, and hands that processor to the teller.
 * connect records each host pointer and forwards it, putting the shared zeros in place of a null
 * audio input. run passes the input sequence to the teller, runs the wrapper whole or in pieces,
 * then lets the teller add to the output sequence. save and restore go through LV2StateFiles with
 * the wrapper's own state interface.
 */
#include "LV2Instance.h"

#include "LV2StateFiles.h"
#include "core/CreatedProcessorScope.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
    /** The bytes of each piece's sequences where the host names no sequence size. */
    constexpr uint32_t lv2DefaultSequenceBytes = 65536;

    // Returns the data of the first feature whose URI matches, or null when `features` is null or
    // none matches; the cast is unchecked, so the caller must name the type that URI carries.
    template <typename Data>
    const Data* lv2Feature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<const Data*> ((*f)->data);

        return nullptr;
    }

    /** An option's whole value, read as JUCE's wrapper reads it. */
    std::optional<int64_t> lv2WholeOption (const LV2_Feature* const* features, const char* key)
    {
        const auto* map = lv2Feature<LV2_URID_Map> (features, LV2_URID__map);
        const auto* options = lv2Feature<LV2_Options_Option> (features, LV2_OPTIONS__options);

        // Without both the map and the options array, no key or type can be compared, so the
        // option reads as absent.
        if (map == nullptr || options == nullptr)
            return {};

        const auto urid = [map] (const char* uri)
        { return map->map (map->handle, uri); };
        const auto wanted = urid (key);

        // The options array ends at the first entry whose value is null.
        for (auto* o = options; o->value != nullptr; ++o)
        {
            if (o->key != wanted)
                continue;

            // Only the first entry with the wanted key counts: a type or size that fits none of
            // these cases makes the option absent (the return below) rather than searching
            // further.
            if ((o->type == urid (LV2_ATOM__Int) || o->type == urid (LV2_ATOM__Bool)) && o->size == sizeof (int32_t))
                return *static_cast<const int32_t*> (o->value);
            if (o->type == urid (LV2_ATOM__Long) && o->size == sizeof (int64_t))
                return *static_cast<const int64_t*> (o->value);
            // Floating values are truncated toward zero, so 511.9 reads as 511.
            if (o->type == urid (LV2_ATOM__Float) && o->size == sizeof (float))
                return (int64_t) * static_cast<const float*> (o->value);
            if (o->type == urid (LV2_ATOM__Double) && o->size == sizeof (double))
                return (int64_t) * static_cast<const double*> (o->value);

            return {};
        }

        return {};
    }

    // Null when the descriptor has no extension_data or the wrapper offers no state interface.
    const LV2_State_Interface* lv2WrapperState (const LV2_Descriptor& descriptor)
    {
        return descriptor.extension_data != nullptr ? static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface))
                                                    : nullptr;
    }
} // namespace

std::unique_ptr<LV2Instance> LV2Instance::create (const LV2_Descriptor& descriptor, double rate, const char* bundlePath,
                                                  const LV2_Feature* const* features, const Layout& layout, const float* silence)
{
    const auto* map = lv2Feature<LV2_URID_Map> (features, LV2_URID__map);
    const auto block = lv2WholeOption (features, LV2_BUF_SIZE__maxBlockLength);

    // The same refusals as the descriptor's instantiate, plus a null `silence`, which every
    // unconnected input would otherwise read.
    if (map == nullptr || !block.has_value() || *block < 1 || silence == nullptr)
        return {};

    LV2_Handle handle = nullptr;
    juce::AudioProcessor* processor = nullptr;

    {
        // The scope covers only the wrapper's instantiate, so getCreated names the processor that
        // call made, or null.
        const CreatedProcessorScope making;
        handle = descriptor.instantiate (&descriptor, rate, bundlePath, features);
        processor = making.getCreated();
    }

    if (handle == nullptr)
        return {};

    // Without its processor the teller cannot be built, so the wrapper's instance is cleaned up
    // and the instance refused.
    if (processor == nullptr)
    {
        descriptor.cleanup (handle);
        return {};
    }

    // A host sequence size of 512 becomes 1024 and one of 100 MB becomes 16 MiB; the block length
    // is capped at INT_MAX.
    const auto sequenceBytes = lv2WholeOption (features, LV2_BUF_SIZE__sequenceSize).value_or (lv2DefaultSequenceBytes);
    return std::unique_ptr<LV2Instance> (new LV2Instance (descriptor, handle, *processor, *map, layout, silence,
                                                          (uint32_t) std::min<int64_t> (*block, std::numeric_limits<int>::max()),
                                                          (uint32_t) std::clamp<int64_t> (sequenceBytes, 1024, 1 << 24)));
}

// connections relies on `layout` being declared before it: audio ports plus the two sequence
// ports, all null. The piece buffers are 64-bit words, which keeps the atoms 8-byte aligned; 65536
// bytes make 8192 words, and 1025 round up to 129 words.
LV2Instance::LV2Instance (const LV2_Descriptor& d, LV2_Handle wrapperHandle, juce::AudioProcessor& processor, const LV2_URID_Map& m,
                          const Layout& l, const float* zeros, uint32_t maximum, uint32_t sequenceBytes)
    : descriptor (d)
    , wrapper (wrapperHandle)
    , map (m)
    , layout (l)
    , silence (zeros)
    , maximumBlock (maximum)
    , atomSequence (m.map (m.handle, LV2_ATOM__Sequence))
    , connections (layout.audioInputs + layout.audioOutputs + 2, nullptr)
    , teller (processor, m, d.URI)
    , pieceInput ((sequenceBytes + 7) / 8)
    , pieceOutput ((sequenceBytes + 7) / 8)
{
    // The first half of the mend: an input the host never connects reads zeros.
    for (uint32_t port = 0; port < layout.audioInputs; ++port)
        descriptor.connect_port (wrapper, port, const_cast<float*> (silence));
}

LV2Instance::~LV2Instance()
{
    descriptor.cleanup (wrapper);
}

// A port past the known ones is not recorded but still forwarded. What is recorded is the host's
// own pointer, null included, so connectWrapperAudio can tell which inputs the host left empty.
void LV2Instance::connect (uint32_t port, void* data) noexcept
{
    if (port < connections.size())
        connections[port] = data;

    // The second half: an input the host connects to null reads zeros.
    if (data == nullptr && isAudioInput (port))
        data = const_cast<float*> (silence);

    descriptor.connect_port (wrapper, port, data);
}

void LV2Instance::activate() noexcept
{
    if (descriptor.activate != nullptr)
        descriptor.activate (wrapper);
}

void LV2Instance::deactivate() noexcept
{
    if (descriptor.deactivate != nullptr)
        descriptor.deactivate (wrapper);
}

// The output atom's size is its capacity as the host hands it in, and the run replaces it with
// what was written, so it is read first.
void LV2Instance::run (uint32_t frames) noexcept
{
    auto* output = static_cast<LV2_Atom_Sequence*> (connections[sequenceOutputPort()]);
    const auto capacity = output != nullptr ? output->atom.size : 0u;

    teller.readInput (static_cast<const LV2_Atom_Sequence*> (connections[sequenceInputPort()]));

    // With a maximum of 512, a 1300-frame block runs as pieces of 512, 512 and 276.
    if (frames <= maximumBlock)
        descriptor.run (wrapper, frames);
    else
        runInPieces (frames, capacity);

    teller.writeOutput (output, capacity);
}

// Each audio port is connected at the host's buffer plus `offset`. An input the host left null
// gets the zeros from their start, as they hold maximumBlock frames, enough for any piece. A null
// output stays null.
void LV2Instance::connectWrapperAudio (uint32_t offset) noexcept
{
    for (uint32_t port = 0; port < layout.audioInputs + layout.audioOutputs; ++port)
    {
        auto* data = static_cast<float*> (connections[port]);

        if (data == nullptr && isAudioInput (port))
            descriptor.connect_port (wrapper, port, const_cast<float*> (silence));
        else
            descriptor.connect_port (wrapper, port, data != nullptr ? data + offset : nullptr);
    }
}

void LV2Instance::runInPieces (uint32_t frames, uint32_t outputCapacity) noexcept
{
    const auto* input = static_cast<const LV2_Atom_Sequence*> (connections[sequenceInputPort()]);
    auto* output = static_cast<LV2_Atom_Sequence*> (connections[sequenceOutputPort()]);
    auto* pieceIn = reinterpret_cast<LV2_Atom_Sequence*> (pieceInput.data());
    auto* pieceOut = reinterpret_cast<LV2_Atom_Sequence*> (pieceOutput.data());
    // The whole piece buffer in bytes, atom header included.
    const auto pieceBytes = (uint32_t) (pieceInput.size() * sizeof (uint64_t));

    // The host's output: an empty sequence the pieces' messages join.
    const bool hasOutput = output != nullptr && outputCapacity >= sizeof (LV2_Atom_Sequence);

    // Only the header is reset here; the capacity was already saved by run.
    if (hasOutput)
    {
        output->atom.type = atomSequence;
        output->atom.size = sizeof (LV2_Atom_Sequence_Body);
        output->body.unit = 0;
        output->body.pad = 0;
    }

    // For the whole loop the wrapper's sequence ports point at the piece buffers; the host's
    // pointers come back after it.
    descriptor.connect_port (wrapper, sequenceInputPort(), pieceIn);
    descriptor.connect_port (wrapper, sequenceOutputPort(), pieceOut);

    for (uint32_t start = 0; start < frames; start += maximumBlock)
    {
        const auto length = std::min (maximumBlock, frames - start);
        // The last piece is the one that reaches the block's end.
        const bool last = start + length >= frames;

        // This piece's share of the input: its events, at their frames within it.
        pieceIn->atom.type = atomSequence;
        pieceIn->atom.size = sizeof (LV2_Atom_Sequence_Body);
        pieceIn->body.unit = 0;
        pieceIn->body.pad = 0;

        // Only a frame-timed sequence (unit 0) is split; otherwise every piece gets an empty
        // input.
        if (input != nullptr && input->atom.type == atomSequence && input->body.unit == 0)
        {
            LV2_ATOM_SEQUENCE_FOREACH (input, event)
            {
                const auto time = event->time.frames;

                // Events before this piece went to an earlier one; the first piece, with start 0,
                // also takes events with negative times.
                if (time < (int64_t) start && start > 0)
                    continue;
                // Events are in time order, so the first one past this piece ends its share,
                // except in the last piece, which takes every remaining event.
                if (time >= (int64_t) (start + length) && !last)
                    break;

                // Each event takes its header plus its body padded to 8 bytes.
                const auto bytes = (uint32_t) (sizeof (LV2_Atom_Event) + lv2_atom_pad_size (event->body.size));

                // An event that does not fit leaves it and the piece's later events out.
                if (sizeof (LV2_Atom) + pieceIn->atom.size + bytes > pieceBytes)
                    break;

                auto* copy = reinterpret_cast<LV2_Atom_Event*> (reinterpret_cast<uint8_t*> (&pieceIn->body) + pieceIn->atom.size);
                std::memcpy (copy, event, sizeof (LV2_Atom_Event) + event->body.size);
                // Times become frames within the piece, clamped into it: in a last piece starting
                // at 1024 with 276 frames, an event at 1400 lands at frame 275.
                copy->time.frames = std::clamp<int64_t> (time - (int64_t) start, 0, (int64_t) length - 1);
                pieceIn->atom.size += bytes;
            }
        }

        // Type 0 and the buffer's full size tell the wrapper how much room it may write into.
        pieceOut->atom.type = 0;
        pieceOut->atom.size = pieceBytes;
        connectWrapperAudio (start);
        descriptor.run (wrapper, length);

        // Skipped when the host has no output, the wrapper wrote no sequence, or it reports more
        // than the buffer's body holds.
        if (!hasOutput || pieceOut->atom.type != atomSequence || pieceOut->atom.size > pieceBytes - sizeof (LV2_Atom))
            continue;

        // Its messages join the host's output, at their frames in the whole block.
        LV2_ATOM_SEQUENCE_FOREACH (pieceOut, event)
        {
            const auto bytes = (uint32_t) (sizeof (LV2_Atom_Event) + lv2_atom_pad_size (event->body.size));

            // A message that does not fit the host's capacity is dropped, along with the rest of
            // this piece.
            if (sizeof (LV2_Atom) + output->atom.size + bytes > outputCapacity)
                break;

            auto* copy = reinterpret_cast<LV2_Atom_Event*> (reinterpret_cast<uint8_t*> (&output->body) + output->atom.size);
            std::memcpy (copy, event, sizeof (LV2_Atom_Event) + event->body.size);
            // A message at frame 10 of the piece starting at 1024 lands at frame 1034 of the
            // block.
            copy->time.frames = event->time.frames + (int64_t) start;
            output->atom.size += bytes;
        }
    }

    // The host's connections again, for the blocks to come.
    connectWrapperAudio (0);
    // The host's sequence pointers are restored as they were recorded, null included.
    descriptor.connect_port (wrapper, sequenceInputPort(), connections[sequenceInputPort()]);
    descriptor.connect_port (wrapper, sequenceOutputPort(), connections[sequenceOutputPort()]);
}

// Fails as unknown when the wrapper offers no save.
LV2_State_Status LV2Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features)
{
    const auto* state = lv2WrapperState (descriptor);

    if (state == nullptr || state->save == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    return LV2StateFiles::save (state->save, wrapper, descriptor.URI, map, store, handle, flags, features);
}

LV2_State_Status LV2Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                                       const LV2_Feature* const* features)
{
    const auto* state = lv2WrapperState (descriptor);

    if (state == nullptr || state->restore == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    const auto status = LV2StateFiles::restore (state->restore, wrapper, descriptor.URI, map, retrieve, handle, flags, features);

    // Whatever the state set, the host hears every value with the next block.
    teller.tellAllSoon();
    // The wrapper's status is returned as is; the values are told whatever it says.
    return status;
}
