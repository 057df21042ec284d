/*
 * Installs as the framework's default a look-and-feel that answers sans and display font requests
 * with embedded typefaces; scopes share one instance through a weak pointer, so the first scope
 * creates and installs it and it goes when the last scope holding it is dropped.
 */
#include "EditorDefaultLookAndFeel.h"

#include "EmbeddedTypefaces.h"

namespace
{
    std::weak_ptr<EditorDefaultLookAndFeel>& installedInstance()
    {
        static std::weak_ptr<EditorDefaultLookAndFeel> instance;
        return instance;
    }

    bool isSansName (const juce::String& name)
    {
        return name == "Arial" || name == "Helvetica" || name.isEmpty() || name == juce::Font::getDefaultSansSerifFontName();
    }
} // namespace

EditorDefaultLookAndFeel::EditorDefaultLookAndFeel()
    : sans (EmbeddedTypefaces::createSans (false))
    , sansBold (EmbeddedTypefaces::createSans (true))
    , display (EmbeddedTypefaces::createDisplay())
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Faces resolved under the previous default are dropped so that fonts resolve again through
    // this one.
    juce::Typeface::clearTypefaceCache();
}

EditorDefaultLookAndFeel::~EditorDefaultLookAndFeel()
{
    // The default is reset only if nothing else has replaced it meanwhile.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr EditorDefaultLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();

    if (name == EmbeddedTypefaces::displayFontName)
        return display;

    if (isSansName (name))
    {
        const bool bold = font.isBold() || font.getTypefaceStyle().containsIgnoreCase ("bold");
        // A sans face that failed to load falls through to the stock resolution.
        if (auto face = bold ? sansBold : sans)
            return face;
    }

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

EditorDefaultLookAndFeel::Scope::Scope()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto& weak = installedInstance();
    instance = weak.lock();

    if (instance == nullptr)
    {
        instance = std::make_shared<EditorDefaultLookAndFeel>();
        weak = instance;
    }
}
