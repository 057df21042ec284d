/*
 * Writes the LV2 Turtle files that describe a plug-in library, in the library's own folder:
 * manifest.ttl, dsp.ttl and, when the processor has an editor, ui.ttl. writeBeside starts JUCE,
 * creates the processor as the LV2 wrapper would, enables all of its buses and passes it to write.
 * write builds the dsp description first, so a bad or duplicate parameter name fails before any
 * file is touched. The dsp text lists parameters, port groups, the plug-in and then its ports,
 * with port indices counted in the wrapper's order.
 */
#include "LV2Description.h"

#include "LV2ValueTeller.h"
#include "core/ParameterSet.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace LV2Description
{
    namespace
    {
        // The wrapper's separator between the plug-in's URI and the names of
        // its window, state and parameters.
        constexpr const char* separator = ":";

        // The room the sequences ask of the host: a patch:Set for every
        // parameter (the plug-in tells them all at once), and room for the rest.
        constexpr int sequenceRoom = 8192;

        using Kind = LV2ValueTeller::ValueType;

        // One step of a discrete parameter: its plain value and the text the parameter shows for
        // it.
        struct Step
        {
            float plain;
            juce::String text;
        };

        /** A literal string of Turtle. */
        juce::String quoted (const juce::String& text)
        {
            // Backslashes are escaped first, so the backslashes added for quotes and newlines are
            // not doubled. For example, a"b becomes "a\"b".
            return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
        }

        /** The shortest decimal that reads back as `value`, with a point or exponent. */
        juce::String realNumber (float value)
        {
            // Tries 6 to 9 significant digits and keeps the first that reads back as the same
            // float. For example, 0.1f gives "0.1" at 6 digits, and 1.0f gives "1", which then
            // becomes "1.0".
            for (int digits = 6; digits <= 9; ++digits)
            {
                const auto text = juce::String::formatted ("%.*g", digits, (double) value);

                // At 9 digits the text is returned whether or not it matched. A result with
                // neither a point nor an exponent gets ".0" added, so Turtle reads it as a decimal
                // rather than an integer.
                if (std::strtof (text.toRawUTF8(), nullptr) == value || digits == 9)
                    return text.containsAnyOf (".e") ? text : text + ".0";
            }

            return {};
        }

        juce::String number (Kind kind, float value)
        {
            // Integer and boolean kinds are written as rounded whole numbers, so a boolean at 0.6
            // is written as "1".
            return kind == Kind::real ? realNumber (value) : juce::String (juce::roundToInt (value));
        }

        /** The parameter's kind, the value type the plug-in tells a host its values in. */
        Kind kindOf (const juce::RangedAudioParameter& parameter) { return LV2ValueTeller::valueTypeOf (parameter); }

        /** The parameter's steps with their texts, when it has a few and one
            of them is named by more than its number. */
        std::vector<Step> namedSteps (const juce::RangedAudioParameter& parameter)
        {
            // As the wrapper: a parameter of a thousand steps or more lists none.
            const auto count = parameter.getNumSteps();

            // Only discrete parameters with 2 to 999 steps are considered. Any other parameter
            // gets no scale points.
            if (!parameter.isDiscrete() || count < 2 || count >= 1000)
                return {};

            std::vector<Step> steps;
            bool named = false;

            for (int i = 0; i < count; ++i)
            {
                // Spreads the steps evenly over the normalised range. With 3 steps, step i is at
                // 0, 0.5 and 1, each converted to its plain value.
                const auto plain = parameter.convertFrom0to1 ((float) i / (float) (count - 1));
                // The plain value is normalised again before getText, so the text is what the
                // parameter shows at that step.
                const auto text = parameter.getText (parameter.convertTo0to1 (plain), 1024);
                // A step counts as named when its text differs from its rounded plain number. A
                // step at 2 shown as "2" is not named, but one shown as "Saw" is.
                named = named || text != juce::String (juce::roundToInt (plain));
                steps.push_back ({plain, text});
            }

            // Returns all steps or none: a parameter whose texts are only its numbers lists no
            // scale points at all.
            return named ? steps : std::vector<Step>{};
        }

        const char* unitOf (const juce::RangedAudioParameter& parameter)
        {
            // Maps the parameter set's plain unit to the LV2 units vocabulary. A parameter with no
            // unit gets a null pointer, and the caller then writes no units:unit line.
            switch (ParameterSet::getPlainUnit (parameter.getParameterID()))
            {
                case ParameterSet::PlainUnit::seconds:
                    return "units:s";
                case ParameterSet::PlainUnit::hertz:
                    return "units:hz";
                case ParameterSet::PlainUnit::decibels:
                    return "units:db";
                case ParameterSet::PlainUnit::none:
                    break;
            }

            return nullptr;
        }

        /** The wrapper's name of a parameter: its identifier, which must be a
            name Turtle takes as it is. */
        juce::Result parameterName (const juce::AudioProcessorParameter& parameter, juce::String& name)
        {
            // Only ranged parameters carry an identifier; any other parameter fails the whole
            // description.
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter);

            if (ranged == nullptr)
                return juce::Result::fail ("a parameter without an identifier");

            name = ranged->getParameterID();

            // The identifier must be non-empty, made only of ASCII letters, digits and
            // underscores, and must not start with a digit. So "gain_2" passes, while "2gain" and
            // "wet-dry" fail.
            if (name.isEmpty() || !name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") || juce::CharacterFunctions::isDigit (name[0]))
                return juce::Result::fail ("the parameter identifier \"" + name + "\" is no Turtle name");

            return juce::Result::ok();
        }

        juce::Result writeFile (const juce::File& library, const char* name, const juce::String& text)
        {
            // Each file is a sibling of the library, so it lands in the same bundle folder.
            const auto file = library.getSiblingFile (name);

            // Written as plain 8-bit text with no Unicode header and with "\n" line ends.
            if (!file.replaceWithText (text, false, false, "\n"))
                return juce::Result::fail ("cannot write " + file.getFullPathName());

            return juce::Result::ok();
        }

        juce::String manifest (juce::AudioProcessor& processor, const juce::File& library, const juce::String& uri)
        {
            // The library's file name is escaped for use inside a relative URI.
            const auto binary = juce::URL::addEscapeChars (library.getFileName(), false);
            juce::String os;
            os << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                  "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
                  "\n"
                  "<"
               << uri << ">\n"
                         "\ta lv2:Plugin ;\n"
                         "\tlv2:binary <"
               << binary << "> ;\n"
                            "\trdfs:seeAlso <dsp.ttl> .\n";

            // The UI subject's URI is the plug-in URI plus the separator and "UI", the same one
            // that dsp names in ui:ui and that ui() describes.
            if (processor.hasEditor())
                os << "\n<" << uri << separator << "UI>\n"
                   << "\ta ui:X11UI ;\n"
                      "\tlv2:binary <"
                   << binary << "> ;\n"
                                "\trdfs:seeAlso <ui.ttl> .\n";

            return os;
        }

        void writeParameter (juce::String& os, const juce::RangedAudioParameter& parameter, const juce::String& name)
        {
            const auto kind = kindOf (parameter);
            const auto& range = parameter.getNormalisableRange();
            // The atom type follows the parameter's kind: Bool for boolean, Int for integer, Float
            // otherwise.
            const auto* atomType = kind == Kind::boolean ? "atom:Bool" : kind == Kind::integer ? "atom:Int"
                                                                                               : "atom:Float";

            // The default is the normalised default converted to plain, and the minimum and
            // maximum are the range's plain ends, all written in the kind's number form.
            os << "plug:" << name << "\n"
               << "\ta lv2:Parameter ;\n"
                  "\trdfs:label "
               << quoted (parameter.getName (1024)) << " ;\n"
               << "\trdfs:range " << atomType << " ;\n"
               << "\tlv2:default " << number (kind, parameter.convertFrom0to1 (parameter.getDefaultValue())) << " ;\n"
               << "\tlv2:minimum " << number (kind, range.start) << " ;\n"
               << "\tlv2:maximum " << number (kind, range.end);

            if (const auto* unit = unitOf (parameter))
                os << " ;\n\tunits:unit " << unit;

            const auto steps = namedSteps (parameter);

            // The first scale point opens the lv2:scalePoint list, and each later one is joined
            // with a comma as another blank node.
            for (size_t i = 0; i < steps.size(); ++i)
                os << (i == 0 ? " ;\n\tlv2:scalePoint [\n" : " , [\n")
                   << "\t\trdfs:label " << quoted (steps[i].text) << " ;\n"
                   << "\t\trdf:value " << number (kind, steps[i].plain) << "\n\t]";

            // Ends the parameter's subject with " .", whether or not a unit or scale points
            // followed.
            os << " .\n\n";
        }

        juce::String channelDesignation (juce::AudioChannelSet::ChannelType type)
        {
            // Only left, right and centre get a designation. Any other channel type returns an
            // empty string, which the port writer skips.
            switch (type)
            {
                case juce::AudioChannelSet::left:
                    return "pg:left";
                case juce::AudioChannelSet::right:
                    return "pg:right";
                case juce::AudioChannelSet::centre:
                    return "pg:center";
                default:
                    return {};
            }
        }

        juce::Result dsp (juce::AudioProcessor& processor, const juce::String& uri, juce::String& os)
        {
            os << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                  "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                  "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                  "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                  "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                  "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                  "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                  "@prefix plug:  <"
               << uri << separator << "> .\n"
               << "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                  "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                  "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                  "\n";

            // The parameters, in the processor's order (the wrapper's indices).
            juce::StringArray names;

            // Any failing or duplicate name returns at once, leaving the text part-written; write
            // then discards it. The names are kept, in the same order, for the patch:writable and
            // patch:readable lists.
            for (auto* parameter : processor.getParameters())
            {
                juce::String name;

                if (const auto result = parameterName (*parameter, name); result.failed())
                    return result;

                // Two parameters with the same identifier would share one Turtle subject, so they
                // are refused.
                if (names.contains (name))
                    return juce::Result::fail ("two parameters named " + name);

                names.add (name);
                // The cast cannot be null here, because parameterName has already succeeded only
                // for ranged parameters.
                writeParameter (os, *dynamic_cast<const juce::RangedAudioParameter*> (parameter), name);
            }

            // Each bus a port group.
            for (const auto isInput : {true, false})
            {
                for (int i = 0; i < processor.getBusCount (isInput); ++i)
                {
                    // Groups are numbered from 1 within each direction, for example input_group_1
                    // and output_group_1. The ports' pg:group lines and the main input and output
                    // lines refer to these names.
                    const auto symbol = juce::String (isInput ? "input_group_" : "output_group_") + juce::String (i + 1);
                    os << "plug:" << symbol << "\n"
                       << "\ta pg:" << (isInput ? "InputGroup" : "OutputGroup") << " ;\n"
                       << "\tlv2:name " << quoted (processor.getBus (isInput, i)->getName()) << " ;\n"
                       << "\tlv2:symbol " << quoted (symbol) << " .\n\n";
                }
            }

            // The plug-in, its maker and release (DOAP's), and what it needs.
            const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
            // Takes a number counted from the end of the dotted version. With "1.4.2", fromBack 2
            // gives 4 and fromBack 1 gives 2; with "3", the minor version is 0 and the micro
            // version is 3.
            const auto versionPart = [&version] (int fromBack)
            { return version.size() >= fromBack ? version[version.size() - fromBack].getIntValue() : 0; };

            os << "<" << uri << ">\n";

            if (processor.hasEditor())
                os << "\tui:ui <" << uri << separator << "UI> ;\n";

            // A synth is declared as an instrument plug-in; any other processor is declared as a
            // plain plug-in. Both are also declared as a DOAP project.
            os << "\ta " << (JucePlugin_IsSynth ? "lv2:InstrumentPlugin" : "lv2:Plugin") << " , doap:Project ;\n"
               << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
               << "\tdoap:description " << quoted (JucePlugin_Desc) << " ;\n"
               << "\tlv2:minorVersion " << versionPart (2) << " ;\n"
               << "\tlv2:microVersion " << versionPart (1) << " ;\n"
               << "\tdoap:maintainer [\n"
                  "\t\ta foaf:Person ;\n"
                  "\t\tfoaf:name "
               << quoted (JucePlugin_Manufacturer);

            // Only what the maker gave: no address stands for an empty one.
            if (juce::String (JucePlugin_ManufacturerWebsite).isNotEmpty())
                os << " ;\n\t\tfoaf:homepage <" << JucePlugin_ManufacturerWebsite << ">";

            // An empty maker address writes no foaf:mbox line at all.
            if (juce::String (JucePlugin_ManufacturerEmail).isNotEmpty())
                os << " ;\n\t\tfoaf:mbox <mailto:" << JucePlugin_ManufacturerEmail << ">";

            os << "\n\t] ;\n"
                  "\tdoap:release [\n"
                  "\t\ta doap:Version ;\n"
                  "\t\tdoap:revision "
               << quoted (JucePlugin_VersionString) << "\n\t] ;\n"
               << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
                  "\tlv2:extensionData state:interface ;\n"
                  "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n";

            // The main input and output are always the first bus's group of that direction.
            if (processor.getBusCount (true) > 0)
                os << "\tpg:mainInput plug:input_group_1 ;\n";

            if (processor.getBusCount (false) > 0)
                os << "\tpg:mainOutput plug:output_group_1 ;\n";

            // Both properties list the same parameter names, each prefixed with plug: and
            // separated by commas.
            for (const auto* property : {"patch:writable", "patch:readable"})
            {
                os << "\t" << property;

                for (int i = 0; i < names.size(); ++i)
                    os << (i == 0 ? "\n\t\tplug:" : " ,\n\t\tplug:") << names[i];

                os << " ;\n";
            }

            // The ports in the wrapper's order: the audio inputs, the audio
            // outputs, then its sequences in and out, latency, free-wheeling
            // and enabled.
            int index = 0;
            // One list of blank nodes holds every port. index runs over all ports, while channel
            // restarts for each direction but runs on across buses. For example, two stereo inputs
            // and one stereo output give audio_in_1 to 4 at indices 0 to 3, audio_out_1 and 2 at 4
            // and 5, then in at 6, out at 7, latency at 8, free-wheeling at 9 and enabled at 10.
            os << "\tlv2:port [\n";

            for (const auto isInput : {true, false})
            {
                int channel = 0;

                for (int bus = 0; bus < processor.getBusCount (isInput); ++bus)
                {
                    const auto* b = processor.getBus (isInput, bus);
                    const auto layout = b->getCurrentLayout();

                    for (int c = 0; c < layout.size(); ++c)
                    {
                        ++channel;
                        os << "\t\ta " << (isInput ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n"
                           << "\t\tlv2:index " << index++ << " ;\n"
                           << "\t\tlv2:symbol \"" << (isInput ? "audio_in_" : "audio_out_") << channel << "\" ;\n"
                           << "\t\tlv2:name \"" << (isInput ? "Audio In " : "Audio Out ") << channel << "\" ;\n"
                           << "\t\tpg:group plug:" << (isInput ? "input_group_" : "output_group_") << (bus + 1) << " ;\n";

                        // A bus that is off by default is marked optional, so a host may leave its
                        // ports unconnected.
                        if (!b->isEnabledByDefault())
                            os << "\t\tlv2:portProperty lv2:connectionOptional ;\n";

                        if (const auto designation = channelDesignation (layout.getTypeOfChannel (c)); designation.isNotEmpty())
                            os << "\t\tlv2:designation " << designation << " ;\n";

                        // Each audio port closes its node and opens the next one, so the list
                        // continues into the sequence ports that follow.
                        os << "\t] , [\n";
                    }
                }
            }

            // Each parameter adds setEventBytes to the fixed room, so that one block can carry a
            // patch:Set for every parameter at once.
            const auto sequenceSize = processor.getParameters().size() * (int) LV2ValueTeller::setEventBytes + sequenceRoom;
            os << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
                  "\t\trsz:minimumSize "
               << sequenceSize << " ;\n"
               << "\t\tatom:bufferType atom:Sequence ;\n"
                  "\t\tatom:supports\n"
                  "\t\t\tmidi:MidiEvent ,\n"
                  "\t\t\tpatch:Message ,\n"
                  "\t\t\ttime:Position ;\n"
                  "\t\tlv2:designation lv2:control ;\n"
                  "\t\tlv2:index "
               << index++ << " ;\n"
               << "\t\tlv2:symbol \"in\" ;\n"
                  "\t\tlv2:name \"In\" ;\n"
                  "\t] , [\n"
                  "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
                  "\t\trsz:minimumSize "
               << sequenceSize << " ;\n"
               << "\t\tatom:bufferType atom:Sequence ;\n"
                  "\t\tatom:supports\n";

            // MIDI events are declared on the output sequence only when the processor produces
            // MIDI.
            if (processor.producesMidi())
                os << "\t\t\tmidi:MidiEvent ,\n";

            os << "\t\t\tpatch:Message ;\n"
                  "\t\tlv2:designation lv2:control ;\n"
                  "\t\tlv2:index "
               << index++ << " ;\n"
               << "\t\tlv2:symbol \"out\" ;\n"
                  "\t\tlv2:name \"Out\" ;\n"
                  "\t] , [\n"
                  "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
                  "\t\tlv2:designation lv2:latency ;\n"
                  "\t\tlv2:symbol \"latency\" ;\n"
                  "\t\tlv2:name \"Latency\" ;\n"
                  "\t\tlv2:index "
               << index++ << " ;\n"
               << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
                  "\t\tunits:unit units:frame ;\n"
                  "\t] , [\n"
                  "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                  "\t\tlv2:designation lv2:freeWheeling ;\n"
                  "\t\tlv2:symbol \"freeWheeling\" ;\n"
                  "\t\tlv2:name \"Free Wheeling\" ;\n"
                  "\t\tlv2:default 0.0 ;\n"
                  "\t\tlv2:minimum 0.0 ;\n"
                  "\t\tlv2:maximum 1.0 ;\n"
                  "\t\tlv2:index "
               << index++ << " ;\n"
               << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
                  "\t] , [\n"
                  "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                  "\t\tlv2:designation lv2:enabled ;\n"
                  "\t\tlv2:symbol \"enabled\" ;\n"
                  "\t\tlv2:name \"Enabled\" ;\n"
                  "\t\tlv2:default 1.0 ;\n"
                  "\t\tlv2:minimum 0.0 ;\n"
                  "\t\tlv2:maximum 1.0 ;\n"
                  "\t\tlv2:index "
               << index++ << " ;\n"
               << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
                  "\t] ;\n"
                  "\topts:supportedOption bufs:maxBlockLength .\n";

            return juce::Result::ok();
        }

        juce::String ui (juce::AudioProcessor& processor, const juce::String& uri)
        {
            // An editor is created only to ask whether it can be resized; the unique_ptr destroys
            // it when this function returns.
            const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            // With no editor, the window is described as one the musician cannot resize.
            const auto resizable = editor != nullptr && editor->isResizable();

            // The window's extension data are the idle and options interfaces
            // and the host's resize call; whether the musician may resize it is
            // a feature.
            juce::String os;
            os << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                  "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                  "\n"
                  "<"
               << uri << separator << "UI>\n"
               << "\tlv2:extensionData ui:idleInterface , opts:interface , ui:resize ;\n"
                  "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
                  "\tlv2:optionalFeature "
               << (resizable ? "ui:resize" : "ui:noUserResize") << " , opts:options ;\n"
               << "\topts:supportedOption ui:scaleFactor , param:sampleRate .\n";
            return os;
        }
    } // namespace

    juce::Result write (juce::AudioProcessor& processor, const juce::File& library, const juce::String& pluginUri)
    {
        juce::String description;

        // The dsp text is built first, so a naming failure returns before any of the three files
        // is written.
        if (const auto result = dsp (processor, pluginUri, description); result.failed())
            return result;

        // The files are written in order, and the first failure stops the rest, so an earlier file
        // may already be on disk when a later one fails.
        if (const auto result = writeFile (library, "manifest.ttl", manifest (processor, library, pluginUri)); result.failed())
            return result;

        if (const auto result = writeFile (library, "dsp.ttl", description); result.failed())
            return result;

        if (processor.hasEditor())
            return writeFile (library, "ui.ttl", ui (processor, pluginUri));

        return juce::Result::ok();
    }

    int writeBeside (const char* libraryPath, const juce::String& pluginUri)
    {
        // JUCE stays initialised for the whole call. The processor is declared after it, so it is
        // destroyed before JUCE shuts down.
        const juce::ScopedJuceInitialiser_GUI juceRunning;
        const auto processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2);

        if (processor == nullptr)
        {
            std::cerr << "no processor to describe\n";
            return 1;
        }

        // Enabling every bus makes each bus's channels appear as ports, including buses that are
        // off by default.
        processor->enableAllBuses();

        const auto path = juce::String (juce::CharPointer_UTF8 (libraryPath));
        // A relative path is resolved against the current working directory.
        const auto library = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);
        const auto result = write (*processor, library, pluginUri);

        // Prints the reason on the error output and returns 1; success returns 0.
        if (result.failed())
        {
            std::cerr << result.getErrorMessage() << '\n';
            return 1;
        }

        return 0;
    }
} // namespace LV2Description
