// Resident memory while a host automates every continuous parameter for a
// long run: the parameter tree's timer writes each round into the tree, and
// nothing of it may stay behind (the undo history above all). Run it on its
// own (--benchmark_filter=automationMemory): what other cases left on the
// heap would count as well.

#include "ProcessMemory.h"

#include "core/VornakiteAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
    // Rounds of the tree's flush: at its 50 a second, a little over ten minutes of automation.
    constexpr int automationBenchRounds = 32000;
    constexpr int automationBenchWarmUp = 500;

    std::vector<juce::RangedAudioParameter*> automationBenchContinuous (VornakiteAudioProcessor& processor)
    {
        std::vector<juce::RangedAudioParameter*> continuous;
        auto& tree = processor.getParameterTree();

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (tree.getParameter (ranged->paramID) == ranged && !ranged->isDiscrete() && !ranged->isBoolean())
                    continuous.push_back (ranged);

        return continuous;
    }

    /** One round of automation on every parameter, then the tree's flush (the
        one its timer makes), reached through copyState. */
    void automationBenchRound (VornakiteAudioProcessor& processor, const std::vector<juce::RangedAudioParameter*>& continuous, int round)
    {
        for (size_t i = 0; i < continuous.size(); ++i)
            continuous[i]->setValueNotifyingHost ((float) (0.05 + 0.9 * std::fmod (0.37 * round + 0.11 * (double) i, 1.0)));

        benchmark::DoNotOptimize (processor.getParameterTree().copyState());
    }

    void automationMemory (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;

        for (auto _ : state)
        {
            VornakiteAudioProcessor processor;
            processor.prepareToPlay (48000.0, 512);
            const auto continuous = automationBenchContinuous (processor);

            // The musician's last step, which the automation would join.
            auto& undo = processor.getUndoManager();
            auto& wow = *processor.getParameterTree().getParameter ("wow");
            undo.beginNewTransaction ("Change Wow");
            KeptParameterValues::set (processor.getParameterTree(), wow, 0.83f, &undo);

            for (int round = 0; round < automationBenchWarmUp; ++round)
                automationBenchRound (processor, continuous, round);

            const auto start = bench_support::residentBytes();
            const auto unitsAtStart = undo.getNumberOfUnitsTakenUpByStoredCommands();

            for (int round = automationBenchWarmUp; round < automationBenchWarmUp + automationBenchRounds; ++round)
                automationBenchRound (processor, continuous, round);

            const auto end = bench_support::residentBytes();
            state.counters["parameters"] = (double) continuous.size();
            state.counters["rounds"] = automationBenchRounds;
            state.counters["resident_start_MB"] = start / 1.0e6;
            state.counters["resident_end_MB"] = end / 1.0e6;
            state.counters["added_MB"] = (end - start) / 1.0e6;
            state.counters["undo_units_start"] = unitsAtStart;
            state.counters["undo_units_end"] = undo.getNumberOfUnitsTakenUpByStoredCommands();
            state.counters["undo_steps"] = undo.getUndoDescriptions().size();
        }
    }
} // namespace

BENCHMARK (automationMemory)->Iterations (1)->Unit (benchmark::kSecond);
