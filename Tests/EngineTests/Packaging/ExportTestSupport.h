#pragma once
// What the exporter's tests share.
#include "Engine/Packaging/GameExportReport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarn::test {

/// The GameExportError a call throws, or a failure when it throws none.
inline GameExportError thrownExportError(const std::function<void()>& call) {
    try {
        call();
    } catch (const GameExportError& e) {
        return e;
    }
    ADD_FAILURE() << "no GameExportError was thrown";
    return GameExportError::noGame();
}

} // namespace quarn::test
