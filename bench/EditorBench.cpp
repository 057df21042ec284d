// The editor in a real window on the X display (run under xvfb-run; no GPU,
// so Mesa's software renderer is what an OpenGL context would get):
//
// - editorCpu: the CPU the whole process spends per second of wall time over
//   10 s with the editor open, the tape stopped or four tracks playing, while
//   a thread renders host blocks of 512 at 48 kHz at real-time pace as a host
//   does. "process_cpu_percent" is the process (host included), and
//   "message_thread_cpu_percent" the message thread alone, in % of one core.
// - editorOpen: from the editor's constructor to its first complete frame on
//   screen ("first_frame_ms"), with a new image cache (cold, the first editor
//   of the process) or with the cache of an instance already open (warm).
//   Run it pinned to one core (taskset -c N) for the one-core figure.

#include "BenchSamples.h"
#include "common/DataFolders.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"
#include "widgets/GUIAssets.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    constexpr double editorBenchRate = 48000.0;
    constexpr int editorBenchBlock = 512;

    double cpuSeconds (int who)
    {
        rusage usage{};
        getrusage (who, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
    }

    /** Runs the message loop as a host's does (sleeping until an event) until
        `done` holds or `limitMs` passed. */
    template <typename Condition>
    void editorBenchRunLoop (Condition&& done, int limitMs)
    {
        struct Wake : juce::Timer
        {
            void timerCallback() override {}
        } wake;

        // A coarse wake-up so the limit is noticed even when nothing else
        // happens (the window's vblank wakes the loop 60-100 times a second
        // anyway); slow, so that the harness itself costs next to nothing.
        wake.startTimer (500);
        const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;

        while (!done() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    /** Calls processBlock at real-time pace on its own thread, as a host does. */
    class EditorBenchAudio
    {
    public:
        explicit EditorBenchAudio (VornakiteAudioProcessor& p)
            : processor (p)
            , thread ([this]
                      { run(); })
        {
        }

        ~EditorBenchAudio()
        {
            running = false;
            thread.join();
        }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                             editorBenchBlock);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double> (editorBenchBlock / editorBenchRate);
            auto next = std::chrono::steady_clock::now();

            while (running)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        }

        VornakiteAudioProcessor& processor;
        std::atomic<bool> running{true};
        std::thread thread;
    };

    /** A transparent cover over the whole editor, painted last of all its
        children: once it has painted, the frame is complete. */
    struct EditorBenchFrameProbe : juce::Component
    {
        EditorBenchFrameProbe()
        {
            setInterceptsMouseClicks (false, false);
            setOpaque (false);
        }

        void paint (juce::Graphics&) override { painted = true; }
        std::atomic<bool> painted{false};
    };

    struct EditorBenchSession
    {
        EditorBenchSession()
        {
            folder.createDirectory();
        }

        ~EditorBenchSession() { folder.deleteRecursively(); }

        juce::File folder = juce::File::createTempFile ("editorbench");
        DataFolders::ScopedOverride folders{folder};
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
    };

    std::unique_ptr<juce::AudioProcessorEditor> openOnScreen (VornakiteAudioProcessor& processor, EditorBenchFrameProbe& probe)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addAndMakeVisible (probe);
        probe.setBounds (editor->getLocalBounds());
        editor->setTopLeftPosition (10, 10);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    /** What the window costs without the editor: a plain component of the
        editor's size on screen (the framework's own vblank timer runs for
        it as for any window), the processor stopped with its samples, the
        same host thread. The floor under `editorCpu/stopped`. */
    struct EditorBenchBareWindow : juce::Component
    {
        EditorBenchBareWindow()
        {
            setOpaque (true);
            setSize (950, 679);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    void editorCpu (benchmark::State& state, bool playing, bool bareWindow = false)
    {
        testing_support::internWindowManagerAtoms();
        juce::ScopedJuceInitialiser_GUI juce;
        EditorBenchSession session;

        VornakiteAudioProcessor processor;
        processor.prepareToPlay (editorBenchRate, editorBenchBlock);

        for (int t = 1; t <= 4; ++t)
        {
            bench_support::setParameter (processor, "reverb_amount_" + juce::String (t), 0.5f);
            bench_support::setParameter (processor, "delay_amount_" + juce::String (t), 0.5f);
        }

        bench_support::loadSamples (processor, session.folder, 4, editorBenchRate);

        {
            EditorBenchAudio audio (processor);

            if (playing)
                processor.getTransport().requestPlay (true);

            EditorBenchFrameProbe probe;
            std::unique_ptr<juce::Component> editor;

            if (bareWindow)
            {
                editor = std::make_unique<EditorBenchBareWindow>();
                editor->setTopLeftPosition (10, 10);
                editor->addToDesktop (0);
                editor->setVisible (true);
            }
            else
            {
                editor = openOnScreen (processor, probe);
            }

            // Settle: the first frames, the pictures decoded, meters risen or fallen.
            editorBenchRunLoop ([]
                                { return false; },
                                2000);

            if (playing && !processor.getTransport().isTapeMoving())
                state.SkipWithError ("the tape does not run");

            for (auto _ : state)
            {
                const double wall0 = juce::Time::getMillisecondCounterHiRes();
                const double process0 = cpuSeconds (RUSAGE_SELF);
                const double thread0 = cpuSeconds (RUSAGE_THREAD);

                editorBenchRunLoop ([]
                                    { return false; },
                                    10000);

                const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 0.001;
                state.counters["process_cpu_percent"] = 100.0 * (cpuSeconds (RUSAGE_SELF) - process0) / wall;
                state.counters["message_thread_cpu_percent"] = 100.0 * (cpuSeconds (RUSAGE_THREAD) - thread0) / wall;
            }

            if (playing && !processor.getTransport().isTapeMoving())
                state.SkipWithError ("the tape stopped while measuring");

            editor.reset();
        }

        processor.releaseResources();
    }

    void editorOpen (benchmark::State& state, bool warm)
    {
        testing_support::internWindowManagerAtoms();
        juce::ScopedJuceInitialiser_GUI juce;
        EditorBenchSession session;

        // The warm case: another instance of the process has its editor open.
        std::unique_ptr<VornakiteAudioProcessor> other;
        std::unique_ptr<juce::AudioProcessorEditor> otherEditor;
        EditorBenchFrameProbe otherProbe;

        if (warm)
        {
            other = std::make_unique<VornakiteAudioProcessor>();
            otherEditor = openOnScreen (*other, otherProbe);
            editorBenchRunLoop ([&]
                                { return otherProbe.painted.load(); },
                                20000);
        }

        double constructed = 0.0, firstFrame = 0.0;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto processor = std::make_unique<VornakiteAudioProcessor>();
            EditorBenchFrameProbe probe;
            state.ResumeTiming();

            const double t0 = juce::Time::getMillisecondCounterHiRes();
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            constructed += juce::Time::getMillisecondCounterHiRes() - t0;

            editor->addAndMakeVisible (probe);
            probe.setBounds (editor->getLocalBounds());
            editor->setTopLeftPosition (10, 10);
            editor->addToDesktop (0);
            editor->setVisible (true);
            editorBenchRunLoop ([&]
                                { return probe.painted.load(); },
                                20000);
            firstFrame += juce::Time::getMillisecondCounterHiRes() - t0;

            if (!probe.painted)
                state.SkipWithError ("no frame within 20 s");

            state.PauseTiming();
            editor.reset();
            processor.reset();
            state.ResumeTiming();
        }

        const auto n = (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
        state.counters["constructor_ms"] = constructed / n;
        state.counters["first_frame_ms"] = firstFrame / n;
    }
} // namespace

BENCHMARK_CAPTURE (editorCpu, stopped, false)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (editorCpu, fourTracksPlaying, true)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (editorCpu, bareWindowStopped, false, true)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (editorOpen, cold, false)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorOpen, warm, true)->Iterations (5)->Unit (benchmark::kMillisecond);
