#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  Keeps one process-wide object of type T alive while anybody holds it.

    The holder itself is a function-local static (thread-safe to create, alive
    until the library unloads) holding only a weak reference: getInstance()
    returns the living object, or makes a new one when the last holder has let
    go of the previous one. So the object is created by its first user, shared
    by every user alive at the same time, destroyed with the last reference and
    created afresh when needed again.

    Thread contract: getInstance() is safe on any thread. The spin lock is held
    while the weak reference is read or replaced, which includes constructing a
    new T: keep T's constructor short. T's destructor runs outside the lock, on
    the thread that drops the last reference.
*/
template <typename T>
class SharedInstanceHolder
{
public:
    /** Returns the living object, or constructs a new one with T's default constructor. */
    static std::shared_ptr<T> getInstance()
    {
        return getInstance ([]
                            { return std::make_shared<T>(); });
    }

    /** Returns the living object, or the one that makeNew() returns. */
    template <typename Factory>
    static std::shared_ptr<T> getInstance (Factory&& makeNew)
    {
        auto& holder = get();
        const juce::SpinLock::ScopedLockType lock (holder.lock);

        if (auto living = holder.instance.lock())
            return living;

        std::shared_ptr<T> created = makeNew();
        holder.instance = created;
        return created;
    }

    /** The living object, or nullptr when nobody holds one (never creates). */
    static std::shared_ptr<T> getExisting()
    {
        auto& holder = get();
        const juce::SpinLock::ScopedLockType lock (holder.lock);
        return holder.instance.lock();
    }

    /** True while some holder keeps the object alive. */
    static bool isAlive()
    {
        auto& holder = get();
        const juce::SpinLock::ScopedLockType lock (holder.lock);
        return !holder.instance.expired();
    }

private:
    SharedInstanceHolder() = default;

    static SharedInstanceHolder& get()
    {
        static SharedInstanceHolder holder;
        return holder;
    }

    juce::SpinLock lock;
    std::weak_ptr<T> instance;
};
