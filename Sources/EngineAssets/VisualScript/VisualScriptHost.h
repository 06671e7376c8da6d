#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

// The engine services a visual-script runtime is given: asset lookup, input,
// the physics worlds, a log sink, scene switching, the breakpoint callback
// and named objects for node libraries. Every one may be absent; the
// closures run on the main thread, inside the runtime call that uses them.

namespace quarn {

class AssetDatabase;
class Input;
class PhysicsWorld;
class PhysicsWorld2D;
struct VisualScriptBreak;

class VisualScriptHost {
public:
    /// The project's or the pack's database; null finds no script by key.
    std::function<AssetDatabase*()> assets = [] { return static_cast<AssetDatabase*>(nullptr); };
    /// Without it key and input-action events never fire.
    std::shared_ptr<const Input> input;
    std::function<PhysicsWorld*()> physics = [] { return static_cast<PhysicsWorld*>(nullptr); };
    std::function<PhysicsWorld2D*()> physics2D = [] { return static_cast<PhysicsWorld2D*>(nullptr); };
    /// Error lines and node logs. Standard error by default: standard output
    /// may carry a tool protocol's stream.
    std::function<void(const std::string&)> log = defaultLog;
    std::function<void(const std::string&)> loadScene;
    std::function<void()> reloadScene;
    std::function<void(const VisualScriptBreak&)> onBreakpoint;
    /// Objects engine-side node libraries look up by name, each held as a
    /// `std::shared_ptr<T>`: a reader casts to the exact type it expects, so
    /// an object of another type under the name is never misread.
    std::map<std::string, std::any, std::less<>> services;

    /// Writes the text and a newline to standard error.
    static void defaultLog(const std::string& text);
};

} // namespace quarn
