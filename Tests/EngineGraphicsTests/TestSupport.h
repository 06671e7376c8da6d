#pragma once
#include "EngineGraphics/GraphicsError.h"
#include "Support/TestSupport.h"

#include <string>

namespace quarn::testing {

/// Runs `body` and answers the GraphicsError text it threw, or "" when it passed.
template <class F>
std::string failure(F&& body) {
    try {
        body();
    } catch (const GraphicsError& e) {
        return e.what();
    }
    return "";
}

/// A scratch folder removed again at the end of the test.
class ScratchFolder : public test::TemporaryFolder {
public:
    void write(const std::string& relative, const std::string& contents) const {
        test::writeText(path() / relative, contents);
    }
};

} // namespace quarn::testing
