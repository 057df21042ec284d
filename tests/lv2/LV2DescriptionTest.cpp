// The built Dravolune.lv2's description as hosts read it: every named step
// (lv2:scalePoint) read from the bundle and sent as a host sends it, with the
// atom type of the parameter's rdfs:range, sets the step it names; each
// parameter's kind, range, unit and default are the instrument's.

#include "LV2Host.h"
#include "core/ParameterIDs.h"
#include "core/ParameterSet.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace
{
    constexpr double describedRate = 48000.0;
    constexpr int describedBlock = 256;

    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
    constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";
    constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
    constexpr const char* unitsUnit = "http://lv2plug.in/ns/extensions/units#unit";
    constexpr const char* unitsPrefix = "http://lv2plug.in/ns/extensions/units#";

    std::string describedBundleFolder() { return juce::File (DRAVOLUNE_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString(); }

    struct DescribedPoint
    {
        std::string label;
        double value;
    };

    /** One parameter as the bundle's description gives it. */
    struct DescribedParameter
    {
        std::string id, range, unit;
        std::optional<double> defaultValue, minimum, maximum;
        std::vector<DescribedPoint> points;
    };

    std::optional<double> describedNumber (const lv2_host::World& world, const LilvNode* subject, const char* property)
    {
        auto* p = world.uri (property);
        auto* value = lilv_world_get (world.world, subject, p, nullptr);
        lilv_node_free (p);

        if (value == nullptr || !(lilv_node_is_float (value) || lilv_node_is_int (value)))
        {
            lilv_node_free (value);
            return std::nullopt;
        }

        const auto number = (double) lilv_node_as_float (value);
        lilv_node_free (value);
        return number;
    }

    /** Every parameter the plug-in says a host may write, read through lilv from the built bundle. */
    std::vector<DescribedParameter> describedParameters (const lv2_host::World& world)
    {
        std::vector<DescribedParameter> result;

        // Lilv reads a plug-in's data (dsp.ttl) when first asked of it.
        if (world.plugin == nullptr || lilv_plugin_get_num_ports (world.plugin) == 0)
            return result;

        auto* plugin = world.uri (lv2_host::pluginUri);
        const auto prefix = std::string (lv2_host::pluginUri) + ":";

        for (const auto& uri : world.objects (plugin, LV2_PATCH__writable))
        {
            DescribedParameter parameter;
            parameter.id = uri.rfind (prefix, 0) == 0 ? uri.substr (prefix.size()) : uri;
            auto* node = world.uri (uri.c_str());
            const auto ranges = world.objects (node, rdfsRange);
            parameter.range = ranges.size() == 1 ? ranges[0] : "";
            const auto units = world.objects (node, unitsUnit);
            parameter.unit = units.size() == 1 ? units[0] : "";
            parameter.defaultValue = describedNumber (world, node, LV2_CORE__default);
            parameter.minimum = describedNumber (world, node, LV2_CORE__minimum);
            parameter.maximum = describedNumber (world, node, LV2_CORE__maximum);

            auto* scalePoint = world.uri (LV2_CORE__scalePoint);
            auto* points = lilv_world_find_nodes (world.world, node, scalePoint, nullptr);

            LILV_FOREACH (nodes, i, points)
            {
                const auto* point = lilv_nodes_get (points, i);
                const auto labels = world.objects (point, rdfsLabel);
                const auto value = describedNumber (world, point, rdfValue);
                parameter.points.push_back ({labels.size() == 1 ? labels[0] : "", value.value_or (std::nan (""))});
            }

            lilv_nodes_free (points);
            lilv_node_free (scalePoint);
            lilv_node_free (node);
            result.push_back (std::move (parameter));
        }

        lilv_node_free (plugin);
        return result;
    }

    /** The parameter values the plug-in's own state holds (plain values), by identifier. */
    std::map<std::string, double> describedStateValues (lv2_host::Instance& instance)
    {
        std::map<std::string, double> values;
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (instance.savePluginState());

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
            for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                values[child->getStringAttribute ("id").toStdString()] = child->getDoubleAttribute ("value");

        return values;
    }

    /** The instrument's parameters, as it defines them, by identifier. */
    struct DescribedInstrument
    {
        DescribedInstrument()
        {
            for (auto& entry : ParameterSet::createParameterList (ParameterSet::Defaults{}))
            {
                byId[entry.parameter->getParameterID().toStdString()] = entry.parameter.get();
                entries.push_back (std::move (entry));
            }
        }

        /** The plain value of the step whose text is `label`, when exactly one step has it. */
        std::optional<double> stepNamed (const std::string& id, const std::string& label) const
        {
            const auto* parameter = byId.at (id);
            const auto& range = parameter->getNormalisableRange();
            std::optional<double> found;

            for (auto plain = range.start; plain <= range.end; plain += range.interval)
            {
                if (parameter->getText (parameter->convertTo0to1 (plain), 1024).toStdString() != label)
                    continue;

                if (found.has_value())
                    return std::nullopt;

                found = plain;
            }

            return found;
        }

        std::vector<ParameterSet::Entry> entries;
        std::map<std::string, juce::RangedAudioParameter*> byId;
    };
} // namespace

TEST (LV2Description, EveryNamedStepSentAsAHostSendsItSetsTheStepItNames)
{
    lv2_host::World world (describedBundleFolder());
    ASSERT_NE (world.plugin, nullptr);
    const DescribedInstrument instrument;
    const auto parameters = describedParameters (world);
    ASSERT_EQ (parameters.size(), (size_t) ParameterSet::numParameters);

    int points = 0, passed = 0;

    for (const auto& parameter : parameters)
    {
        if (parameter.points.empty())
            continue;

        SCOPED_TRACE (parameter.id);
        ASSERT_EQ (instrument.byId.count (parameter.id), 1u);

        // A new instance for each step, which the host sends with the atom
        // type the description names, in the block it runs next.
        std::set<double> stepsSet;

        for (const auto& point : parameter.points)
        {
            SCOPED_TRACE (point.label);
            ++points;
            const auto expected = instrument.stepNamed (parameter.id, point.label);
            ASSERT_TRUE (expected.has_value()) << "the label names one step of the parameter";

            lv2_host::Instance instance (world, describedRate, describedBlock);
            ASSERT_TRUE (instance.isValid());
            const auto type = world.urids.toUrid (parameter.range.c_str());
            ASSERT_TRUE (instance.setParameterAs (0, instance.parameterUrid (parameter.id), type, point.value)) << parameter.range;
            instance.run (describedBlock);
            testing_support::runMessageLoop (1);

            const auto values = describedStateValues (instance);
            const auto found = values.find (parameter.id);
            ASSERT_NE (found, values.end()) << "the state holds the parameter";
            EXPECT_EQ (found->second, *expected) << "sent " << point.value;

            if (found->second == *expected)
                ++passed;

            stepsSet.insert (*expected);
        }

        // The steps are named whole: each once.
        const auto& range = instrument.byId.at (parameter.id)->getNormalisableRange();
        EXPECT_EQ (stepsSet.size(), parameter.points.size());
        EXPECT_EQ ((int) stepsSet.size(), instrument.byId.at (parameter.id)->getNumSteps()) << range.start << " to " << range.end;
    }

    // The switches and the menus: 20 switches of two steps, the record
    // inputs and their modes, the destinations and their modes, the synced
    // delay time, the bars and the tape type.
    EXPECT_EQ (points, 160);
    EXPECT_EQ (passed, points) << passed << " of " << points << " named steps set the step they name";
}

TEST (LV2Description, EachParameterIsDescribedByItsKindRangeUnitAndTheInstrumentsDefault)
{
    lv2_host::World world (describedBundleFolder());
    ASSERT_NE (world.plugin, nullptr);
    const DescribedInstrument instrument;
    const auto parameters = describedParameters (world);
    ASSERT_EQ (parameters.size(), (size_t) ParameterSet::numParameters);

    // What a new instance holds before anything is sent: its own defaults.
    lv2_host::Instance instance (world, describedRate, describedBlock);
    ASSERT_TRUE (instance.isValid());
    instance.run (describedBlock);
    const auto fresh = describedStateValues (instance);

    const std::map<ParameterSet::PlainUnit, std::string> units{{ParameterSet::PlainUnit::seconds, "s"},
                                                               {ParameterSet::PlainUnit::hertz, "hz"},
                                                               {ParameterSet::PlainUnit::decibels, "db"}};
    int withUnit = 0;

    for (const auto& described : parameters)
    {
        SCOPED_TRACE (described.id);
        ASSERT_EQ (instrument.byId.count (described.id), 1u);
        const auto& parameter = *instrument.byId.at (described.id);
        const auto& range = parameter.getNormalisableRange();

        // A switch is a toggle, a parameter of whole steps an integer, the rest a number.
        const auto* kind = parameter.isBoolean() ? LV2_ATOM__Bool : (parameter.isDiscrete() && range.interval == 1.0f) ? LV2_ATOM__Int
                                                                                                                       : LV2_ATOM__Float;
        EXPECT_EQ (described.range, kind);

        ASSERT_TRUE (described.minimum.has_value() && described.maximum.has_value() && described.defaultValue.has_value());
        EXPECT_EQ ((float) *described.minimum, range.start);
        EXPECT_EQ ((float) *described.maximum, range.end);
        EXPECT_EQ ((float) *described.defaultValue, parameter.convertFrom0to1 (parameter.getDefaultValue()));

        // A new instance starts where the description says (the tree's
        // parameters; the transport switches are in no state).
        if (const auto held = fresh.find (described.id); held != fresh.end())
        {
            EXPECT_EQ ((float) held->second, (float) *described.defaultValue);
        }

        // Seconds, hertz and decibels where the plain value is in them; no
        // unit where only the text is (0 to 1 shown as percent or decibels).
        const auto unit = ParameterSet::getPlainUnit (parameter.getParameterID());
        EXPECT_EQ (described.unit, unit == ParameterSet::PlainUnit::none ? "" : unitsPrefix + units.at (unit));
        withUnit += unit != ParameterSet::PlainUnit::none ? 1 : 0;
    }

    // The three locators, the tape length, the delay time, the two frequencies, eight equalisers.
    EXPECT_EQ (withUnit, 15);
}

TEST (LV2Description, AUnitIsWhatTheParametersTextShows)
{
    // The plain value in its unit is what the instrument's own text says of it.
    const DescribedInstrument instrument;

    const auto textOf = [&instrument] (const juce::String& id, float plain)
    {
        const auto* p = instrument.byId.at (id.toStdString());
        return p->getText (p->convertTo0to1 (plain), 1024);
    };

    EXPECT_EQ (textOf (ParameterIDs::makeLocatorPositionParameterID (1), 90.0f), "1:30.00");
    EXPECT_EQ (textOf (ParameterIDs::tapeLength, 600.0f), "10:00.00");
    EXPECT_EQ (textOf (ParameterIDs::delayTime, 0.25f), "250ms");
    EXPECT_EQ (textOf (ParameterIDs::wowFrequency, 3.0f), "3.0Hz");
    EXPECT_EQ (textOf (ParameterIDs::flutterFrequency, 30.0f), "30.0Hz");
    EXPECT_EQ (textOf (ParameterIDs::makeHighEqParameterID (2), -12.0f), "-12dB");
    EXPECT_EQ (textOf (ParameterIDs::makeLowEqParameterID (4), 3.5f), "+3.5dB");

    // And no unit where the plain value runs 0 to 1 whatever its text.
    EXPECT_EQ (ParameterSet::getPlainUnit (ParameterIDs::masterLevel), ParameterSet::PlainUnit::none);
    EXPECT_EQ (ParameterSet::getPlainUnit (ParameterIDs::reverbPredelay), ParameterSet::PlainUnit::none);
    EXPECT_EQ (ParameterSet::getPlainUnit (ParameterIDs::wobble), ParameterSet::PlainUnit::none);
}
