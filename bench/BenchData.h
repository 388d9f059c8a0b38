#pragma once

#include <functional>
#include <memory>

// Data made once for several benchmarks (a register in a temporary program folder with its data
// module). They are released by main() after the last benchmark, while the application object still
// exists: left to the end of the process, function-local statics are destroyed after QApplication, in
// an order of their own, with the program's data module pointer still aiming at one of them.
void releaseBenchData();
void keepUntilRelease(std::function<void()> release);

// The one T of a benchmark file, made by `make` at first use.
template <typename T, typename Make>
T &benchData(Make make)
{
    static std::unique_ptr<T> held;
    if (!held) {
        held = make();
        keepUntilRelease([] { held.reset(); });
    }
    return *held;
}
