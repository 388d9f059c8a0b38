/*
 * Keeps the release callbacks of shared benchmark data and runs them newest first when
 * releaseBenchData is called.
 */
#include "bench/BenchData.h"

#include "data/Tdm.h"

#include <vector>

namespace {
std::vector<std::function<void()>> &releases()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void keepUntilRelease(std::function<void()> release)
{
    releases().push_back(std::move(release));
}

void releaseBenchData()
{
    // Cleared first, so the global pointer never aims at data being released.
    dm = nullptr;
    // Last made, first released.
    auto &list = releases();
    while (!list.empty()) {
        auto release = std::move(list.back());
        list.pop_back();
        release();
    }
}
