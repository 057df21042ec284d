/*
 * Adds the sample files a saved state names to the LV2 state, so a host with a path map can keep
 * copies of them. Each host store or retrieve function is swapped for one that takes a context
 * struct as its handle. When the wrapper stores or retrieves its base64 state string, the state
 * document is decoded and the distinct local files its locations name are listed. On save each
 * file's abstract path goes under a numbered key. On restore the file kept under that number
 * replaces the original in every location. Save and restore pair keys with files through the same
 * list order.
 */
#include "LV2StateFiles.h"

#include "common/Identifiers.h"
#include "core/StateDocument.h"
#include "engine/SampleLocation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    // For a plug-in URI P the keys are P:StateString and, for index 0, P:StateFile1.
    juce::String stateStringKey (const char* pluginUri) { return juce::String (pluginUri) + ":StateString"; }
    juce::String stateFileKey (const char* pluginUri, size_t index) { return juce::String (pluginUri) + ":StateFile" + juce::String (index + 1); }

    // The first matching feature's data, cast unchecked; null when none matches or `features` is
    // null.
    template <typename Data>
    const Data* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<const Data*> ((*f)->data);

        return nullptr;
    }

    /** A path the host's map gave: freed as the host says, with free() where it says nothing. */
    juce::String takeHostPath (char* path, const LV2_State_Free_Path* freePath)
    {
        // A null path becomes empty text, with nothing to free.
        if (path == nullptr)
            return {};

        // The text is copied before the host's buffer is freed.
        const auto text = juce::String::fromUTF8 (path);

        if (freePath != nullptr && freePath->free_path != nullptr)
            freePath->free_path (freePath->handle, path);
        else
            std::free (path);

        return text;
    }

    /** The file a clip's location names on this machine: a file's path, an archive's; empty for the rest. */
    juce::String fileOf (const SampleLocation& location)
    {
        // An archive's file is its base, not the path inside it.
        if (location.scheme == SampleLocation::file)
            return location.path;

        if (location.scheme == SampleLocation::patch)
            return location.base;

        return {};
    }

    /** Every element with a location, the document's order. */
    void forEachLocated (juce::XmlElement& element, const std::function<void (juce::XmlElement&)>& visit)
    {
        // An element is visited before its children, so the order is the document's from top to
        // bottom.
        if (element.hasAttribute (IDs::location.toString()))
            visit (element);

        for (auto* child : element.getChildIterator())
            forEachLocated (*child, visit);
    }

    /** The plug-in's own state from the wrapper's text. */
    std::unique_ptr<juce::XmlElement> documentOf (const void* text, size_t size)
    {
        // Sizes past INT_MAX are refused because of the int casts below; strnlen stops at the
        // first NUL within `size`, so a terminator the store counted is left out.
        if (text == nullptr || size == 0 || size > (size_t) INT_MAX)
            return {};

        juce::MemoryBlock blob;

        if (!blob.fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (text), (int) strnlen (static_cast<const char*> (text), size))))
            return {};

        return StateDocument::fromBinary (blob.getData(), (int) blob.getSize());
    }

    /** The distinct local files the state's locations name, in the order it names them. */
    std::vector<juce::String> filesNamedBy (juce::XmlElement& document)
    {
        // The linear search keeps the first mention of each file; a file's position here, plus
        // one, is the number in its StateFile key.
        std::vector<juce::String> files;

        forEachLocated (document,
                        [&files] (juce::XmlElement& element)
                        {
                            const auto file = fileOf (SampleLocation::fromString (element.getStringAttribute (IDs::location.toString())));

                            if (file.isNotEmpty() && std::find (files.begin(), files.end(), file) == files.end())
                                files.push_back (file);
                        });

        return files;
    }

    //==============================================================================
    struct SaveContext
    {
        LV2_State_Store_Function store;
        LV2_State_Handle handle;
        const LV2_State_Map_Path* mapPath;
        const LV2_State_Free_Path* freePath;
        const char* pluginUri;
        const LV2_URID_Map& map;
        LV2_URID stateString, atomString, atomPath;
    };

    // `i` stays the file's position even when a file is skipped, so keys can have gaps and restore
    // still pairs them by position.
    void storeFiles (SaveContext& c, const void* text, size_t size)
    {
        const auto document = documentOf (text, size);

        if (document == nullptr)
            return;

        const auto files = filesNamedBy (*document);

        for (size_t i = 0; i < files.size(); ++i)
        {
            const juce::File file (files[i]);

            // Relative paths and files that do not exist on this machine are not given to the
            // host.
            if (!juce::File::isAbsolutePath (files[i]) || !file.existsAsFile())
                continue;

            // save built this context only with a map path whose abstract_path is set; an empty
            // mapped path is skipped.
            const auto mapped = takeHostPath (c.mapPath->abstract_path (c.mapPath->handle, file.getFullPathName().toRawUTF8()), c.freePath);

            if (mapped.isEmpty())
                continue;

            const auto key = c.map.map (c.map.handle, stateFileKey (c.pluginUri, i).toRawUTF8());
            // The stored size counts the terminating NUL.
            c.store (c.handle, key, mapped.toRawUTF8(), mapped.getNumBytesAsUTF8() + 1, c.atomPath, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        }
    }

    // Every store passes through unchanged; only once the state string itself has been stored
    // successfully as an atom:String are the file keys stored after it.
    LV2_State_Status storeThrough (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
    {
        auto& c = *static_cast<SaveContext*> (handle);
        const auto status = c.store (c.handle, key, value, size, type, flags);

        if (status == LV2_STATE_SUCCESS && key == c.stateString && type == c.atomString)
            storeFiles (c, value, size);

        return status;
    }

    //==============================================================================
    struct RestoreContext
    {
        LV2_State_Retrieve_Function retrieve;
        LV2_State_Handle handle;
        const LV2_State_Map_Path* mapPath;
        const LV2_State_Free_Path* freePath;
        const char* pluginUri;
        const LV2_URID_Map& map;
        LV2_URID stateString, atomString, atomPath;
        juce::String rewritten;
    };

    /** Where the host's copy of a saved file is now; empty when it keeps none that exists. */
    juce::String keptFile (RestoreContext& c, size_t index)
    {
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const auto key = c.map.map (c.map.handle, stateFileKey (c.pluginUri, index).toRawUTF8());
        const auto* value = static_cast<const char*> (c.retrieve (c.handle, key, &size, &type, &flags));

        if (value == nullptr || type != c.atomPath || size == 0)
            return {};

        // Without a map path the stored text is taken as the path as it stands.
        auto path = juce::String::fromUTF8 (value, (int) strnlen (value, size));

        if (c.mapPath != nullptr)
            path = takeHostPath (c.mapPath->absolute_path (c.mapPath->handle, path.toRawUTF8()), c.freePath);

        if (!juce::File::isAbsolutePath (path) || !juce::File (path).existsAsFile())
            return {};

        // The file itself, where the host keeps a link to it.
        if (char* real = ::realpath (path.toRawUTF8(), nullptr))
        {
            path = juce::String::fromUTF8 (real);
            std::free (real);
        }

        return path;
    }

    /** The wrapper's text with the clips naming the files the host keeps; empty when nothing changes. */
    juce::String withKeptFiles (RestoreContext& c, const void* text, size_t size)
    {
        auto document = documentOf (text, size);

        if (document == nullptr)
            return {};

        const auto files = filesNamedBy (*document);
        bool changed = false;

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto kept = keptFile (c, i);

            if (kept.isEmpty() || kept == files[i])
                continue;

            forEachLocated (*document,
                            [&] (juce::XmlElement& element)
                            {
                                auto location = SampleLocation::fromString (element.getStringAttribute (IDs::location.toString()));

                                if (fileOf (location) != files[i])
                                    return;

                                (location.scheme == SampleLocation::file ? location.path : location.base) = kept;
                                element.setAttribute (IDs::location, location.toString());
                                changed = true;
                            });
        }

        if (!changed)
            return {};

        juce::MemoryBlock blob;
        // The rewritten document goes back in the wrapper's own form: binary, then base64.
        juce::AudioProcessor::copyXmlToBinary (*document, blob);
        return blob.toBase64Encoding();
    }

    // Values under other keys or types pass through untouched.
    const void* retrieveThrough (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& c = *static_cast<RestoreContext*> (handle);
        const auto* value = c.retrieve (c.handle, key, size, type, flags);

        if (value == nullptr || key != c.stateString || *type != c.atomString)
            return value;

        // The rewritten text lives in the context, so the pointer returned stays valid as long as
        // the context does, which is for the whole wrapper restore.
        c.rewritten = withKeptFiles (c, value, *size);

        if (c.rewritten.isEmpty())
            return value;

        *size = c.rewritten.getNumBytesAsUTF8() + 1;
        return c.rewritten.toRawUTF8();
    }
} // namespace

