/*
 * Tests DravoPackDownloadRow's static rules without any UI. statusOf maps a catalogue item and the
 * list of installed packs to an InstallStatus, and compareRows orders rows for display. The first
 * test is a table of named situations. The second sorts a mixed list and reads the order back
 * through getStatusText.
 */
#include "views/DravoPackDownloadRow.h"

#include <gtest/gtest.h>

namespace
{
    using Item = DravoPackDownloadManager::CatalogItem;
    using Availability = DravoPackInfo::Availability;

    // The id is built by appending "-id" to the pack id, so "Keys" gives id "Keys-id" and the two
    // fields never coincide. Format 2 is the default the cases treat as supported, and 3 marks an
    // unsupported entry.
    Item downloadRowItem (const juce::String& packID, const juce::String& version, int format = 2)
    {
        Item i;
        i.id = packID + "-id";
        i.packID = packID;
        i.displayName = packID;
        i.version = version;
        i.formatVersion = format;
        return i;
    }

    // Defaults to a local pack of edition 0. A nullopt version models an installed pack that
    // reports no version.
    DravoPackInfo downloadRowPack (const juce::String& packID, std::optional<juce::String> version,
                                   Availability availability = Availability::local, int edition = 0)
    {
        DravoPackInfo p;
        p.packID = packID;
        p.name = packID;
        p.version = version;
        p.availability = availability;
        p.edition = edition;
        return p;
    }
} // namespace

TEST (DravoPackDownloadRowTest, StatusOfACatalogueEntry)
{
    auto loginItem = downloadRowItem ("Keys", "1.0.0");
    loginItem.requiresLogin = true;
    auto purchaseItem = downloadRowItem ("Keys", "1.0.0");
    purchaseItem.requiresPurchase = true;

    struct Case
    {
        const char* what;
        Item entry;
        std::vector<DravoPackInfo> installed;
        InstallStatus expected;
    };

    // Worked cases: 1.2.0 over 1.1.0 is an update, while 1.0.0 against 1.1.0 counts as installed
    // with no downgrade offered. A malformed "1.x" is unsupported even with a local copy. An
    // onlineOnly placeholder counts as nothing installed. The unavailable first entry is passed
    // over, and the second, local 1.2.0 matches the entry, so the result is installed. Edition 1
    // yields installFullVersion only for "Dravolune Presets".
    const Case cases[] = {
        {"format 3", downloadRowItem ("Keys", "1.0.0", 3), {}, InstallStatus::unsupported},
        {"login", loginItem, {}, InstallStatus::unsupported},
        {"purchase", purchaseItem, {}, InstallStatus::unsupported},
        {"bad version", downloadRowItem ("Keys", "1.x"), {downloadRowPack ("Keys", "1.0.0")}, InstallStatus::unsupported},
        {"nothing local", downloadRowItem ("Keys", "1.0.0"), {downloadRowPack ("Other", "1.0.0")}, InstallStatus::install},
        {"only a placeholder", downloadRowItem ("Keys", "1.0.0"), {downloadRowPack ("Keys", std::nullopt, Availability::onlineOnly)}, InstallStatus::install},
        {"presets light edition", downloadRowItem ("Dravolune Presets", "1.0.0"), {downloadRowPack ("Dravolune Presets", "1.0.0", Availability::local, 1)}, InstallStatus::installFullVersion},
        {"edition 1 of another pack", downloadRowItem ("Keys", "1.0.0"), {downloadRowPack ("Keys", "1.0.0", Availability::local, 1)}, InstallStatus::installed},
        {"newer", downloadRowItem ("Keys", "1.2.0"), {downloadRowPack ("Keys", "1.1.0")}, InstallStatus::update},
        {"installed has no version", downloadRowItem ("Keys", "1.2.0"), {downloadRowPack ("Keys", std::nullopt)}, InstallStatus::update},
        {"same", downloadRowItem ("Keys", "1.1.0"), {downloadRowPack ("Keys", "1.1.0")}, InstallStatus::installed},
        {"older", downloadRowItem ("Keys", "1.0.0"), {downloadRowPack ("Keys", "1.1.0")}, InstallStatus::installed},
        {"entry without version", downloadRowItem ("Keys", ""), {downloadRowPack ("Keys", "1.1.0")}, InstallStatus::installed},
        {"first local pack counts", downloadRowItem ("Keys", "1.2.0"), {downloadRowPack ("Keys", std::nullopt, Availability::unavailable), downloadRowPack ("Keys", "1.2.0")}, InstallStatus::installed},
    };

    for (const auto& c : cases)
        EXPECT_EQ (DravoPackDownloadRow::statusOf (c.entry, c.installed), c.expected) << c.what;
}

TEST (DravoPackDownloadRowTest, InstallableFirstThenPresetsThenNameByCodePoint)
{
    auto row = [] (const juce::String& packID, const juce::String& name, InstallStatus s)
    {
        DravoPackDownloadRow r;
        r.item.packID = packID;
        r.item.displayName = name;
        // The status is stored as an int, and getStatus converts it back for getStatusText.
        r.status = (int) s;
        return r;
    };

    std::vector<DravoPackDownloadRow> rows{
        row ("a", "alpha", InstallStatus::install),
        row ("Dravolune Presets", "Presets", InstallStatus::installed),
        row ("b", "Beta", InstallStatus::unsupported),
        row ("z", "Zed", InstallStatus::update),
        row ("Dravolune Presets", "Presets", InstallStatus::installFullVersion),
        row ("c", "Cello", InstallStatus::installed),
    };

    // stable_sort keeps the input order of rows that compareRows treats as equal.
    std::stable_sort (rows.begin(), rows.end(), DravoPackDownloadRow::compareRows);

    juce::StringArray order;

    for (auto& r : rows)
        order.add (r.item.displayName + ":" + DravoPackDownloadRow::getStatusText (r.getStatus()));

    // Worked order: the installable group comes first, led by the Presets row, and then "Zed"
    // sorts before "alpha" because code point 'Z' (90) is below 'a' (97). The remaining rows
    // follow with Presets first and then "Beta" and "Cello" by name.
    EXPECT_EQ (order, juce::StringArray ({"Presets:Install Full Version", "Zed:Update Dravopack", "alpha:Install Dravopack",
                                          "Presets:Installed", "Beta:Unsupported", "Cello:Installed"}));
}
