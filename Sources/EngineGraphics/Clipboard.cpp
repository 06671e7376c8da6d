#include "EngineGraphics/Clipboard.h"

#include "EngineCore/Threads/MainThread.h"

#include <memory>

namespace quarn {

namespace {

Clipboard::Functions inProcessFunctions() {
    auto text = std::make_shared<std::optional<std::string>>();
    return {[text] { return *text; }, [text](const std::optional<std::string>& value) { *text = value; }};
}

Clipboard::Functions& current() {
    static Clipboard::Functions functions = inProcessFunctions();
    return functions;
}

} // namespace

std::optional<std::string> Clipboard::string() {
    assertMainThread("Clipboard::string");
    return current().get();
}

void Clipboard::setString(const std::optional<std::string>& text) {
    assertMainThread("Clipboard::setString");
    current().set(text);
}

void Clipboard::install(Functions functions) {
    assertMainThread("Clipboard::install");
    current() = std::move(functions);
}

void Clipboard::installInProcess() {
    assertMainThread("Clipboard::installInProcess");
    current() = inProcessFunctions();
}

} // namespace quarn
