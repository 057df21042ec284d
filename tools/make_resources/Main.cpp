// make_resources: draws every picture of the interface and writes them as PNG
// entries into the resource archive.
//
//   make_resources OUTPUT.dat [--sheet CONTACT_SHEET.png]
//
// Pictures are stored at twice their drawn size; filmstrips stack their frames
// vertically, and large ones are stored one frame an entry ("<name>#0",
// "<name>#1", ...), which the editor's image cache puts back together. Entries carry one fixed time and are stored in name order, so the
// same sources always give the same archive bytes. The optional contact sheet
// shows every picture at drawn size (a few frames of each strip) for review.

#include "tools/make_resources/Preview.h"
#include "widgets/GUIAssets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>

namespace
{
    /** Filmstrips of at least this many stored pixels are stored in bands. */
    constexpr int bandedPixels = 100000;

    art::Entries drawEverything()
    {
        art::Entries entries;
        art::addPanelImages (entries);
        art::addKnobImages (entries);
        art::addButtonImages (entries);
        art::addTransportImages (entries);
        art::addMenuImages (entries);
        art::addFaderImages (entries);
        art::addTapeImages (entries);
        art::addReelImages (entries);
        art::addDisplayImages (entries);
        art::addScreenImages (entries);
        art::addIconImages (entries);

        std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
                   { return a.name < b.name; });
        return entries;
    }

    bool writeArchive (const art::Entries& entries, const juce::File& target)
    {
        // Midday, so that no daylight-saving change makes the local fields ambiguous.
        const juce::Time entryTime (2024, 0, 1, 12, 0, 0, 0, true);

        juce::ZipFile::Builder builder;
        const auto add = [&] (const juce::Image& image, const juce::String& name)
        {
            auto png = std::make_unique<juce::MemoryOutputStream>();
            juce::PNGImageFormat format;
            if (!format.writeImageToStream (image, *png))
                return false;

            builder.addEntry (new juce::MemoryInputStream (png->getMemoryBlock(), true), 0, name, entryTime);
            return true;
        };

        for (const auto& entry : entries)
        {
            // A large filmstrip goes in one band a frame ("<name>#<frame>"), so
            // that the editor decodes only the frames it shows.
            if (entry.frames > 1 && entry.image.getWidth() * entry.image.getHeight() >= bandedPixels)
            {
                const int rows = entry.image.getHeight() / entry.frames;
                for (int f = 0; f < entry.frames; ++f)
                {
                    const auto band = entry.image.getClippedImage ({0, f * rows, entry.image.getWidth(), rows}).createCopy();
                    if (!add (band, entry.name + GUIAssets::bandSeparator + juce::String (f)))
                        return false;
                }
            }
            else if (!add (entry.image, entry.name))
            {
                return false;
            }
        }

        const auto temp = target.getSiblingFile (target.getFileName() + ".part");
        temp.deleteFile();
        {
            juce::FileOutputStream out (temp);
            if (!out.openedOk() || !builder.writeToStream (out, nullptr))
                return false;
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        return temp.moveFileTo (target);
    }

    bool writeContactSheet (const art::Entries& entries, const juce::File& target)
    {
        constexpr int sheetWidth = 1900, gap = 12, labelHeight = 14, maxShown = 8;

        struct Tile
        {
            const art::Entry* entry;
            int shown, frameW, frameH;
            juce::Rectangle<int> area;
        };

        const auto preview = art::composeDeckPreview (entries, false);
        const auto withPage = art::composeDeckPreview (entries, true);
        const auto closeUps = art::composeCloseUps (entries, sheetWidth);
        std::vector<Tile> tiles;
        int x = gap, y = preview.getHeight() * 2 + closeUps.getHeight() + gap, rowHeight = 0;
        for (const auto& entry : entries)
        {
            const int frameW = entry.image.getWidth() / art::density;
            const int frameH = entry.image.getHeight() / entry.frames / art::density;
            const int shown = std::min (entry.frames, maxShown);
            const int w = std::max (frameW * shown + 4 * (shown - 1), 150);
            const int h = frameH + labelHeight;
            if (x + w > sheetWidth - gap && x > gap)
            {
                x = gap;
                y += rowHeight + gap;
                rowHeight = 0;
            }
            tiles.push_back ({&entry, shown, frameW, frameH, {x, y, w, h}});
            x += w + gap;
            rowHeight = std::max (rowHeight, h);
        }

        juce::Image sheet (juce::Image::RGB, sheetWidth, y + rowHeight + gap, true, juce::SoftwareImageType());
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff50555c));
        g.drawImageAt (preview, 0, 0);
        g.drawImageAt (withPage, 0, preview.getHeight());
        g.drawImageAt (closeUps, 0, preview.getHeight() * 2);
        g.setFont (art::sans (11.0f, false));

        for (const auto& tile : tiles)
        {
            g.setColour (juce::Colours::white);
            g.drawText (tile.entry->name + " (" + juce::String (tile.entry->frames) + ")",
                        tile.area.withHeight (labelHeight), juce::Justification::topLeft, true);
            for (int i = 0; i < tile.shown; ++i)
            {
                const int frame = tile.shown == 1 ? 0 : (int) std::lround ((double) i * (tile.entry->frames - 1) / (tile.shown - 1));
                const int frameRows = tile.entry->image.getHeight() / tile.entry->frames;
                const auto src = tile.entry->image.getClippedImage ({0, frame * frameRows, tile.entry->image.getWidth(), frameRows});
                g.drawImage (src, juce::Rectangle<float> ((float) (tile.area.getX() + i * (tile.frameW + 4)), (float) (tile.area.getY() + labelHeight),
                                                          (float) tile.frameW, (float) tile.frameH));
            }
        }

        target.deleteFile();
        juce::FileOutputStream out (target);
        juce::PNGImageFormat format;
        return out.openedOk() && format.writeImageToStream (sheet, out);
    }
} // namespace

namespace
{
    int run (const juce::String& archivePath, const juce::String& sheetPath)
    {
        const auto entries = drawEverything();
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (archivePath);
        target.getParentDirectory().createDirectory();

        if (!writeArchive (entries, target))
        {
            std::cerr << "make_resources: could not write " << target.getFullPathName() << "\n";
            return 1;
        }

        if (sheetPath.isNotEmpty() && !writeContactSheet (entries, juce::File::getCurrentWorkingDirectory().getChildFile (sheetPath)))
        {
            std::cerr << "make_resources: could not write the contact sheet\n";
            return 1;
        }

        std::cout << "make_resources: " << entries.size() << " pictures in " << target.getFullPathName() << "\n";
        return 0;
    }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2 && !(argc == 4 && juce::String (argv[2]) == "--sheet"))
    {
        std::cerr << "usage: make_resources OUTPUT.dat [--sheet CONTACT_SHEET.png]\n";
        return 2;
    }

    // The framework's graphics singletons (glyph caches) live inside this scope;
    // nothing here opens a window or talks to a display.
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = run (argv[1], argc == 4 ? juce::String (argv[3]) : juce::String());
    art::releaseTypefaces();
    return result;
}
