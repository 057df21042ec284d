/*
 * Keeps the list of pack files found in a factory folder, a download folder and user search
 * folders, scanned on a background thread. requestScan rebuilds the folder list under the lock,
 * flags a rescan, starts the scanner on first use and wakes it. The scanner builds a fresh State
 * and publishes it by swapping a shared pointer, then, through a gate the destructor closes,
 * triggers an async update that tells listeners on the message thread. Readers take a snapshot
 * with getState, and a published State is never changed. Within one scan, keepBetterPack settles
 * duplicate identifiers, and files that cannot be used are listed separately as unavailable.
 */
#include "DravoPackRegistry.h"

#include "SemanticVersion.h"
#include "common/DataFolders.h"
#include "common/Identifiers.h"
#include "common/SharedConstants.h"
#include "common/SharedInstanceHolder.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{
    const juce::String packFileWildcard = "*" + packFileExtension;

    /** A folder's path as the platform compares file names, for a set of folders seen. */
    juce::String folderKey (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        // On a case-insensitive file system "Packs" and "packs" are one folder; lower-casing lets
        // the set treat them alike.
        return juce::File::areFileNamesCaseSensitive() ? path : path.toLowerCase();
    }
} // namespace

/** What a scan has kept so far, by pack identifier, so that each listed file
    costs the same however many came before it. */
struct DravoPackRegistry::ScanIndex
{
    // The slot stays valid during a scan because keepBetterPack only appends or replaces in place;
    // the sort in scan runs after the index is no longer used.
    std::unordered_map<juce::String, size_t> packs; // position in State::packs
    std::unordered_set<juce::String> unavailablePackIDs;
};

/** What the registry shares with its scanner thread, which holds it while it
    runs. The lock guards everything but the environment and the gate. */
struct DravoPackRegistry::Scans
{
    Scans (DravoPackRegistry& registry, Environment environmentToUse)
        : environment (std::move (environmentToUse))
        , owner (registry)
    {
    }

    const Environment environment;

    juce::CriticalSection lock;
    // Replaced whole under the lock and never modified, so a reader keeps its snapshot without
    // holding the lock.
    std::shared_ptr<const State> state;
    juce::FileSearchPath userSearchPath;
    juce::Array<juce::File> folders;
    bool rescanRequested = false;
    // True from requestScan until a scan's result is published, including while a stale result is
    // being rescanned.
    bool scanning = false;
    bool scannerStarted = false;

    // The registry, reached only through the gate, which its destructor closes.
    std::shared_ptr<CallbackGate> ownerGate = CallbackGate::create();
    DravoPackRegistry& owner;
};

//==============================================================================
DravoPackRegistry::Environment DravoPackRegistry::Environment::forThisSystem()
{
    Environment environment;
    environment.factoryFolder = getFactoryFolder();
    environment.downloadFolder = getDownloadFolder();
    return environment;
}

DravoPackRegistry::DravoPackRegistry()
    : DravoPackRegistry (Environment::forThisSystem())
{
}

DravoPackRegistry::DravoPackRegistry (Environment environmentToUse)
    : scans (std::make_shared<Scans> (*this, std::move (environmentToUse)))
    , scanner ("DravoPack Scanner", [s = scans] (const LeavableThread::Control& control)
               { run (*s, control); })
{
}

DravoPackRegistry::~DravoPackRegistry()
{
    // The last holder may let go on a host's thread while the message thread
    // tells the listeners of a scan: that call is waited for.
    stopUpdates();

    // A scan held in a stalled disk past the wait ends on its own once that
    // read returns, and reaches nothing of this registry.
    scanner.signalThreadShouldExit();
    // Closed before waiting so a scan that finishes later cannot reach the destroyed registry.
    scans->ownerGate->close();
    scanner.stopOrLeaveBehind (scannerStopWaitMilliseconds);
}

