#pragma once

#include "base/DataError.h"

#include <QString>

#include <functional>

// The message a DataError carries, empty when none was raised.
inline QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const DataError &e) {
        return e.message();
    }
    return QString();
}
