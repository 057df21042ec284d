/*
 * Keeps an LV2 host's view of the parameter values in step with the processor around each block.
 * The constructor maps every URI once and builds `parameters` with `byUrid`, a sorted index that
 * `indexOf` searches. `readInput` marks the values the host asked for and records those it set.
 * `writeOutput` then retypes the wrapper's float patch:Set values and appends one patch:Set per
 * parameter asked for or changed, written through a forge bound to the output buffer. Each Told's
 * `value` and `asked` are the state the two calls share, and for each block `readInput` comes
 * first.
 */
#include "LV2ValueTeller.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    /** A change smaller than this (of the normalised value) is one the host need not hear. */
    constexpr float lv2UnheardChange = 1.0e-6f;
} // namespace

// With a linear range of 0 to 10, a plain 5 becomes 0.5.
float LV2ValueTeller::normalised (const Told& told, float plain) noexcept
{
    // The value as the host gave it, not the step the parameter will take,
    // so that a value between steps is told back as the step it became.
    return told.parameter->getNormalisableRange().convertTo0to1 (plain);
}

LV2ValueTeller::ValueType LV2ValueTeller::valueTypeOf (const juce::AudioProcessorParameter& parameter)
{
    if (parameter.isBoolean())
        return ValueType::boolean;

    // Only a ranged, discrete parameter whose interval is positive and whose interval, start and
    // end are whole (within 1e-6) counts as integer: 0 to 12 in steps of 1 does, 0 to 1 in steps
    // of 0.5 stays real.
    if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter); ranged != nullptr && parameter.isDiscrete())
    {
        const auto& range = ranged->getNormalisableRange();
        const auto whole = [] (float v)
        { return std::abs (v - std::round (v)) < 1.0e-6f; };

        if (range.interval > 0.0f && whole (range.interval) && whole (range.start) && whole (range.end))
            return ValueType::integer;
    }

    return ValueType::real;
}

juce::String LV2ValueTeller::parameterUri (const char* pluginUri, const juce::AudioProcessorParameter& parameter)
{
    // As JUCE's wrapper names it: the plug-in's URI, ":", the identifier escaped for a URL.
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    // A parameter without an ID is named by its index as text.
    const auto id = withId != nullptr ? withId->paramID : juce::String (parameter.getParameterIndex());
    return juce::String (pluginUri) + ":" + juce::URL::addEscapeChars (id, true);
}

LV2ValueTeller::LV2ValueTeller (juce::AudioProcessor& processor, const LV2_URID_Map& map, const char* pluginUri)
{
    const auto urid = [&map] (const char* uri)
    { return map.map (map.handle, uri); };

    atomBlank = urid (LV2_ATOM__Blank);
    atomBool = urid (LV2_ATOM__Bool);
    atomDouble = urid (LV2_ATOM__Double);
    atomFloat = urid (LV2_ATOM__Float);
    atomInt = urid (LV2_ATOM__Int);
    atomLong = urid (LV2_ATOM__Long);
    atomObject = urid (LV2_ATOM__Object);
    atomSequence = urid (LV2_ATOM__Sequence);
    atomUrid = urid (LV2_ATOM__URID);
    patchGet = urid (LV2_PATCH__Get);
    patchProperty = urid (LV2_PATCH__property);
    patchSet = urid (LV2_PATCH__Set);
    patchSubject = urid (LV2_PATCH__subject);
    patchValue = urid (LV2_PATCH__value);
    // The subject a patch message must carry, when it names one, to be taken as addressed to this
    // instance.
    plugin = urid (pluginUri);
    // Only initialised here: `writeOutput` binds the forge to each block's output buffer.
    lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));

    for (auto* parameter : processor.getParameters())
    {
        Told told;
        told.parameter = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        told.urid = urid (parameterUri (pluginUri, *parameter).toRawUTF8());
        told.type = valueTypeOf (*parameter);
        // NaN makes the first `abs (current - value) <= lv2UnheardChange` false, so each parameter
        // is told once even without `tellAll`.
        told.value = std::numeric_limits<float>::quiet_NaN();

        // A parameter that is not ranged is mapped but kept out, since `normalised` and `append`
        // need its range.
        if (told.parameter == nullptr)
            continue;

        // The index is taken before `push_back`, so it is the Told's own position.
        byUrid.emplace_back (told.urid, (int) parameters.size());
        parameters.push_back (told);
    }

    // Pairs sort by URID first, which lets `indexOf` search by binary search.
    std::sort (byUrid.begin(), byUrid.end());
}

