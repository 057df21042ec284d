// dravopack_writer: makes a ".dravopack" sample pack from a folder.
//
//   dravopack_writer SOURCE_FOLDER OUTPUT.dravopack [--format 1|2] [--name TEXT]
//                    [--version X.Y.Z] [--developer TEXT] [--url URL]
//
// SOURCE_FOLDER holds "Patches" (".dravo" documents), "Samples" (audio files,
// stored scrambled) and "Artwork" (".png" images), each with any subfolders.
// The pack identifier is the output file's name without its extension.

#include "common/StrictUtf8.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"
#include "library/SemanticVersion.h"

#include <cstring>
#include <iostream>

namespace
{
    int usage (const juce::String& problem)
    {
        std::cerr << problem << "\n"
                  << "usage: dravopack_writer SOURCE_FOLDER OUTPUT.dravopack [--format 1|2] [--name TEXT]\n"
                  << "                        [--version X.Y.Z] [--developer TEXT] [--url URL]\n";
        return 2;
    }

    /** A command-line argument as text; one that is not valid UTF-8 becomes empty. */
    juce::String argumentText (const char* argument)
    {
        return StrictUtf8::toString (argument, std::strlen (argument)).value_or (juce::String());
    }
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray positional;
    DravoPackWriter::Manifest manifest;
    int formatVersion = 2;

    for (int i = 1; i < argc; ++i)
    {
        const auto argument = argumentText (argv[i]);

        if (!argument.startsWith ("--"))
        {
            positional.add (argument);
            continue;
        }

        if (i + 1 >= argc)
            return usage ("missing value after " + argument);

        const auto value = argumentText (argv[++i]);

        if (argument == "--format")
            formatVersion = value.getIntValue();
        else if (argument == "--name")
            manifest.name = value;
        else if (argument == "--version")
            manifest.version = value;
        else if (argument == "--developer")
            manifest.developer = value;
        else if (argument == "--url")
            manifest.url = value;
        else
            return usage ("unknown option " + argument);
    }

    if (positional.size() != 2)
        return usage ("expected a source folder and an output file");

    if (formatVersion != 1 && formatVersion != 2)
        return usage ("the format must be 1 or 2");

    if (manifest.version.isNotEmpty() && !isValidVersion (manifest.version))
        return usage ("not a semantic version: " + manifest.version);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto source = cwd.getChildFile (positional[0]);
    const auto output = cwd.getChildFile (positional[1]);

    if (!output.hasFileExtension (".dravopack"))
        return usage ("the output file must end with .dravopack");

    const auto result = DravoPackWriter::writeFromFolder (
        source, manifest, formatVersion, [] (void* data, size_t size)
        { PackScramble::apply (data, size); },
        output);

    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << " (" << output.getSize() << " bytes)\n";
    return 0;
}
