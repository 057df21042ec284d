#include "DesktopLauncher.h"

#include <algorithm>

namespace
{
    constexpr int reapIntervalMs = 250;
}

DesktopLauncher& DesktopLauncher::get()
{
    // Lives until the process ends; its timer stops when no child is left.
    static auto* instance = new DesktopLauncher();
    return *instance;
}

bool DesktopLauncher::isOpenableLink (const juce::String& address)
{
    const auto lower = address.toLowerCase();
    const auto schemeLength = lower.startsWith ("https://") ? 8 : lower.startsWith ("http://") ? 7
                                                                                               : 0;

    if (schemeLength == 0 || address.length() <= schemeLength)
        return false;

    for (auto p = address.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c <= 0x20 || c == 0x7f || juce::CharacterFunctions::isWhitespace (c))
            return false;
    }

    // A host must follow the scheme.
    const auto host = address.substring (schemeLength).upToFirstOccurrenceOf ("/", false, false);
    return host.isNotEmpty() && !host.startsWithChar ('@') && !host.startsWithChar (':');
}

juce::String DesktopLauncher::toOpenableLink (const juce::String& address)
{
    if (isOpenableLink (address))
        return address;

    // A web address written without its scheme, as pack makers often do.
    if (address.startsWithIgnoreCase ("www.") && isOpenableLink ("https://" + address))
        return "https://" + address;

    return {};
}

bool DesktopLauncher::openLink (const juce::String& address)
{
    const auto link = toOpenableLink (address);

    if (link.isEmpty())
        return false;

    return launch (link);
}

bool DesktopLauncher::openFolder (const juce::File& target)
{
    if (target.getFullPathName().isEmpty())
        return false;

    const auto folder = target.existsAsFile() ? target.getParentDirectory() : target;

    if (!folder.isDirectory())
        return false;

    return launch (folder.getFullPathName());
}

bool DesktopLauncher::launch (const juce::String& target)
{
    const juce::StringArray arguments{programName, target};
    auto& self = get();

    if (self.starter)
        return self.starter (arguments);

    return startDetached (arguments);
}

bool DesktopLauncher::startDetached (const juce::StringArray& arguments)
{
    auto& self = get();
    self.reap();

    auto child = std::make_unique<juce::ChildProcess>();

    // No stream flags: the program's output goes to /dev/null, not into a pipe
    // nobody reads.
    if (!child->start (arguments, 0))
        return false;

    self.children.push_back (std::move (child));
    self.startTimer (reapIntervalMs);
    return true;
}

int DesktopLauncher::getNumUnreaped()
{
    auto& self = get();
    self.reap();
    return (int) self.children.size();
}

void DesktopLauncher::reap()
{
    // isRunning collects the exit status of a finished child.
    children.erase (std::remove_if (children.begin(), children.end(), [] (auto& child)
                                    { return !child->isRunning(); }),
                    children.end());

    if (children.empty())
        stopTimer();
}

void DesktopLauncher::timerCallback()
{
    reap();
}

DesktopLauncher::ScopedStarter::ScopedStarter (Starter replacement)
    : previous (std::exchange (get().starter, std::move (replacement)))
{
}

DesktopLauncher::ScopedStarter::~ScopedStarter()
{
    get().starter = std::move (previous);
}
