#include "DescriptionProcessor.h"

#include "ParameterSet.h"
#include "ProcessorStateStore.h"
#include "VornakiteAudioProcessor.h"

namespace
{
    thread_local bool writingDescription = false;

    /** The editor the description names: it resizes as the instrument's
        does not, and shows nothing. */
    class DescribedEditor : public juce::AudioProcessorEditor
    {
    public:
        explicit DescribedEditor (juce::AudioProcessor& owner)
            : juce::AudioProcessorEditor (owner)
        {
        }
    };
} // namespace

DescriptionProcessor::DescriptionProcessor()
    : ProcessorHostAnswers (VornakiteAudioProcessor::makeBusesProperties())
{
    // The defaults a fresh preferences file gives, in the instrument's order.
    for (auto& entry : ParameterSet::createParameterList (ParameterSet::Defaults{}))
        addParameter (entry.parameter.release());
}

DescriptionProcessor::WritingScope::WritingScope() noexcept
    : previous (writingDescription)
{
    writingDescription = true;
}

DescriptionProcessor::WritingScope::~WritingScope()
{
    writingDescription = previous;
}

bool DescriptionProcessor::isWritingDescription() noexcept
{
    return writingDescription;
}

const juce::String DescriptionProcessor::getProgramName (int)
{
    return ProcessorStateStore::untitledProgramName;
}

juce::AudioProcessorEditor* DescriptionProcessor::createEditor()
{
    return new DescribedEditor (*this);
}
