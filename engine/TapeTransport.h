#pragma once

#include "BarReturnToZeroTrigger.h"
#include "Biquad.h"
#include "HeldKeyStack.h"
#include "ListenerSlots.h"
#include "Locator.h"
#include "PolledAsyncUpdater.h"
#include "TapeDriftGenerator.h"
#include "TapeLfo.h"
#include "TapeMotion.h"
#include "WobbleSnapshot.h"
#include "engine/recording/RecordingFileWriter.h"
#include "engine/recording/RenderThread.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

// The tape machine: tape position on a loop or a linear tape, tape speed with
// its lag, the transport states (play, stop, auto play, cue, wind, reverse,
// record), the return-to-zero locator and three numbered locators, pitch
// played from MIDI keys, the MIDI transport keys, input monitoring, the bar
// return-to-zero trigger, and the tape's wow, flutter, drift, wobble and hiss
// colour (TapeMotion).
//
// Once per 32-sample block the processor calls process(); the tracks then read
// the block start position, the current speed, the motor level (the playback
// level of the heads), the noise level and colour and the wobble snapshot.
//
// Thread contract:
// - process(), the MIDI operations (handleNoteOn, handleNoteOff, allNotesOff,
//   setPitchBend), setHostPlaying(), setHostTimeInSeconds() and
//   setAnyTrackSoloed() run on the audio thread.
// - Button operations, setAnyTrackArmed(), the monitoring settings,
//   resetTapeLengthAfterRecording() and listener registration run on the
//   message thread; parameter setters on whichever thread changes the
//   parameter. Everything these write is atomic and reaches the audio thread
//   inside process(); a seek crosses as target first, flag second.
// - prepare() runs while the audio thread is not inside process().
// - Listener calls from the audio thread neither allocate nor lock; listener
//   registration is safe against concurrent notifications (ListenerSlots).
//   playStateChanged and tapePositionJumped come from process() on the audio
//   thread; recordingStateChanged always arrives on the message thread;
//   transportButtonStateChanged comes from the thread of the changing
//   operation, or from the message thread after the block step ended a
//   recording or stopped at a tape end; monitoringStateChanged comes from the
//   thread of the changing operation.
// - Recording jobs: the transport owns the "Render Thread" (started by the
//   first getRenderThread(), stopped at destruction) and the
//   "RecordingFileWriterThread"; both run queued jobs on their own threads.
class TapeTransport : public Locator::Listener,
                      private PolledAsyncUpdater
{
public:
    static constexpr int blockSize = 32;
    static constexpr float linearTapeLength = 900.0f;
    static constexpr int numLocators = 3;

    /** At or below this smoothed speed the tape is at rest: it lays nothing on the tape. */
    static constexpr double restingSpeed = 0.001;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Audio thread: the play, fast-forward or rewind state changed.
        virtual void playStateChanged (bool isPlaying) { (void) isPlaying; }

        // Any state shown on the transport buttons changed.
        virtual void transportButtonStateChanged() {}

        // Audio thread: the tape jumped (a seek, or play after winding).
        virtual void tapePositionJumped (float seconds) { (void) seconds; }

        // Message thread: recording started or ended.
        virtual void recordingStateChanged (bool isRecording) { (void) isRecording; }

        // The effective input-monitoring state changed.
        virtual void monitoringStateChanged() {}
    };

    TapeTransport();
    ~TapeTransport() override;

    /** Ends for good the message-thread handler that delivers the recording
        edges and button states, waiting for it when it runs on another
        thread; returns at once from inside it. Any thread: an owner destroyed
        on a host's thread calls it before its listeners go; the destructor
        calls it first. */
    void stopMessageThreadCalls() noexcept { stopUpdates(); }

    TapeTransport (const TapeTransport&) = delete;
    TapeTransport& operator= (const TapeTransport&) = delete;

    void prepare (double sampleRate);

    // One 32-sample block.
    void process() noexcept;

    void addListener (Listener* listener) noexcept { listeners.add (listener); }
    void removeListener (Listener* listener) noexcept { listeners.remove (listener); }

    // MIDI (audio thread). Notes 48 to 84 play the pitch (60 = unity); notes
    // 36 to 46 are transport keys; other notes do nothing.
    void handleNoteOn (int note, int velocity) noexcept;
    void handleNoteOff (int note) noexcept;
    void allNotesOff() noexcept;
    void setPitchBend (double bend) noexcept; // -1 to 1, +-7 semitones

    // Buttons.
    void requestPlay (bool pressed) noexcept;
    void setStopHeld (bool pressed) noexcept;
    void setFastForwardHeld (bool pressed) noexcept;
    void setRewindHeld (bool pressed) noexcept;
    void toggleAutoPlay (bool pressed) noexcept;
    void toggleRecord (bool pressed) noexcept;
    void disarmRecording() noexcept;
    void setMonitoringInput (bool on) noexcept;

    // Parameters and processor settings.
    void setTapeSpeed (double speed) noexcept;
    void setTapeLag (float lag) noexcept;
    void setAutoPlay (bool on) noexcept;
    void setReverse (bool on) noexcept;
    void setFastForwardParameter (bool on) noexcept;
    void setRewindParameter (bool on) noexcept;
    void setTapeLengthParameter (float seconds) noexcept;
    void setLinearTapeMode (int mode) noexcept;
    void setRecordingDefinesTapeLength (int defines) noexcept;
    float resetTapeLengthAfterRecording() noexcept;
    void setReturnToZeroOnKey (bool on) noexcept;
    void setHostPlaying (bool playing) noexcept;
    void setHostTimeInSeconds (float seconds) noexcept;
    void setAnyTrackSoloed (bool soloed) noexcept;
    void setAnyTrackArmed (bool armed) noexcept;
    void setMonitorSwitchingMode (int mode) noexcept;
    void setMonitorTapeMode (int mode) noexcept;

    // Tape motion and tone.
    void setWobble (float v) noexcept { motion.setWobble (v); }
    void setWowAmount (float v) noexcept { motion.setWowAmount (v); }
    void setFlutterAmount (float v) noexcept { motion.setFlutterAmount (v); }
    void setDriftAmount (float v) noexcept { motion.setDriftAmount (v); }
    void setWowFrequency (float hz) noexcept { motion.setWowFrequency (hz); }
    void setFlutterFrequency (float hz) noexcept { motion.setFlutterFrequency (hz); }
    void setNoiseLevel (float v) noexcept { motion.setNoiseLevel (v); }
    void setDropoutsAmount (float v) noexcept { motion.setDropoutsAmount (v); }
    void setChromeTape (bool isChrome) noexcept { motion.setChromeTape (isChrome); }

    // Locator::Listener (any thread).
    void locatorTriggered (float position) override;
    void locatorStateChanged() override;

    // Getters; unless noted, any thread may read them (a reader may see the
    // previous block's value).
    float getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    float getBlockStartPosition() const noexcept { return blockStartPosition.load (std::memory_order_relaxed); }
    float getTapeLength() const noexcept { return loopLength.load(); }
    float getEffectiveTapeLength() const noexcept;
    bool isLinearMode() const noexcept;
    double getCurrentSpeed() const noexcept { return currentSpeed.load (std::memory_order_relaxed); }
    double getSmoothedSpeed() const noexcept;
    float getMotorLevel() const noexcept;
    float getPreviousMotorLevel() const noexcept;
    double getSampleRate() const noexcept { return sampleRate; }
    float getNoiseLevel() const noexcept { return motion.getNoiseLevel(); }
    bool isPlaying() const noexcept { return playing.load(); }
    bool isTapeMoving() const noexcept { return moving.load() && !heldAfterLengthRecording.load(); }

    /** The tape is held at rest after a recording that defines its length,
        until the processor set the length from the takes that landed
        (resetTapeLengthAfterRecording()). A press of Record meanwhile stays
        pending: recording starts once the hold ends and the tape moves. */
    bool isHeldAfterLengthRecording() const noexcept { return heldAfterLengthRecording.load(); }

    /** The furthest tape position the last recording reached (while it runs:
        so far). No take of it ends further on the tape. */
    float getRecordingReach() const noexcept { return recordingReach.load(); }
    bool isFastForwarding() const noexcept { return fastForwardActive.load(); }
    bool isRewinding() const noexcept { return rewindActive.load(); }
    bool isStopHeld() const noexcept { return stopHeld.load(); }
    bool isReverseKeyHeld() const noexcept { return reverseKey.load(); }
    bool isHostPlaying() const noexcept { return hostPlaying.load(); }
    bool isRecording() const noexcept { return recording.load(); }
    bool isRecordPending() const noexcept { return recordPending.load(); }

    // True while recording is being armed, pending or running: the tracks
    // keep a recording pass ready meanwhile. A press of Record makes the
    // tracks' passes (listeners on the message thread) before the audio
    // thread may enter recording, so a take starts at the block that starts
    // recording.
    bool needsRecordingPasses() const noexcept { return recordArming.load() || recordPending.load() || recording.load(); }

    bool isRecordingTapeLength() const noexcept { return recordingTapeLength.load() == 1; }
    bool isTapeLengthLocked() const noexcept { return tapeLengthLocked.load(); }
    bool isMonitoringInput() const noexcept { return monitoringActive.load(); }
    int getMonitorTapeMode() const noexcept { return monitorTapeMode.load(); }
    bool isAnyTrackSoloed() const noexcept { return anyTrackSoloed.load(); }
    bool isChromeTape() const noexcept { return motion.isChromeTape(); }
    bool isAutoPlay() const noexcept { return autoPlay.load(); }

    // State of the last block, for the audio thread (and tests) only.
    double getPitchRatio() const noexcept { return pitchRatio; }
    double getTargetSpeed() const noexcept { return targetSpeed; }
    int getNumHeldKeys() const noexcept { return heldKeys.size(); }

    Locator& getReturnToZeroLocator() noexcept { return returnToZeroLocator; }
    Locator& getLocator (int index) noexcept;
    BarReturnToZeroTrigger& getBarReturnToZeroTrigger() noexcept { return barTrigger; }

    // Copies of the tape tone and wobble for the tracks (audio thread, after
    // process()).
    void getWobbleSnapshot (WobbleSnapshot& snapshot) const noexcept { motion.getWobbleSnapshot (snapshot); }
    void getNoiseToneSnapshot (Biquad& shelf, float coefficients[2]) const noexcept { motion.getNoiseToneSnapshot (shelf, coefficients); }
    const TapeMotion& getTapeMotion() const noexcept { return motion; }

    // Recording jobs (message thread). The render thread starts on first use.
    RenderThread& getRenderThread();
    RecordingFileWriter& getRecordingFileWriter() noexcept { return recordingFileWriter; }

