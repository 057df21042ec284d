#pragma once

/** Counts the repaints a display widget asks for, so that a test can tell a
    widget that redraws only when its picture changes from one that redraws on
    every tick.

    Thread contract: message thread only.
*/
class RepaintCounting
{
public:
    int getRepaintCount() const noexcept { return repaintCount; }

protected:
    ~RepaintCounting() = default;
    void countRepaint() noexcept { ++repaintCount; }

private:
    int repaintCount = 0;
};