namespace LV2StateFiles
{
    // Wraps the host's store only when a map path with abstract_path is given.
    LV2_State_Status save (SaveFunction wrapperSave, LV2_Handle wrapperHandle, const char* pluginUri, const LV2_URID_Map& map,
                           LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features)
    {
        const auto* mapPath = findFeature<LV2_State_Map_Path> (features, LV2_STATE__mapPath);

        // Without a map the state is the wrapper's alone.
        if (mapPath == nullptr || mapPath->abstract_path == nullptr)
            return wrapperSave (wrapperHandle, store, handle, flags, features);

        // The context lives on this stack frame, so storeThrough may use it only during
        // wrapperSave.
        SaveContext context{store,
                            handle,
                            mapPath,
                            findFeature<LV2_State_Free_Path> (features, LV2_STATE__freePath),
                            pluginUri,
                            map,
                            map.map (map.handle, stateStringKey (pluginUri).toRawUTF8()),
                            map.map (map.handle, LV2_ATOM__String),
                            map.map (map.handle, LV2_ATOM__Path)};
        return wrapperSave (wrapperHandle, storeThrough, &context, flags, features);
    }

    // Unlike save, restore always goes through the context; without a map path the kept paths are
    // used as they were stored.
    LV2_State_Status restore (RestoreFunction wrapperRestore, LV2_Handle wrapperHandle, const char* pluginUri, const LV2_URID_Map& map,
                              LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                              const LV2_Feature* const* features)
    {
        const auto* mapPath = findFeature<LV2_State_Map_Path> (features, LV2_STATE__mapPath);

        RestoreContext context{retrieve,
                               handle,
                               mapPath != nullptr && mapPath->absolute_path != nullptr ? mapPath : nullptr,
                               findFeature<LV2_State_Free_Path> (features, LV2_STATE__freePath),
                               pluginUri,
                               map,
                               map.map (map.handle, stateStringKey (pluginUri).toRawUTF8()),
                               map.map (map.handle, LV2_ATOM__String),
                               map.map (map.handle, LV2_ATOM__Path),
                               {}};
        return wrapperRestore (wrapperHandle, retrieveThrough, &context, flags, features);
    }
} // namespace LV2StateFiles
