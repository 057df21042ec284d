#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  The LV2 plug-in's description: manifest.ttl, dsp.ttl and ui.ttl, written
    beside the library by the build (JUCE's helper program calls the
    wrapper's description extension, which plugin/LV2Descriptor.cpp routes
    here), from the processor a format's description is written from.

    It names what JUCE 7.0.5's wrapper runs: the same ports in the same
    order, the same URIs for the plug-in, its parameters and its window, the
    same features and extensions. Where JUCE's own writer falls short, it
    differs:

    - each parameter's rdfs:range is its kind, the type the plug-in tells
      its values in (LV2ValueTeller::valueTypeOf): atom:Bool for a switch,
      atom:Int for a parameter of whole steps, atom:Float for the others;
      its default, minimum and maximum are its plain values (the wrapper
      reads what a host sends as a plain value), and a parameter whose plain
      value is in a unit carries units:unit (ParameterSet::getPlainUnit);
    - a parameter of named steps lists them as lv2:scalePoint, each with the
      plain value of the step it names (JUCE's writer gives 0 to 1 whatever
      the range); a step whose text is only its number names nothing;
    - only what LV2's schemas allow: no port properties on parameters, the
      plug-in a doap:Project (its maintainer and release are DOAP's), no
      preset for the one empty program, ui:noUserResize a feature and
      opts:interface extension data, and no homepage or e-mail the maker
      has not given.

    Thread contract: the build helper's one thread; it writes the three files
    and nothing else.
*/
namespace LV2Description
{
    /** Writes the description of `processor` (its buses all enabled) beside
        `library`; the plug-in is `pluginUri`. */
    juce::Result write (juce::AudioProcessor& processor, const juce::File& library, const juce::String& pluginUri);

    /** Makes the description's processor, as the wrapper makes one for a host,
        and writes its description beside the library at `libraryPath`.
        Returns 0, or 1 after telling the error on the standard error. */
    int writeBeside (const char* libraryPath, const juce::String& pluginUri);
} // namespace LV2Description
