/*
 * Builds the default node tree of a fresh state: a root with patch-location and format properties,
 * four tracks that each hold a default sample clip, and an artwork node. createRoot stands alone,
 * while addTracksTree and addArtworkNode append to the root they are given and return the new
 * child, so the order of those calls fixes the order of the root's children. Every property and
 * child is set with no undo manager, so nothing is recorded for undo.
 */
#include "StateTreeSkeleton.h"

#include "common/Identifiers.h"

namespace StateTreeSkeleton
{
    juce::ValueTree createRoot()
    {
        juce::ValueTree root (IDs::Vornakite);
        root.setProperty (IDs::Name, juce::String(), nullptr);
        root.setProperty (IDs::PatchLocationType, 0, nullptr);
        root.setProperty (IDs::PatchLocationBase, juce::String(), nullptr);
        root.setProperty (IDs::PatchLocationPath, juce::String(), nullptr);
        // The header's constant is used here, so a fresh root always carries the current format
        // version.
        root.setProperty (IDs::stateFormatVersion, currentStateFormatVersion, nullptr);
        root.setProperty (IDs::tapeLengthMode, 1, nullptr);
        return root;
    }

    juce::ValueTree createSampleNode()
    {
        juce::ValueTree sample (IDs::Sample);
        sample.setProperty (IDs::location, juce::String(), nullptr);
        sample.setProperty (IDs::start, 0, nullptr);
        sample.setProperty (IDs::end, 0, nullptr);
        sample.setProperty (IDs::offset, 0, nullptr);
        sample.setProperty (IDs::fadeIn, 0, nullptr);
        sample.setProperty (IDs::fadeOut, 0, nullptr);
        sample.setProperty (IDs::fadeInCurve, 0.5, nullptr);
        sample.setProperty (IDs::fadeOutCurve, 0.5, nullptr);
        sample.setProperty (IDs::reversed, false, nullptr);
        sample.setProperty (IDs::pitch, 1.0, nullptr);
        return sample;
    }

    juce::ValueTree addTracksTree (juce::ValueTree root)
    {
        juce::ValueTree tracks (IDs::Tracks);
        // The Tracks node is appended while it is still empty; the tracks added to it below still
        // show up under the root, since both handles refer to the same shared node.
        root.appendChild (tracks, nullptr);

        for (int number = 1; number <= 4; ++number)
        {
            juce::ValueTree track (IDs::Track);
            track.setProperty (IDs::number, number, nullptr);
            // Each track gets a sample node made by its own call, so no two tracks share a clip
            // node.
            track.appendChild (createSampleNode(), nullptr);
            tracks.addChild (track, number - 1, nullptr);
        }

        return tracks;
    }

    juce::ValueTree addArtworkNode (juce::ValueTree root)
    {
        juce::ValueTree artwork (IDs::Artwork);
        artwork.setProperty (IDs::location, "preset://1", nullptr);
        root.appendChild (artwork, nullptr);
        return artwork;
    }
} // namespace StateTreeSkeleton
