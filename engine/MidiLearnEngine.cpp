/*
 * Runs MIDI learn: each target set on the message thread gets a fresh nonzero generation, and the
 * audio thread packs the next controller into one atomic word tagged with it, which the getters
 * accept only while it matches. Assigning stores the capture, rebuilds the double-buffered
 * dispatch table and clears the target; otherwise handleMidiMessage looks each controller up in
 * the active table and passes its scaled value to the host.
 */
#include "MidiLearnEngine.h"

#include <map>
#include <thread>

namespace
{
    // Bit 16 marks a stored capture, so a packed word is never zero and the cleared word 0 reads
    // as none.
    constexpr std::uint64_t captureValid = 1u << 16;
    constexpr int captureValueShift = 17;

    // generation << 32 | controller value << 17 | valid | channel << 8 | number
    std::uint64_t packCapture (std::uint32_t generation, int channel, int number, int value) noexcept
    {
        // Generation 3, channel 2, controller 7 and value 100 give 0x3'00C9'0207: 100 << 17 is
        // 0xC80000, plus 0x10000 for valid, 0x200 for the channel and 7.
        return ((std::uint64_t) generation << 32) | ((std::uint64_t) (value & 0x7f) << captureValueShift) | captureValid | ((std::uint64_t) channel << 8) | (std::uint64_t) number;
    }
} // namespace

MidiLearnEngine::MidiLearnEngine (MidiLearnEngineHost& h, MidiMappingStore& s)
    : host (h)
    , store (s)
{
    rebuildLookup();
    store.addListener (this);
}

MidiLearnEngine::~MidiLearnEngine()
{
    store.removeListener (this);
}

//==============================================================================
void MidiLearnEngine::setTarget (const juce::String& parameterID)
{
    learnTarget = parameterID;
    // A capture the audio thread still stores with the old generation after this is rejected by
    // the getters' tag check.
    capture.store (0);

    if (parameterID.isEmpty())
    {
        targetGeneration.store (0);
        return;
    }

    // Zero means no target, so a wrapped counter skips it.
    if (++lastGeneration == 0)
        ++lastGeneration;

    targetGeneration.store (lastGeneration);
}

void MidiLearnEngine::setLearnModeActive (bool active)
{
    if (learnMode.load() == active)
        return;

    learnMode.store (active);

    // Leaving learn mode drops target and capture without a learnTargetCleared call; listeners
    // learn of it only through learnModeChanged (false).
    if (!active)
        setTarget ({});

    listeners.call ([active] (Listener& l)
                    { l.learnModeChanged (active); });
}

void MidiLearnEngine::setLearnTarget (const juce::String& parameterID)
{
    // Learn mode is switched on and announced even when the host then refuses the target.
    if (!learnMode.load())
    {
        learnMode.store (true);
        listeners.call ([] (Listener& l)
                        { l.learnModeChanged (true); });
    }

    // A refused identifier leaves the previous target and its capture as they were.
    if (!host.canLearnParameter (parameterID))
        return;

    setTarget (parameterID);
    listeners.call ([&parameterID] (Listener& l)
                    { l.learnTargetChanged (parameterID); });
}

void MidiLearnEngine::clearLearnTarget()
{
    const bool hadTarget = hasLearnTarget();
    setTarget ({});

    if (hadTarget)
        listeners.call ([] (Listener& l)
                        { l.learnTargetCleared(); });
}

void MidiLearnEngine::cancelLearnTarget()
{
    setTarget ({});
    listeners.call ([] (Listener& l)
                    { l.learnTargetCleared(); });
}

//==============================================================================
bool MidiLearnEngine::hasCapturedMapping() const noexcept
{
    const auto generation = targetGeneration.load();
    const auto captured = capture.load (std::memory_order_acquire);
    // The capture counts only when its valid bit is set and its tag equals the current target's
    // generation.
    return generation != 0 && (captured & captureValid) != 0 && (std::uint32_t) (captured >> 32) == generation;
}

std::optional<MidiMapping> MidiLearnEngine::getCapturedMapping() const
{
    const auto generation = targetGeneration.load();
    const auto captured = capture.load (std::memory_order_acquire);

    if (generation == 0 || (captured & captureValid) == 0 || (std::uint32_t) (captured >> 32) != generation)
        return std::nullopt;

    MidiMapping mapping;
    mapping.parameterID = learnTarget;
    mapping.sourceType = MidiMapping::controller;
    mapping.channel = (int) ((captured >> 8) & 0xff);
    mapping.number = (int) (captured & 0xff);
    return mapping;
}

float MidiLearnEngine::getCapturedValue() const noexcept
{
    const auto generation = targetGeneration.load();
    const auto captured = capture.load (std::memory_order_acquire);

    if (generation == 0 || (captured & captureValid) == 0 || (std::uint32_t) (captured >> 32) != generation)
        return 0.0f;

    // Bits 17 to 23 hold the raw value; 100 gives 100 / 127, about 0.787.
    return (float) ((captured >> captureValueShift) & 0x7f) / 127.0f;
}