int LV2ValueTeller::indexOf (LV2_URID urid) const noexcept
{
    // Pairing with the lowest int finds the first entry of that URID whatever its index; -1 when
    // there is none.
    const auto found = std::lower_bound (byUrid.begin(), byUrid.end(), std::make_pair (urid, std::numeric_limits<int>::min()));
    return found != byUrid.end() && found->first == urid ? found->second : -1;
}

std::optional<float> LV2ValueTeller::numberIn (const LV2_Atom* atom) const noexcept
{
    // The types and sizes JUCE's wrapper reads a value of.
    if (atom == nullptr)
        return {};

    const auto* body = atom + 1;

    // The size checks keep a body of another size from being read as a number.
    if ((atom->type == atomBool || atom->type == atomInt) && atom->size == sizeof (int32_t))
        return (float) *reinterpret_cast<const int32_t*> (body);
    if (atom->type == atomLong && atom->size == sizeof (int64_t))
        return (float) *reinterpret_cast<const int64_t*> (body);
    if (atom->type == atomFloat && atom->size == sizeof (float))
        return *reinterpret_cast<const float*> (body);
    if (atom->type == atomDouble && atom->size == sizeof (double))
        return (float) *reinterpret_cast<const double*> (body);

    return {};
}

void LV2ValueTeller::readInput (const LV2_Atom_Sequence* input) noexcept
{
    if (input == nullptr || input->atom.type != atomSequence)
        return;

    LV2_ATOM_SEQUENCE_FOREACH (input, event)
    {
        if (event->body.type != atomObject && event->body.type != atomBlank)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != patchGet && object->body.otype != patchSet)
            continue;

        const LV2_Atom* subject = nullptr;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, patchSubject, &subject, patchProperty, &property, patchValue, &value, 0);

        // A message without a subject is taken as this plug-in's; one naming another subject is
        // skipped.
        if (subject != nullptr && (subject->type != atomUrid || reinterpret_cast<const LV2_Atom_URID*> (subject)->body != plugin))
            continue;

        if (property != nullptr && property->type != atomUrid)
            continue;

        // -1 both when no property is named and when the property is not a known parameter.
        const auto index = property != nullptr ? indexOf (reinterpret_cast<const LV2_Atom_URID*> (property)->body) : -1;

        if (object->body.otype == patchGet)
        {
            // A Get naming an unknown property marks nothing.
            if (property == nullptr)
                for (auto& told : parameters)
                    told.asked = true;
            else if (index >= 0)
                parameters[(size_t) index].asked = true;

            continue;
        }

        // A value the host sets is one it knows (the wrapper reads only atom:Object messages).
        if (index >= 0 && event->body.type == atomObject)
            if (const auto number = numberIn (value))
                parameters[(size_t) index].value = normalised (parameters[(size_t) index], *number);
    }
}

bool LV2ValueTeller::append (const Told& told, float current, int64_t frame) noexcept
{
    // Checked before any byte is written, so no partial event is left in the output when the room
    // runs out.
    if (forge.offset + setEventBytes > forge.size)
        return false;

    // The host hears plain values, as the description names them.
    const auto plain = told.parameter->convertFrom0to1 (current);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, frame);
    lv2_atom_forge_object (&forge, &object, 0, patchSet);
    lv2_atom_forge_key (&forge, patchProperty);
    lv2_atom_forge_urid (&forge, told.urid);
    lv2_atom_forge_key (&forge, patchValue);

    switch (told.type)
    {
        case ValueType::boolean:
            lv2_atom_forge_bool (&forge, plain >= 0.5f);
            break;
        case ValueType::integer:
            // Rounds half away from zero: 2.5 is sent as 3.
            lv2_atom_forge_int (&forge, (int32_t) std::lround (plain));
            break;
        case ValueType::real:
            lv2_atom_forge_float (&forge, plain);
            break;
    }

    lv2_atom_forge_pop (&forge, &object);
    return true;
}

