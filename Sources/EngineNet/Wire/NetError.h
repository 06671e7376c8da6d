#pragma once
#include "EngineCore/Error.h"

#include <string>

namespace quarn {

/// The one error of the networking layer's readers. `what()` is
/// "malformed packet (<detail>)" or "unknown component '<name>'".
class NetError : public Error {
public:
    enum class Kind { malformed, unknownComponent };

    Kind kind;
    /// The field or rule that failed, or the component name.
    std::string text;

    static NetError malformed(std::string detail) { return NetError(Kind::malformed, std::move(detail)); }
    static NetError unknownComponent(std::string name) { return NetError(Kind::unknownComponent, std::move(name)); }

    bool operator==(const NetError& other) const { return kind == other.kind && text == other.text; }

private:
    NetError(Kind kind, std::string text);
};

} // namespace quarn