std::optional<MidiMapping> MidiLearnEngine::getConflictingMapping() const
{
    const auto captured = getCapturedMapping();

    if (!captured)
        return std::nullopt;

    auto existing = store.findBySource (MidiMapping::controller, captured->channel, captured->number);

    if (existing && existing->parameterID != captured->parameterID)
        return existing;

    return std::nullopt;
}

std::optional<MidiMapping> MidiLearnEngine::getMappingForParameter (const juce::String& parameterID) const
{
    return store.findByParameter (parameterID);
}

//==============================================================================
void MidiLearnEngine::assignCapturedMapping (UndoMode undoMode)
{
    const auto captured = getCapturedMapping();

    if (!captured)
        return;

    store.setMapping (*captured, undoMode);
    // The table is rebuilt before the host is told, so the learned controller dispatches from then
    // on.
    rebuildLookup();
    host.midiMappingsChanged();

    const MidiMapping learned = *captured;
    // Clearing the target after storing lets the next move of that controller dispatch instead of
    // being captured again.
    setTarget ({});
    listeners.call ([&learned] (Listener& l)
                    { l.mappingLearned (learned); });
}

void MidiLearnEngine::assignCapturedMappingReplacingConflict (UndoMode undoMode)
{
    if (const auto conflict = getConflictingMapping())
        store.clearMapping (conflict->parameterID, undoMode);

    assignCapturedMapping (undoMode);
}

void MidiLearnEngine::clearMapping (const juce::String& parameterID, UndoMode undoMode)
{
    store.clearMapping (parameterID, undoMode);
    rebuildLookup();
    host.midiMappingsChanged();
}

void MidiLearnEngine::rebuildMappingTable()
{
    rebuildLookup();
}

void MidiLearnEngine::rebuildLookup()
{
    // The table not in use is rewritten; after the swap, wait until no audio
    // callback still reads the old one, so the next rebuild may reuse it.
    const juce::ScopedLock sl (rebuildLock);

    auto* spare = activeTable.load() == &tables[0] ? &tables[1] : &tables[0];
    spare->slots.fill (0);
    spare->parameterIDs.clear();
    std::map<juce::String, std::uint16_t> slotOfID;

    for (const auto& mapping : store.readMappings())
    {
        // Non-controller mappings and sources outside channels 1..16 or numbers 0..127 get no slot
        // and never dispatch.
        if (mapping.sourceType != MidiMapping::controller || mapping.channel < 1 || mapping.channel > numChannels || mapping.number < 0 || mapping.number >= numControllers)
            continue;

        auto found = slotOfID.find (mapping.parameterID);

        if (found == slotOfID.end())
        {
            // Slots are 16-bit with 0 meaning none, so at most 0xffff identifiers fit; further new
            // ones are skipped.
            if (spare->parameterIDs.size() >= 0xffff)
                continue;

            spare->parameterIDs.push_back (mapping.parameterID);
            // The slot stored is the identifier's index plus one: the first identifier gets 1 and
            // is read back as parameterIDs[0].
            found = slotOfID.emplace (mapping.parameterID, (std::uint16_t) spare->parameterIDs.size()).first;
        }

        // Channel 2, controller 7 lands at (2 - 1) * 128 + 7 = 135; a later mapping of that source
        // overwrites it.
        spare->slots[(size_t) ((mapping.channel - 1) * numControllers + mapping.number)] = found->second;
    }

    activeTable.store (spare);

    while (audioReaders.load() != 0)
        std::this_thread::yield();
}

//==============================================================================
bool MidiLearnEngine::handleMidiMessage (const juce::MidiMessage& message) noexcept
{
    if (!message.isController())
        return false;

    const int channel = message.getChannel();
    const int number = message.getControllerNumber();

    if (channel < 1 || channel > numChannels || number < 0 || number >= numControllers)
        return false;

    // With a target, every in-range controller is captured and consumed without dispatch; each
    // later one overwrites the capture.
    if (const auto generation = targetGeneration.load(); generation != 0)
    {
        capture.store (packCapture (generation, channel, number, message.getControllerValue()), std::memory_order_release);
        return true;
    }

    // The count rises before the pointer is loaded, so a rebuild that swaps after this load waits
    // for this reader to finish.
    audioReaders.fetch_add (1);
    const auto* table = activeTable.load();
    const auto slot = table->slots[(size_t) ((channel - 1) * numControllers + number)];
    bool consumed = false;

    if (slot != 0)
    {
        const float value = juce::jlimit (0.0f, 1.0f, (float) message.getControllerValue() / 127.0f);
        host.applyLearnedMidiValue (table->parameterIDs[(size_t) (slot - 1)], value);
        consumed = true;
    }

    audioReaders.fetch_sub (1);
    return consumed;
}