std::shared_ptr<DravoPackRegistry> DravoPackRegistry::getInstance()
{
    return SharedInstanceHolder<DravoPackRegistry>::getInstance();
}

//==============================================================================
void DravoPackRegistry::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void DravoPackRegistry::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void DravoPackRegistry::setUserSearchPath (const juce::FileSearchPath& searchPath)
{
    const juce::ScopedLock scopedLock (scans->lock);
    scans->userSearchPath = searchPath;
}

void DravoPackRegistry::requestScan()
{
    bool mustStart = false;

    {
        const juce::ScopedLock scopedLock (scans->lock);
        // Built at request time, so a later setUserSearchPath takes effect only with the next
        // requestScan.
        scans->folders = buildFolderList (scans->environment.factoryFolder, scans->environment.downloadFolder,
                                          scans->userSearchPath);
        scans->rescanRequested = true;
        scans->scanning = true;
        // exchange returns the previous value, so only the first request starts the thread.
        mustStart = !std::exchange (scans->scannerStarted, true);
    }

    if (mustStart)
        scanner.startThread();

    // run checks rescanRequested under the lock before it waits, so the flag set above is seen
    // even if this notify comes early.
    scanner.notify();
}

void DravoPackRegistry::scanIfNeeded()
{
    {
        const juce::ScopedLock scopedLock (scans->lock);

        // Nothing to do when a result exists or one is already on its way.
        if (scans->state != nullptr || scans->rescanRequested || scans->scanning)
            return;
    }

    requestScan();
}

bool DravoPackRegistry::hasScanResult() const
{
    const juce::ScopedLock scopedLock (scans->lock);
    return scans->state != nullptr;
}

bool DravoPackRegistry::isScanning() const
{
    const juce::ScopedLock scopedLock (scans->lock);
    return scans->scanning;
}

std::shared_ptr<const DravoPackRegistry::State> DravoPackRegistry::getState() const
{
    const juce::ScopedLock scopedLock (scans->lock);
    return scans->state;
}

juce::Array<juce::File> DravoPackRegistry::getScanFolders() const
{
    const juce::ScopedLock scopedLock (scans->lock);
    return buildFolderList (scans->environment.factoryFolder, scans->environment.downloadFolder, scans->userSearchPath);
}

//==============================================================================
std::shared_ptr<const DravoPack> DravoPackRegistry::getPack (const juce::String& packID) const
{
    const auto current = getState();

    if (current == nullptr)
        return nullptr;

    for (const auto& pack : current->packs)
        if (pack->getInfo().packID == packID)
            return pack;

    return nullptr;
}

std::vector<DravoPackInfo> DravoPackRegistry::getPackInfos() const
{
    const auto current = getState();
    std::vector<DravoPackInfo> infos;

    if (current == nullptr)
        return infos;

    std::unordered_set<juce::String> listed;

    for (const auto& pack : current->packs)
    {
        infos.push_back (pack->getInfo());
        listed.insert (pack->getInfo().packID);
    }

    for (const auto& unavailable : current->unavailablePacks)
        if (listed.insert (unavailable.packID).second)
            infos.push_back (unavailable);

    // Presets pack first, then by code point.
    std::stable_sort (infos.begin(), infos.end(), [] (const DravoPackInfo& a, const DravoPackInfo& b)
                      { return comesBefore (a.packID, b.packID); });
    return infos;
}

juce::ValueTree DravoPackRegistry::getPatchesTree() const
{
    if (const auto current = getState())
        return current->patches;

    // Before the first scan an empty tree is returned rather than an invalid one.
    return juce::ValueTree (IDs::Patches);
}

juce::ValueTree DravoPackRegistry::getSamplesTree() const
{
    if (const auto current = getState())
        return current->samples;

    return juce::ValueTree (IDs::Samples);
}

//==============================================================================
juce::File DravoPackRegistry::getFactoryFolder()
{
    return DataFolders::getSharedDataFolder();
}

