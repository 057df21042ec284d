// Small helpers the snapshot states share.

#include "SnapshotContext.h"

#include "views/TapeEditor.h"
#include "widgets/ParameterEdits.h"

juce::File writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // FileOutputStream appends to a file that already exists, so the old file is deleted first to
    // make the result a replacement.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat format;

    // If the writer is made, it takes over the stream; otherwise `stream` still owns it and frees
    // it on return. The writer is destroyed at the end of this block, which finishes the file
    // before it is returned.
    if (std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        writer != nullptr)
    {
        stream.release(); // owned by the writer now
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    return file;
}

TapeEditor* findTapeEditor (juce::Component& root)
{
    // Searches depth first in child order, checking the root itself first; the first match wins.
    if (auto* editor = dynamic_cast<TapeEditor*> (&root))
        return editor;

    for (auto* child : root.getChildren())
        if (auto* found = findTapeEditor (*child))
            return found;

    return nullptr;
}

void setPlainParameter (SnapshotContext& context, const juce::String& id, float value)
{
    auto& tree = context.processor.getParameterTree();

    // An unknown id is ignored. The plain value is mapped to 0..1 through the parameter's own
    // range.
    if (auto* parameter = tree.getParameter (id))
        writeParameter (*parameter, parameter->convertTo0to1 (value), &tree, nullptr);
}

void pumpFor (SnapshotContext& context, int milliseconds)
{
    // The predicate ends the wait at the deadline; the extra second of timeout only bounds the
    // wait if the loop stalls.
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    context.pumpUntil ([until]
                       { return juce::Time::getMillisecondCounter() >= until; },
                       milliseconds + 1000);
}
