#include "StateMigration.h"

#include "ParameterIDs.h"
#include "common/Identifiers.h"
#include "engine/SampleLocation.h"

namespace StateMigration
{
    namespace
    {
        constexpr int numTracks = 4;
        constexpr int numLogicalOutputs = 7;

        // Looks only at the root's direct children: an id on a deeper node is not found.
        bool hasParameter (const juce::ValueTree& root, const juce::String& id)
        {
            for (const auto& child : root)
                if (child.hasProperty (IDs::id) && child[IDs::id].toString() == id)
                    return true;

            return false;
        }

        bool isRoutingID (const juce::String& id)
        {
            return id.startsWith (ParameterIDs::outputBusPrefix) || id.startsWith (ParameterIDs::outputModePrefix);
        }
    } // namespace

    // The value is stored as a float on a new "PARAM" child appended after the existing ones.
    void addParameterIfMissing (juce::ValueTree& root, const juce::String& id, float value)
    {
        if (hasParameter (root, id))
            return;

        juce::ValueTree parameter (IDs::PARAM);
        parameter.setProperty (IDs::id, id, nullptr);
        parameter.setProperty (IDs::value, value, nullptr);
        root.appendChild (parameter, nullptr);
    }

    void addMissingAutoFaders (juce::ValueTree& root)
    {
        for (int n = 1; n <= numTracks; ++n)
            addParameterIfMissing (root, ParameterIDs::makeNumbered (ParameterIDs::autoFaderPrefix, n), 0.0f);
    }

    bool hasRoutingParameters (const juce::ValueTree& root)
    {
        // Only the exact ids for outputs 1 to 7 count here, while removeRoutingParameters removes
        // by prefix.
        for (int k = 1; k <= numLogicalOutputs; ++k)
            if (hasParameter (root, ParameterIDs::makeNumbered (ParameterIDs::outputBusPrefix, k)) || hasParameter (root, ParameterIDs::makeNumbered (ParameterIDs::outputModePrefix, k)))
                return true;

        return false;
    }

    void removeRoutingParameters (juce::ValueTree& root)
    {
        // Walks backwards so that removing a child does not shift the indices still to be visited.
        for (int i = root.getNumChildren(); --i >= 0;)
        {
            const auto child = root.getChild (i);

            if (child.hasProperty (IDs::id) && isRoutingID (child[IDs::id].toString()))
                root.removeChild (i, nullptr);
        }
    }

    void addMissingRouting (juce::ValueTree& root)
    {
        for (int k = 1; k <= numLogicalOutputs; ++k)
        {
            // Output K defaults to bus K: output 3 goes to bus 3, in mode 1.
            addParameterIfMissing (root, ParameterIDs::makeNumbered (ParameterIDs::outputBusPrefix, k), (float) k);
            addParameterIfMissing (root, ParameterIDs::makeNumbered (ParameterIDs::outputModePrefix, k), 1.0f);
        }
    }

    void migrate (juce::ValueTree& root, int loadKind)
    {
        addMissingAutoFaders (root);

        // A patch loses its routing entries, so the merge leaves the live tree's routing entries
        // as they are.
        if (loadKind == patchLoad)
        {
            if (hasRoutingParameters (root))
                removeRoutingParameters (root);
        }
        else
        {
            // A host state has every missing routing entry filled with its default, whether or not
            // some were present.
            addMissingRouting (root);
        }
    }

    void finishRootProperties (juce::ValueTree& root, const juce::String& name)
    {
        // The version is written every time, replacing whatever version the loaded tree carried.
        root.setProperty (IDs::stateFormatVersion, currentVersion, nullptr);

        // A tree from before the linear tape loads as a loop of "tape_length" seconds.
        if (!root.hasProperty (IDs::tapeLengthMode))
            root.setProperty (IDs::tapeLengthMode, 0, nullptr);

        if (name.isNotEmpty())
            root.setProperty (IDs::Name, name, nullptr);
    }

    void rebaseCassetteArtwork (juce::ValueTree& root, const juce::String& locationBase)
    {
        if (!locationBase.endsWith (".cassette"))
            return;

        auto artwork = root.getChildWithName (IDs::Artwork);

        if (!artwork.isValid())
            return;

        const auto location = artwork[IDs::location].toString();

        if (!location.startsWith ("patch://"))
            return;

        const auto lastSlash = location.lastIndexOfChar ('/');
        artwork.setProperty (IDs::location, "patch://" + locationBase + location.substring (lastSlash), nullptr);
    }

    void normaliseSampleNodes (juce::ValueTree& root, const juce::String& locationBase)
    {
        for (int track = 1; track <= numTracks; ++track)
        {
            auto sample = findSampleNode (root, track);

            if (!sample.isValid())
                continue;

            // Only absent properties are filled, so fades that the loaded tree sets stay.
            const auto addIfAbsent = [&sample] (const juce::Identifier& property, const juce::var& value)
            {
                if (!sample.hasProperty (property))
                    sample.setProperty (property, value, nullptr);
            };

            addIfAbsent (IDs::fadeIn, 0);
            addIfAbsent (IDs::fadeOut, 0);
            addIfAbsent (IDs::fadeInCurve, 0.5);
            addIfAbsent (IDs::fadeOutCurve, 0.5);

            auto location = SampleLocation::fromString (sample[IDs::location].toString());

            // A file location with no path is replaced by the string form of the empty location.
            if (location.scheme == SampleLocation::file && location.path.isEmpty())
            {
                sample.setProperty (IDs::location, SampleLocation::makeEmpty().toString(), nullptr);
            }
            else if (location.scheme == SampleLocation::patch && locationBase.isNotEmpty())
            {
                location.base = locationBase;
                // Only the first "Samples/" is removed: a path "Samples/kick.wav" becomes
                // "kick.wav" under the new base.
                location.path = location.path.replaceFirstOccurrenceOf ("Samples/", {});
                sample.setProperty (IDs::location, location.toString(), nullptr);
            }
        }
    }

    juce::ValueTree findSampleNode (const juce::ValueTree& root, int track)
    {
        const auto tracks = root.getChildWithName (IDs::Tracks);

        // Without a "Tracks" child, the invalid tree has no children and an invalid tree is
        // returned; the first matching track wins.
        for (const auto& child : tracks)
            if (child.hasType (IDs::Track) && child.hasProperty (IDs::number) && (int) child[IDs::number] == track)
                return child.getChildWithName (IDs::Sample);

        return {};
    }
} // namespace StateMigration
