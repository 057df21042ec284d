#pragma once

#include <functional>
#include <mutex>
#include <utility>

/**
    A call a test puts in a worker's way where the worker would touch a disk,
    as a disk that stopped answering holds it: the worker calls wait() there,
    and the test's call returns when the test lets it. The program itself
    never installs one. Keep each seam in a static that is never destroyed: a
    worker left behind may reach it as the process's static objects go.

    Thread contract: any thread; wait() runs the installed call outside the
    lock.
*/
class HoldSeam
{
public:
    void install (std::function<void()> call)
    {
        const std::lock_guard<std::mutex> sl (lock);
        hold = std::move (call);
    }

    void remove() { install (nullptr); }

    void wait()
    {
        std::function<void()> current;

        {
            const std::lock_guard<std::mutex> sl (lock);
            current = hold;
        }

        if (current)
            current();
    }

private:
    std::mutex lock;
    std::function<void()> hold;
};
