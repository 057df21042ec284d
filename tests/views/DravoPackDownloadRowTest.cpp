#include "views/DravoPackDownloadRow.h"

#include <gtest/gtest.h>

namespace
{
    using Item = DravoPackDownloadManager::CatalogItem;
    using Availability = DravoPackInfo::Availability;

    Item item (const juce::String& packID, const juce::String& version, int format = 2)
    {
        Item i;
        i.id = packID + "-id";
        i.packID = packID;
        i.displayName = packID;
        i.version = version;
        i.formatVersion = format;
        return i;
    }

    DravoPackInfo pack (const juce::String& packID, std::optional<juce::String> version,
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
    auto loginItem = item ("Keys", "1.0.0");
    loginItem.requiresLogin = true;
    auto purchaseItem = item ("Keys", "1.0.0");
    purchaseItem.requiresPurchase = true;

    struct Case
    {
        const char* what;
        Item entry;
        std::vector<DravoPackInfo> installed;
        InstallStatus expected;
    };

    const Case cases[] = {
        {"format 3", item ("Keys", "1.0.0", 3), {}, InstallStatus::unsupported},
        {"login", loginItem, {}, InstallStatus::unsupported},
        {"purchase", purchaseItem, {}, InstallStatus::unsupported},
        {"bad version", item ("Keys", "1.x"), {pack ("Keys", "1.0.0")}, InstallStatus::unsupported},
        {"nothing local", item ("Keys", "1.0.0"), {pack ("Other", "1.0.0")}, InstallStatus::install},
        {"only a placeholder", item ("Keys", "1.0.0"), {pack ("Keys", std::nullopt, Availability::onlineOnly)}, InstallStatus::install},
        {"presets light edition", item ("Dravolune Presets", "1.0.0"), {pack ("Dravolune Presets", "1.0.0", Availability::local, 1)}, InstallStatus::installFullVersion},
        {"edition 1 of another pack", item ("Keys", "1.0.0"), {pack ("Keys", "1.0.0", Availability::local, 1)}, InstallStatus::installed},
        {"newer", item ("Keys", "1.2.0"), {pack ("Keys", "1.1.0")}, InstallStatus::update},
        {"installed has no version", item ("Keys", "1.2.0"), {pack ("Keys", std::nullopt)}, InstallStatus::update},
        {"same", item ("Keys", "1.1.0"), {pack ("Keys", "1.1.0")}, InstallStatus::installed},
        {"older", item ("Keys", "1.0.0"), {pack ("Keys", "1.1.0")}, InstallStatus::installed},
        {"entry without version", item ("Keys", ""), {pack ("Keys", "1.1.0")}, InstallStatus::installed},
        {"first local pack counts", item ("Keys", "1.2.0"), {pack ("Keys", std::nullopt, Availability::unavailable), pack ("Keys", "1.2.0")}, InstallStatus::installed},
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

    std::stable_sort (rows.begin(), rows.end(), DravoPackDownloadRow::compareRows);

    juce::StringArray order;

    for (auto& r : rows)
        order.add (r.item.displayName + ":" + DravoPackDownloadRow::getStatusText (r.getStatus()));

    EXPECT_EQ (order, juce::StringArray ({"Presets:Install Full Version", "Zed:Update Dravopack", "alpha:Install Dravopack",
                                          "Presets:Installed", "Beta:Unsupported", "Cello:Installed"}));
}
