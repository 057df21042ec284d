// The gallery: one sheet showing every image of the resource archive at the
// size the interface draws it, labelled with its entry name, and a row of live
// widgets bound to the real processor.

#include "ArtworkNames.h"
#include "SnapshotContext.h"

#include "core/ParameterIDs.h"
#include "widgets/ContentWrapper.h"
#include "widgets/DriveMeterComponent.h"
#include "widgets/GUIAssets.h"
#include "widgets/HMButton.h"
#include "widgets/HMKnob.h"
#include "widgets/LevelMeterComponent.h"
#include "widgets/ParameterHMFader.h"
#include "widgets/PopupLookAndFeel.h"

namespace
{
    // Tiles wrap to a new row when the next one would cross sheetWidth minus margin. The finished
    // sheet is always exactly this wide, and only its height depends on the content.
    constexpr int sheetWidth = 1920;
    constexpr int margin = 12;
    constexpr int labelHeight = 14;

    /** One archive image: frame 0 (and, for strips, the middle frame) at drawn size. */
    class ImageTile : public juce::Component
    {
    public:
        // The tile size comes from the drawn frame size and the number of frames shown. For
        // example, a 50×50 frame from a 127-frame strip shows 3 frames: 50*3 + 4*2 = 158 wide,
        // then 50 + labelHeight = 64 tall. A longer entry name widens the tile to fit its label.
        // An invalid image shows 1 frame, and the jmax floors keep its area at least 40×10.
        ImageTile (const ArtworkEntry& e)
            : entry (e)
            , strip{GUIAssets::get (e.name), e.frames}
        {
            const auto drawn = strip.getDrawnFrameBounds();
            const int frames = shownFrames();
            imageArea = {0, 0, juce::jmax (40, drawn.getWidth() * frames + 4 * (frames - 1)), juce::jmax (10, drawn.getHeight())};
            const auto labelWidth = juce::Font ("Arial", 11.0f, juce::Font::plain).getStringWidth (entry.name) + 4;
            setSize (juce::jmax (imageArea.getWidth(), labelWidth), imageArea.getHeight() + labelHeight);
        }

        void paint (juce::Graphics& g) override
        {
            const auto drawn = strip.getDrawnFrameBounds();
            const int frames = shownFrames();

            for (int i = 0; i < frames; ++i)
            {
                // This spreads the shown frames evenly from first to last. With frameCount 127 and
                // 3 shown, i = 0, 1, 2 gives frames 0, 126/2 = 63 and 126. With a 2-frame strip, i
                // = 1 gives 1*1/1 = 1. When frames is 1, the division by frames - 1 is never
                // reached.
                const int frame = frames == 1 ? 0 : i * (strip.frameCount - 1) / (frames - 1);
                // Each frame sits one frame width plus a 4 px gap to the right of the previous
                // one. This is the same spacing the constructor used to size imageArea.
                strip.drawFrame (g, frame, drawn.withX (i * (drawn.getWidth() + 4)));
            }

            // An image that failed to load still takes its place in the flow, outlined in grey, so
            // its label keeps a visible box above it.
            if (!strip.image.isValid())
            {
                g.setColour (juce::Colours::grey.withAlpha (0.4f));
                g.drawRect (imageArea, 1);
            }

            g.setColour (juce::Colour (0xffdddddd));
            g.setFont (juce::Font ("Arial", 11.0f, juce::Font::plain));
            // The entry name goes in the labelHeight strip under imageArea and spans the whole
            // tile width, which the constructor widened to fit the name.
            g.drawText (entry.name, 0, imageArea.getBottom(), getWidth(), labelHeight, juce::Justification::centredLeft);
        }

    private:
        // At most 3 frames are shown, and exactly 1 when the image is invalid. Both paint and the
        // constructor use this one rule, so the drawn layout matches the size the tile reserved.
        int shownFrames() const { return strip.image.isValid() ? juce::jmin (strip.frameCount, 3) : 1; }

        ArtworkEntry entry;
        Filmstrip strip;
        juce::Rectangle<int> imageArea;
    };

