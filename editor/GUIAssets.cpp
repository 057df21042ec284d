#include "GUIAssets.h"

#include "common/SharedInstanceHolder.h"

GUIAssets::GUIAssets()
    : cache (8)
{
    cache.max_load_factor (1.0f);
}

std::shared_ptr<GUIAssets> GUIAssets::getInstance()
{
    return SharedInstanceHolder<GUIAssets>::getInstance();
}