void LV2ValueTeller::writeOutput (LV2_Atom_Sequence* output, uint32_t capacity) noexcept
{
    // The wrapper's events must already fit inside `capacity`, or nothing is read or appended.
    if (output == nullptr || output->atom.type != atomSequence || capacity < sizeof (LV2_Atom_Sequence) || output->atom.size > capacity - sizeof (LV2_Atom))
        return;

    // The wrapper's own messages: each value in the type the description
    // names (a Float's four bytes become an Int's or a Bool's), and known.
    int64_t lastFrame = 0;

    LV2_ATOM_SEQUENCE_FOREACH (output, event)
    {
        // Appended events take the latest frame seen, so the sequence stays in time order.
        lastFrame = std::max (lastFrame, event->time.frames);

        if (event->body.type != atomObject)
            continue;

        auto* object = reinterpret_cast<LV2_Atom_Object*> (&event->body);

        if (object->body.otype != patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

        // Only Float values are retyped; a value of any other type is left as the wrapper wrote
        // it.
        if (property == nullptr || property->type != atomUrid || value == nullptr || value->type != atomFloat || value->size != sizeof (float))
            continue;

        const auto index = indexOf (reinterpret_cast<const LV2_Atom_URID*> (property)->body);

        if (index < 0)
            continue;

        auto& told = parameters[(size_t) index];
        auto* atom = const_cast<LV2_Atom*> (value);
        const auto plain = *reinterpret_cast<const float*> (atom + 1);
        // The wrapper's message tells the host this value, so it counts as heard and answers any
        // Get.
        told.value = normalised (told, plain);
        told.asked = false;

        if (told.type == ValueType::boolean)
        {
            // Bool and Int bodies are four bytes like Float, so the atom's size stays valid: a
            // plain 0.4 becomes Bool 0, and 3.6 becomes Int 4.
            atom->type = atomBool;
            *reinterpret_cast<int32_t*> (atom + 1) = plain >= 0.5f ? 1 : 0;
        }
        else if (told.type == ValueType::integer)
        {
            atom->type = atomInt;
            *reinterpret_cast<int32_t*> (atom + 1) = (int32_t) std::lround (plain);
        }
    }

    // The exchange clears the request, so one `tellAllSoon` tells each value once; acquire pairs
    // with its release store.
    if (tellAll.exchange (false, std::memory_order_acquire))
        for (auto& told : parameters)
            told.asked = true;

    // Then every value the host was asked for or does not know, as far as the
    // room goes, after the wrapper's events (a sequence runs forward in time).
    const auto used = (uint32_t) lv2_atom_pad_size (output->atom.size);

    // Padding to the next 8-byte boundary can pass the room left; then nothing is appended.
    if (used > capacity - sizeof (LV2_Atom))
        return;

    // The padded size is kept so appended events start at an aligned offset after the wrapper's.
    output->atom.size = used;
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (output), capacity);
    forge.offset = (uint32_t) sizeof (LV2_Atom) + used;
    LV2_Atom_Forge_Frame sequence;
    // Pushed with the output as its frame, so each forged event grows the sequence's own size.
    lv2_atom_forge_push (&forge, &sequence, (LV2_Atom_Forge_Ref) output);

    for (auto& told : parameters)
    {
        // Normalised, the same scale as `told.value`.
        const auto current = told.parameter->getValue();

        if (!told.asked && std::abs (current - told.value) <= lv2UnheardChange)
            continue;

        // When full, the rest keep their `value` and `asked` and so go with the next block.
        if (!append (told, current, lastFrame))
            break;

        told.value = current;
        told.asked = false;
    }

    lv2_atom_forge_pop (&forge, &sequence);
}