juce::File DravoPackRegistry::getDownloadFolder()
{
    return DataFolders::getDravopacksFolder();
}

bool DravoPackRegistry::createDownloadFolder()
{
    const auto folder = getDownloadFolder();

    // An empty path means no download folder is known, so no directory is created.
    if (folder.getFullPathName().isEmpty())
        return false;

    return folder.createDirectory().wasOk();
}

juce::FileSearchPath DravoPackRegistry::getUserSearchPaths (const juce::FileSearchPath& searchPath)
{
    // Seeding with the factory and download folders drops user entries that repeat them, as well
    // as repeats among the user entries themselves.
    std::unordered_set<juce::String> seen{folderKey (getFactoryFolder()), folderKey (getDownloadFolder())};
    juce::FileSearchPath result;

    for (int i = 0; i < searchPath.getNumPaths(); ++i)
    {
        const auto folder = searchPath[i];

        if (seen.insert (folderKey (folder)).second)
            result.add (folder);
    }

    return result;
}

juce::Array<juce::File> DravoPackRegistry::buildFolderList (const juce::File& factory,
                                                            const juce::File& download,
                                                            const juce::FileSearchPath& user)
{
    juce::Array<juce::File> list;
    std::unordered_set<juce::String> seen;

    const auto addOnce = [&list, &seen] (const juce::File& folder)
    {
        // Empty paths are skipped; the first occurrence wins, in the order factory, download,
        // user.
        if (folder.getFullPathName().isNotEmpty() && seen.insert (folderKey (folder)).second)
            list.add (folder);
    };

    addOnce (factory);
    addOnce (download);

    for (int i = 0; i < user.getNumPaths(); ++i)
        addOnce (user[i]);

    return list;
}

bool DravoPackRegistry::comesBefore (const juce::String& packA, const juce::String& packB)
{
    const auto aIsPresets = packA == presetsPackName;
    const auto bIsPresets = packB == presetsPackName;

    // E.g. packA the presets pack and packB "Alpha": the flags differ, so the result is true and
    // presets sorts first.
    if (aIsPresets != bIsPresets)
        return aIsPresets;

    // juce::String::compare walks both texts by code point.
    return packA.compare (packB) < 0;
}

//==============================================================================
void DravoPackRegistry::run (Scans& scans, const LeavableThread::Control& control)
{
    while (!control.threadShouldExit())
    {
        juce::Array<juce::File> foldersToScan;
        bool requested = false;

        {
            const juce::ScopedLock scopedLock (scans.lock);

            if (scans.rescanRequested)
            {
                foldersToScan = scans.folders;
                scans.rescanRequested = false;
                requested = true;
            }
        }

        if (!requested)
        {
            // Waits with no timeout until notify or an exit signal wakes the thread.
            control.wait (-1);
            continue;
        }

        auto newState = scan (scans.environment, foldersToScan, control);

        // A scan cut short by shutdown is never published.
        if (control.threadShouldExit())
            return;

        {
            const juce::ScopedLock scopedLock (scans.lock);

            // A request that came in during the scan makes this result stale: scan again.
            if (scans.rescanRequested)
                continue;

            scans.state = std::move (newState);
            scans.scanning = false;
        }

        // The gate runs the call only while the registry lives; triggerAsyncUpdate moves the
        // listener calls onto the message thread.
        scans.ownerGate->call ([&scans]
                               { scans.owner.triggerAsyncUpdate(); });
    }
}

void DravoPackRegistry::handleAsyncUpdate()
{
    listeners.call ([] (Listener& listener)
                    { listener.packRegistryChanged(); });
}

