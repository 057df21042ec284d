/*
 * Shared helpers for the pack tests. They make a scratch folder that is removed with its contents,
 * turn text into raw bytes and wrap attributes in a minimal pack manifest. They also provide a
 * reversible byte scramble and render a ValueTree as a compact string for comparisons.
 * forgeDeclaredSize patches a ZIP archive on disk so an entry claims a size it does not have.
 */
#pragma once

#include "library/DravoPackWriter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>

namespace packtest
{
    /** A fresh folder under the system's temporary folder, deleted with its contents. */
    struct TempFolder
    {
        TempFolder() { folder.createDirectory(); }
        // The member initialiser has already chosen a fresh name under the temporary folder. The
        // constructor only creates it as a directory, and the destructor deletes everything inside
        // it.
        ~TempFolder() { folder.deleteRecursively(); }

        // Only builds a path; nothing is created on disk.
        juce::File operator[] (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

        const juce::File folder = juce::File::createTempFile ("dravopack-test");
    };

    inline juce::MemoryBlock bytesOf (const juce::String& text)
    {
        // getNumBytesAsUTF8 excludes the terminating null, so the block holds just the characters.
        return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
    }

    /** A stand-in scramble for fixture packs: the pack hands sample bytes on as stored. */
    inline void xorScramble (void* data, size_t numBytes)
    {
        auto* bytes = static_cast<juce::uint8*> (data);

        // The key byte depends on the index, truncated to eight bits. For example, i=1 gives
        // 0xa5^0x1f=0xba. XOR makes a second call restore the data.
        for (size_t i = 0; i < numBytes; ++i)
            bytes[i] ^= (juce::uint8) (0xa5 ^ (i * 31));
    }

    inline juce::String manifestXml (const juce::String& attributes)
    {
        // Attributes are inserted verbatim, so the caller must supply already-quoted attribute
        // text.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DravoPack " + attributes + "/>\n";
    }

    /** Node type and properties in their stored order, then the children in brackets. */
    inline std::string describe (const juce::ValueTree& node)
    {
        if (!node.isValid())
            return "<invalid>";

        juce::String text = node.getType().toString() + "(";

        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            // Properties are joined by commas with no spaces, giving for example "A(x=1,y=2)".
            text << (i > 0 ? "," : "") << name.toString() << "=" << node.getProperty (name).toString();
        }

        text << ")";

        if (node.getNumChildren() > 0)
        {
            text << "[";

            for (int i = 0; i < node.getNumChildren(); ++i)
                text << (i > 0 ? " " : "") << describe (node.getChild (i));

            text << "]";
        }

        return text.toStdString();
    }

    /** Overwrites the uncompressed-size field of a central directory entry, as a forged archive would. */
    inline bool forgeDeclaredSize (const juce::File& archive, const juce::String& entryName, juce::uint32 declaredSize)
    {
        juce::MemoryBlock data;

        if (!archive.loadFileAsData (data))
            return false;

        auto* bytes = static_cast<char*> (data.getData());
        const auto name = entryName.toStdString();
        bool changed = false;

        // Scans every offset for the ZIP central-directory header signature. The bound keeps the
        // 46-byte fixed header inside the data.
        for (size_t pos = 0; pos + 46 < data.getSize(); ++pos)
        {
            if (juce::ByteOrder::littleEndianInt (bytes + pos) != 0x02014b50)
                continue;

            const auto nameLength = juce::ByteOrder::littleEndianShort (bytes + pos + 28);

            // The name field starts at offset 46, with its length at offset 28. It is
            // bounds-checked before being read, and every header with a matching name is patched.
            if (pos + 46 + nameLength <= data.getSize() && std::string (bytes + pos + 46, nameLength) == name)
            {
                for (int i = 0; i < 4; ++i)
                    bytes[pos + 24 + (size_t) i] = (char) ((declaredSize >> (8 * i)) & 0xff);

                changed = true;
            }
        }

        // Returns false if loading failed, no entry matched, or writing failed. The file is
        // rewritten only when something changed.
        return changed && archive.replaceWithData (data.getData(), data.getSize());
    }
} // namespace packtest
