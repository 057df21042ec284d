#pragma once

#include "widgets/ParameterInteractionController.h"
#include "widgets/WidgetTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <set>
#include <vector>

/** While the user holds track level faders, sets the levels of the other
    tracks (those with their automatic-fader switch on, or all with
    `ignoreSwitches`) so that the sum of the gain weights of all of them stays
    what it was when the hold began; the followers keep their proportions.
    Gain weight of a level v: (v / 0.707945)^2, 1 at 0 dB.

    Each follower holds its level as a weak owner of its controller (or, with
    no controller, an open change gesture) for the handler's life; a user's
    grab takes it over.

    Thread contract: construct and destroy on the message thread. A held
    level's change arrives on the thread that makes it: on the message thread
    the followers are set at once; from any other thread (host automation) the
    callback only raises a flag that a 30 ms timer acts on.
*/
class AutoCrossfadeHandler : private juce::AudioProcessorParameter::Listener,
                             private WidgetTicker::Client
{
public:
    using ControllerFactory = std::function<ParameterInteractionController*(int track)>;

    /** The followers' levels go into undoManager's open step (the held
        fader's); none: outside the history. */
    AutoCrossfadeHandler (juce::AudioProcessorValueTreeState* tree, juce::UndoManager* undoManager, bool ignoreSwitches,
                          std::set<int> heldTracks, ControllerFactory controllerFactory);
    ~AutoCrossfadeHandler() override;

    bool isManagingTrack (int track) const;

    static float getGainWeight (float level) noexcept;
    static constexpr float unityLevel = 0.707945f;

    /** Sets every follower from the held levels as they are now. */
    void update();

private:
    struct ManagedTrack
    {
        ManagedTrack (juce::AudioProcessorParameter* levelParameter, int trackNumber, float weight,
                      ParameterInteractionController* controller);
        ~ManagedTrack();
        ManagedTrack (const ManagedTrack&) = delete;
        ManagedTrack& operator= (const ManagedTrack&) = delete;

        juce::AudioProcessorParameter* level;
        int track;
        float weight;
        ParameterInteractionController* controller;
        bool owns = false;
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    bool tick() override;
    float getLevel (int track) const;

    juce::AudioProcessorValueTreeState* tree;
    juce::UndoManager* undoManager;
    std::vector<juce::AudioProcessorParameter*> heldParameters;
    std::vector<std::unique_ptr<ManagedTrack>> managedTracks;
    float totalWeight = 0.0f;
    float managedWeight = 0.0f;
    std::set<int> heldTracks;
    bool ignoreSwitches;
    std::atomic<bool> updatePending{false};

    JUCE_DECLARE_NON_COPYABLE (AutoCrossfadeHandler)
};