    // A fixed 200×labelHeight text label. addWidget places one of these above each live widget.
    class Caption : public juce::Component
    {
    public:
        explicit Caption (juce::String t)
            : text (std::move (t))
        {
            setSize (200, labelHeight);
        }

        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colour (0xffdddddd));
            g.setFont (juce::Font ("Arial", 11.0f, juce::Font::plain));
            g.drawText (text, getLocalBounds(), juce::Justification::centredLeft);
        }

    private:
        juce::String text;
    };

    /** The sheet: a content wrapper (so tooltips find their parent) laid out
        as a flow of tiles, then the live widgets. */
    class Gallery : public ContentWrapper
    {
    public:
        // The look and feel is installed first so the children added below inherit it. Its clock
        // returns the value context.clockMilliseconds held when the lambda captured it by copy.
        explicit Gallery (SnapshotContext& context)
        {
            setLookAndFeel (&lookAndFeel);
            lookAndFeel.millisecondClock = [ms = context.clockMilliseconds]
            { return ms; };

            for (const auto& entry : getArtworkEntries())
                addTile (std::make_unique<ImageTile> (entry));

            auto& processor = context.processor;
            auto& tree = processor.getParameterTree();
            auto* undo = &processor.getUndoManager();

            // The knob and the fader are both bound to the master level parameter, and the button
            // to delay_on. All three share the processor's undo manager and parameter tree.
            auto knob = std::make_unique<HMKnob> (makeFilmstrip (GUIAssets::get ("BigKnob_127frames.png"), 127),
                                                  tree.getParameter (ParameterIDs::masterLevel), undo, &tree);
            // A raw pointer is kept because addWidget moves the unique_ptr into owned. It stays
            // valid until the destructor clears owned.
            knobWidget = knob.get();
            auto button = std::make_unique<HMButton> (makeFilmstrip (GUIAssets::get ("OnOffFX.png"), 3),
                                                      processor.findParameter ("delay_on"), undo, &tree);
            auto fader = std::make_unique<ParameterHMFader> (FaderCap{GUIAssets::get ("RedFaderCap.png"), 1, 33},
                                                             tree.getParameter (ParameterIDs::masterLevel), 100, undo, &tree);

            meterSource.rmsLeft = 0.707f;  // -3 dBFS: all segments
            meterSource.rmsRight = 0.126f; // -18 dBFS: the green ones
            auto meter = std::make_unique<LevelMeterComponent> (meterSource);
            // updateSize is called after combined and channelOffset are changed, so the size it
            // computes reflects both settings.
            meter->combined = false;
            meter->channelOffset = 12;
            meter->updateSize();
            auto compact = std::make_unique<LevelMeterComponent> (meterSource);
            compact->setCompactLayout();
            // The drive meter reads its own source, driveSource, not meterSource, with both sides
            // set to 0.75.
            driveSource.rmsLeft = driveSource.rmsRight = 0.75f;
            auto drive = std::make_unique<DriveMeterComponent> (driveSource);

            addWidget ("knob: master level", std::move (knob));
            addWidget ("button: delay on", std::move (button));
            addWidget ("fader: master level", std::move (fader));
            addWidget ("meter", std::move (meter));
            addWidget ("compact meter", std::move (compact));
            addWidget ("drive", std::move (drive));

            // layOut runs only after every tile and widget has been added, because it positions
            // them all and derives the sheet height from them.
            layOut();

            // The knob's value bubble, as shown while it is pressed.
            knobWidget->showsPopupOnPress = true;
            // The popup is requested, then the message loop is pumped until the knob reports a
            // tooltip component, with 2000 passed as pumpUntil's limit. This puts the bubble in
            // the picture before the constructor returns.
            knobWidget->showPopupDisplay();
            context.pumpUntil ([this]
                               { return knobWidget->getTooltipComponent() != nullptr; },
                               2000);
        }

        ~Gallery() override
        {
            // The widgets are destroyed first, while the look and feel they inherit still exists.
            // The component's own look and feel is then reset before the lookAndFeel member is
            // destroyed along with the other members.
            owned.clear();
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1c1c1e));
        }

    private:
        // tiles holds non-owning pointers that only layOut uses. Ownership moves into owned after
        // the tile becomes a child.
        void addTile (std::unique_ptr<juce::Component> tile)
        {
            tiles.push_back (tile.get());
            addAndMakeVisible (*tile);
            owned.push_back (std::move (tile));
        }

        void addWidget (const juce::String& caption, std::unique_ptr<juce::Component> widget)
        {
            auto label = std::make_unique<Caption> (caption);
            widgets.push_back ({widget.get(), label.get()});
            addAndMakeVisible (*widget);
            addAndMakeVisible (*label);
            owned.push_back (std::move (widget));
            owned.push_back (std::move (label));
        }

        void layOut()
        {
            // This is a left-to-right flow layout. With 900 px tiles, the first goes at x = 12 and
            // the second at 924 (since 924 + 900 ≤ 1908). A third would end at 1836 + 900 > 1908,
            // so it starts a new row at y + rowHeight + 12. The x > margin test stops a tile wider
            // than the sheet from leaving an empty row before it.
            int x = margin, y = margin, rowHeight = 0;

            for (auto* tile : tiles)
            {
                if (x + tile->getWidth() > sheetWidth - margin && x > margin)
                {
                    x = margin;
                    y += rowHeight + margin;
                    rowHeight = 0;
                }

                tile->setTopLeftPosition (x, y);
                x += tile->getWidth() + margin;
                rowHeight = juce::jmax (rowHeight, tile->getHeight());
            }

            y += rowHeight + 3 * margin;
            // The widget row starts three margins below the tallest tile of the last row. Each
            // caption sits at y and its widget at y + labelHeight + 4.
            x = margin + 120; // room on the left for the knob's bubble
            int widgetRow = 0;

            for (auto& [widget, label] : widgets)
            {
                widget->setTopLeftPosition (x, y + labelHeight + 4);
                label->setTopLeftPosition (x, y);
                // Each widget slot is at least 160 wide, plus a gap of 36.
                x += juce::jmax (widget->getWidth(), 160) + 3 * margin;
                widgetRow = juce::jmax (widgetRow, widget->getHeight() + labelHeight + 4);
            }

            // The widget row is given at least 140 px of height, followed by a bottom gap of 36.
            setSize (sheetWidth, y + juce::jmax (widgetRow, 140) + 3 * margin);
        }

        PopupLookAndFeel lookAndFeel;
        // These sources are declared before owned, so they are destroyed after the meters that
        // were constructed on them.
        LevelMeter meterSource, driveSource;
        std::vector<std::unique_ptr<juce::Component>> owned;
        std::vector<juce::Component*> tiles;
        std::vector<std::pair<juce::Component*, juce::Component*>> widgets;
        HMKnob* knobWidget = nullptr;
    };
} // namespace

// Constructing the gallery already lays it out and waits for the knob's bubble, so the component
// is returned ready to draw.
std::unique_ptr<juce::Component> makeGallery (SnapshotContext& context)
{
    return std::make_unique<Gallery> (context);
}