//==============================================================================
std::shared_ptr<DravoPackRegistry::State> DravoPackRegistry::scan (const Environment& environment,
                                                                   const juce::Array<juce::File>& foldersToScan,
                                                                   const LeavableThread::Control& control)
{
    auto result = std::make_shared<State>();
    ScanIndex index;

    for (const auto& folder : foldersToScan)
    {
        if (control.threadShouldExit())
            break;

        if (!folder.isDirectory())
            continue;

        // Only files matching the pack extension directly inside the folder; subfolders are not
        // searched.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, packFileWildcard, juce::File::findFiles))
        {
            if (control.threadShouldExit())
                break;

            addListedFile (environment, *result, index, entry.getFile());
        }
    }

    std::sort (result->packs.begin(), result->packs.end(), [] (const auto& a, const auto& b)
               { return comesBefore (a->getInfo().packID, b->getInfo().packID); });

    result->patches = juce::ValueTree (IDs::Patches);
    result->samples = juce::ValueTree (IDs::Samples);

    for (const auto& pack : result->packs)
    {
        // Deep copies, so the combined trees share no nodes with each pack's own trees; they hold
        // one child per pack in sorted order.
        result->patches.appendChild (pack->getPatches().createCopy(), nullptr);
        result->samples.appendChild (pack->getSamples().createCopy(), nullptr);
    }

    return result;
}

void DravoPackRegistry::addListedFile (const Environment& environment, State& result, ScanIndex& index, const juce::File& file)
{
    DravoPackInfo listing;
    listing.packID = file.getFileNameWithoutExtension();
    listing.name = listing.packID;
    listing.file = file;
    listing.fileExists = file.existsAsFile();
    // The non-empty check keeps files from being matched against an empty download folder path.
    listing.inDownloadFolder = environment.downloadFolder.getFullPathName().isNotEmpty() && file.isAChildOf (environment.downloadFolder);

    const auto readable = listing.fileExists && file.hasReadAccess();
    const auto size = readable ? file.getSize() : (juce::int64) 0;

    // The placeholder test is made only for readable files; a size is recorded only when positive.
    if (readable && environment.isCloudPlaceholder != nullptr && environment.isCloudPlaceholder (file))
    {
        listing.availability = DravoPackInfo::Availability::onlineOnly;

        if (size > 0)
            listing.fileSize = size;
    }
    else if (!readable || size == 0)
    {
        listing.availability = DravoPackInfo::Availability::unavailable;
    }
    else
    {
        // parse fills the manifest data; keepBetterPack then decides whether this pack is kept.
        auto pack = std::make_shared<DravoPack> (listing);
        pack->parse (file);
        keepBetterPack (result.packs, index, std::move (pack));
        return;
    }

    // Only the first unavailable file for each identifier is listed.
    if (index.unavailablePackIDs.insert (listing.packID).second)
        result.unavailablePacks.push_back (std::move (listing));
}

void DravoPackRegistry::keepBetterPack (std::vector<std::shared_ptr<const DravoPack>>& packs,
                                        ScanIndex& index,
                                        std::shared_ptr<const DravoPack> candidate)
{
    const auto& newInfo = candidate->getInfo();

    // Invalid packs (unreadable archive, malformed version) never take a place.
    if (!newInfo.valid)
        return;

    // emplace never overwrites: added is false when the identifier is already held, and position
    // then points at its slot.
    const auto [position, added] = index.packs.emplace (newInfo.packID, packs.size());

    if (added)
    {
        packs.push_back (std::move (candidate));
        return;
    }

    const auto held = packs.begin() + (long) position->second;
    const auto& heldInfo = (*held)->getInfo();
    bool replace = false;

    // Preference order: a supported format beats an unsupported one, then having a version beats
    // none, then only a compareVersions result of 1 for (new, held) replaces. On any tie the
    // earlier file, in folder order factory, download, user, stays.
    if (heldInfo.formatSupported != newInfo.formatSupported)
        replace = newInfo.formatSupported;
    else if (heldInfo.version.has_value() != newInfo.version.has_value())
        replace = newInfo.version.has_value();
    else if (heldInfo.version.has_value())
        replace = compareVersions (*newInfo.version, *heldInfo.version) == std::optional<int> (1);

    if (replace)
        *held = std::move (candidate);
}