private:
    enum class CallerThread
    {
        audio,
        other
    };

    static constexpr int automaticMonitoring = 1;

    void requestSeek (float target) noexcept;
    void applySeek (bool linear) noexcept;
    void applyTapeLag() noexcept;
    void updatePitch() noexcept;
    void updateTransportState() noexcept;
    void updateMoving() noexcept;
    void updateRecordingInBlock() noexcept;
    void advancePosition (bool linear, double speedMagnitude, double speed) noexcept;
    void stopAtLinearTapeBoundary() noexcept;
    void handleKeyCommand (int note, bool down) noexcept;
    void pressStop (bool down, CallerThread thread) noexcept;
    void releaseAllKeys() noexcept;
    void cancelWinding() noexcept;
    void setRecording (bool shouldRecord) noexcept;
    void setMonitoringActive (bool active) noexcept;
    void updateAutomaticMonitoring() noexcept;
    void notifyButtonState() noexcept;
    void postRecordingState (bool isRecording) noexcept;
    void postButtonState() noexcept;
    void handleAsyncUpdate() override;

    // Position and length
    std::atomic<float> position{0.0f};
    std::atomic<float> blockStartPosition{0.0f};
    std::atomic<float> loopLength{10.0f};
    std::atomic<float> tapeLengthParameter{10.0f};
    std::atomic<int> linearMode{0};
    std::atomic<int> recordingDefinesTapeLength{0};
    std::atomic<int> recordingTapeLength{0};
    std::atomic<bool> tapeLengthLocked{false};
    std::atomic<bool> heldAfterLengthRecording{false};
    std::atomic<float> recordingReach{0.0f};

    // Transport switches
    std::atomic<bool> playing{false};
    std::atomic<bool> moving{false};
    std::atomic<bool> hostPlaying{false};
    float hostTime = 0.0f;
    std::atomic<bool> reverse{false};
    std::atomic<bool> reverseKey{false};
    std::atomic<bool> autoPlay{false};
    std::atomic<bool> playRequest{false};
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> fastForwardHeld{false};
    std::atomic<bool> rewindHeld{false};
    std::atomic<bool> fastForwardParameter{false};
    std::atomic<bool> rewindParameter{false};
    std::atomic<bool> fastForwardActive{false};
    std::atomic<bool> rewindActive{false};
    std::atomic<bool> stopHeld{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> recordPending{false};
    std::atomic<bool> recordArming{false}; // a press of Record being announced: pending, but not yet for the audio thread
    bool windJumpPending = false;
    std::atomic<bool> seekToZeroWhenStopped{false};
    std::atomic<bool> returnToZeroOnKey{false};
    std::atomic<bool> anyTrackSoloed{false};
    std::atomic<bool> anyTrackArmed{false};

    // Speed
    std::atomic<double> tapeSpeed{1.0};
    double shuttle = 0.0;
    double pitchBend = 0.0;
    double pitchRatio = 1.0;
    bool pitchDirty = false;
    double targetSpeed = 0.0;
    std::atomic<double> smoothedSpeed{0.0};
    std::atomic<double> currentSpeed{0.0};
    bool rising = true;
    double settledSpeed = 0.0; // the resting speed the smoother last settled at: it smooths the way from there
    juce::dsp::StateVariableTPTFilter<double> speedSmoother;
    juce::dsp::StateVariableTPTFilter<float> motorLevelSmoother;
    float motorLevelTarget = 0.0f;
    std::atomic<float> motorLevel{0.0f};
    std::atomic<float> previousMotorLevel{0.0f};
    std::atomic<float> tapeLag{0.5f};
    float appliedTapeLag = -1.0f;
    double sampleRate = 44100.0;
    float blockTime = (float) blockSize / 44100.0f;

    // Seek hand-over
    std::atomic<bool> seekFlag{false};
    std::atomic<float> seekTarget{0.0f};

    // Set by the Stop button off the audio thread: release the held keys in
    // the next block.
    std::atomic<bool> pendingHeldKeyClear{false};

    HeldKeyStack heldKeys;
    Locator returnToZeroLocator;
    std::array<Locator, numLocators> locators;
    BarReturnToZeroTrigger barTrigger;

    // Monitoring
    std::atomic<bool> monitoringActive{false};
    std::atomic<int> monitorSwitchingMode{automaticMonitoring};
    std::atomic<int> monitorTapeMode{0};
    std::atomic<bool> overrideValue{false};
    std::atomic<bool> overrideActive{false};

    TapeMotion motion;

    ListenerSlots<Listener, 32> listeners;

    // Notifications handed to the message thread, none ever lost however long
    // it is away: the recording changes as a count of edges (from not
    // recording, an odd edge starts and an even one ends; a repeat of the
    // last value folds into it), the button state as one flag (its listeners
    // read the state anew, so repeats fold). The message thread delivers
    // every edge it has not delivered yet, in order, then the button state.
    std::atomic<std::uint64_t> recordingEdgesPosted{0};
    std::uint64_t recordingEdgesDelivered = 0; // message thread
    std::atomic<bool> buttonStatePosted{false};

    // Recording jobs: take renders, then take files (the writer goes first at destruction).
    RenderThread renderThread;
    RecordingFileWriter recordingFileWriter;
};
