/*
 * Recovers from a CMake compile-commands text how one target is compiled, and builds new compiler
 * commands from it. `capture` picks the target's entries by their object paths, `make` splits each
 * entry's words into shared arguments and source files, and the results merge into one plan if
 * their arguments agree. `command` and `typecheckCommand` then put caller-chosen sources behind
 * those arguments. `compiles` is a separate query that lists sources with objects below a folder.
 * Input that cannot be used gives none instead of an exception, and a plan can be stored and read
 * back through the coder methods.
 */
#include "Engine/GameModule/GameModuleBuildPlan.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <unordered_set>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// The words of a compiler command that belong to one build of it.
const std::unordered_set<std::string_view>& droppedFlags() {
    // "-c" has to go because `command` links a shared object, and with it the compiler would stop
    // at object files.
    static const std::unordered_set<std::string_view> words{"-c", "-MD", "-MMD", "-fdiagnostics-color=always",
                                                            "-fcolor-diagnostics"};
    return words;
}
// These flags take the following word as their value, so `make` drops two words for each.
const std::unordered_set<std::string_view>& droppedWithValue() {
    static const std::unordered_set<std::string_view> words{"-o", "-MF", "-MT", "-MQ"};
    return words;
}

// A word that starts with a dash is a flag whatever its ending, so "-DFILE=a.cpp" stays an
// argument. The endings are case-sensitive.
bool isSourceWord(std::string_view word) {
    if (word.starts_with("-")) return false;
    for (std::string_view extension : {".cpp", ".cc", ".cxx", ".c"})
        if (word.ends_with(extension)) return true;
    return false;
}

// The length of the character at `at`: a CR LF pair counts as one.
size_t characterLength(std::string_view text, size_t at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 2;
    size_t next = at;
    utf8::decode(text, next);
    return next - at;
}

// Splits at line feed, carriage return (alone or before a line feed), vertical
// tab, form feed, U+0085, U+2028 and U+2029, dropping empty lines.
std::vector<std::string> responseLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size();) {
        size_t length = characterLength(text, i);
        std::string_view c = text.substr(i, length);
        i += length;
        bool isBreak = c == "\n" || c == "\r" || c == "\r\n" || c == "\v" || c == "\f" || c == "\xC2\x85" ||
                       c == "\xE2\x80\xA8" || c == "\xE2\x80\xA9";
        if (!isBreak) {
            line += c;
        } else if (!line.empty()) {
            // The clear after the move gives the string a known empty state for the next line.
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

fs::path absoluteFrom(const fs::path& folder, const std::string& path) {
    // Only a relative path is joined, so the folder is never replaced.
    return path.starts_with("/") ? fs::path(path) : folder / path;
}

// The marker must start the path or follow a slash. For the target "Game",
// "sub/CMakeFiles/Game.dir/a.cpp.o" matches, while "myCMakeFiles/Game.dir/a.cpp.o" does not; the
// search then goes on after the failed hit.
bool outputBelongsTo(std::string_view output, const std::string& target) {
    std::string marker = "CMakeFiles/" + target + ".dir/";
    for (size_t at = output.find(marker); at != std::string_view::npos; at = output.find(marker, at + 1))
        if (at == 0 || output[at - 1] == '/') return true;
    return false;
}

} // namespace

// Splits at spaces and tabs outside quotes and removes the quoting; variables and wildcards are
// not expanded. The line cc "a b"c '' gives three words: cc, then a bc, then an empty one. A quote
// left open runs to the end of the line, and what it gathered still counts as a word.
std::vector<std::string> GameModuleBuildPlan::shellWords(std::string_view line) {
    enum class Quote { none, single, doubled };
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word, which is kept, from a run of blanks, which adds no word.
    bool begun = false;
    Quote quote = Quote::none;
    for (size_t i = 0; i < line.size();) {
        size_t length = characterLength(line, i);
        std::string_view c = line.substr(i, length);
        i += length;
        // The character after a backslash, which the backslash puts in the word.
        auto takeEscaped = [&] {
            if (i >= line.size()) return; // a last backslash is dropped
            size_t next = characterLength(line, i);
            word += line.substr(i, next);
            i += next;
        };
        switch (quote) {
        case Quote::single:
            // Inside single quotes a backslash is an ordinary character, so there is no escape
            // case here.
            if (c == "'") quote = Quote::none;
            else word += c;
            break;
        case Quote::doubled:
            if (c == "\"") quote = Quote::none;
            else if (c == "\\") takeEscaped();
            else word += c;
            break;
        case Quote::none:
            if (c == " " || c == "\t") {
                if (begun) words.push_back(std::move(word));
                word.clear();
                begun = false;
            } else if (c == "'" || c == "\"") {
                quote = c == "'" ? Quote::single : Quote::doubled;
                begun = true;
            } else if (c == "\\") {
                begun = true;
                takeEscaped();
            } else {
                word += c;
                begun = true;
            }
            break;
        }
    }
    if (begun) words.push_back(std::move(word));
    return words;
}

// From "cc -O2 -c a.cpp -o a.o" the arguments become cc and -O2, and the source a.cpp, made
// absolute against `folder`. Gives none when a response file cannot be read, or when no source or
// no argument is left.
std::optional<GameModuleBuildPlan> GameModuleBuildPlan::make(const std::string& target,
                                                             const std::vector<std::string>& words,
                                                             const fs::path& folder) {
    GameModuleBuildPlan plan;
    plan.target = target;
    std::vector<std::string> sources;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (droppedFlags().contains(word)) continue;
        if (droppedWithValue().contains(word)) {
            // Steps over the flag's value; a flag that is the last word simply ends the loop.
            ++i;
            continue;
        }
        // Word 0 is the compiler, so it is not taken for a response file. The contents of such a
        // file are read as sources, one to a line.
        if (i > 0 && word.starts_with("@")) {
            std::string text;
            fs::path file = absoluteFrom(folder, word.substr(1));
            // Only a regular file is read: a device or a pipe would never end.
            std::error_code error;
            if (!fs::is_regular_file(file, error)) return std::nullopt;
            try {
                std::vector<uint8_t> bytes = readWholeFile(file);
                text = utf8::repaired(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            } catch (const FileError&) {
                return std::nullopt;
            }
            for (const std::string& entry : responseLines(text)) {
                std::vector<std::string> entryWords = shellWords(entry);
                // Splitting removes the quotes around a path with blanks, and just the first word
                // of the line is used. A line of nothing but blanks has no words and is kept as it
                // stands.
                sources.push_back(entryWords.empty() ? entry : entryWords.front());
            }
            continue;
        }
        // The compiler stays first among the arguments even if its name ends like a source file.
        if (i == 0 || !isSourceWord(word))
            plan.arguments.push_back(word);
        else
            sources.push_back(word);
    }
    // A command whose first word was a dropped flag has no compiler left to run.
    if (sources.empty() || plan.arguments.empty()) return std::nullopt;
    for (const std::string& source : sources) {
        std::error_code error;
        fs::path path = absoluteFrom(folder, source).lexically_normal();
        // Resolving symbolic links gives one file one spelling, so that `capture` can drop
        // duplicates by comparing text. If that fails, the path normalised by text alone is used.
        fs::path resolved = fs::weakly_canonical(path, error);
        plan.sources.push_back((error ? path : resolved).string());
    }
    std::sort(plan.sources.begin(), plan.sources.end());
    return plan;
}

namespace {

// An entry's words, and the object it names: in "output" (newer CMake), else
// after "-o"; relative to the entry's folder.
std::vector<std::string> entryWords(const JSONValue& entry) {
    std::vector<std::string> words;
    if (const JSONValue* command = entry.member("command"); command && command->asString()) {
        words = GameModuleBuildPlan::shellWords(*command->asString());
    } else if (const JSONValue* arguments = entry.member("arguments"); arguments && arguments->asArray()) {
        for (const JSONValue& word : *arguments->asArray())
            if (const std::string* text = word.asString()) words.push_back(*text);
    }
    return words;
}
std::string entryOutput(const JSONValue& entry, const std::vector<std::string>& words) {
    if (const JSONValue* named = entry.member("output"); named && named->asString()) return *named->asString();
    // A "-o" with nothing after it counts as no output, and the empty result matches no target.
    if (auto o = std::find(words.begin(), words.end(), "-o"); o != words.end() && o + 1 != words.end()) return *(o + 1);
    return {};
}

} // namespace

// Pairs each fitting entry's source with its object. An entry that lacks a folder, file or output
// is passed over; text that does not parse, or is not an array, gives none. An empty list means
// that nothing was built below the folder.
std::optional<std::vector<GameModuleBuildPlan::Compile>>
GameModuleBuildPlan::compiles(std::string_view compileCommands, const fs::path& objectFolder) {
    std::vector<Compile> found;
    std::string prefix = objectFolder.lexically_normal().string();
    while (prefix.size() > 1 && prefix.ends_with("/")) prefix.pop_back();
    // The closing slash makes the comparison stop at a folder boundary: "/b/obj/" does not match
    // "/b/obj2/a.o".
    prefix += "/";
    try {
        JSONValue entries = JSONValue::parse(compileCommands);
        const JSONArray* list = entries.asArray();
        if (!list) return std::nullopt;
        for (const JSONValue& entry : *list) {
            const JSONValue* directory = entry.member("directory");
            const JSONValue* file = entry.member("file");
            if (!directory || !directory->asString() || !file || !file->asString()) continue;
            std::string output = entryOutput(entry, entryWords(entry));
            if (output.empty()) continue;
            fs::path folder(*directory->asString());
            // Both sides are normalised by text, without resolving links, so the folder must be
            // spelled as in the compile commands.
            fs::path object = absoluteFrom(folder, output).lexically_normal();
            if (!object.string().starts_with(prefix)) continue;
            found.push_back({absoluteFrom(folder, *file->asString()).lexically_normal().string(), object});
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    return found;
}

// Gives none when no entry belongs to the target, and also when one that does cannot be planned,
// because a plan short of a source would build an incomplete module.
std::optional<GameModuleBuildPlan> GameModuleBuildPlan::capture(std::string_view compileCommands,
                                                                const std::string& target) {
    std::optional<GameModuleBuildPlan> plan;
    try {
        JSONValue entries = JSONValue::parse(compileCommands);
        const JSONArray* list = entries.asArray();
        if (!list) return std::nullopt;
        for (const JSONValue& entry : *list) {
            const JSONValue* directory = entry.member("directory");
            if (!directory || !directory->asString()) continue;
            std::vector<std::string> words = entryWords(entry);
            if (!outputBelongsTo(entryOutput(entry, words), target)) continue;
            std::optional<GameModuleBuildPlan> one = make(target, words, fs::path(*directory->asString()));
            if (!one) return std::nullopt;
            if (!plan) {
                plan = std::move(one);
            } else {
                // One command line compiles all the sources together, so the arguments must agree
                // word for word and in order; one file with -O3 among others with -O2 leaves no
                // plan.
                if (one->arguments != plan->arguments) return std::nullopt;
                plan->sources.insert(plan->sources.end(), one->sources.begin(), one->sources.end());
            }
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    if (plan) {
        // Each entry's list is sorted alone, but joined lists such as a, c and b are not, and
        // `unique` removes equal neighbours only.
        std::sort(plan->sources.begin(), plan->sources.end());
        plan->sources.erase(std::unique(plan->sources.begin(), plan->sources.end()), plan->sources.end());
    }
    return plan;
}

// Builds one call that compiles `sources` and links them with `objects` into `output`. The caller
// chooses the sources, so it can pass a few of the plan's and supply finished objects for others.
// The result is a list of separate words, in which paths with blanks need no quoting.
std::vector<std::string> GameModuleBuildPlan::command(const std::vector<std::string>& sources,
                                                      const std::vector<fs::path>& objects,
                                                      const fs::path& output) const {
    std::vector<std::string> words = arguments;
    words.insert(words.end(), sources.begin(), sources.end());
    for (const fs::path& object : objects) words.push_back(object.string());
    // Undefined symbols are allowed in a shared object: they bind to the host.
    for (const char* word : {"-shared", "-fPIC", "-o"}) words.push_back(word);
    words.push_back(output.string());
    return words;
}

std::vector<std::string> GameModuleBuildPlan::typecheckCommand(const std::vector<std::string>& sources) const {
    std::vector<std::string> words = arguments;
    words.insert(words.end(), sources.begin(), sources.end());
    // The compiler checks the sources and writes no file, so no "-o" is given here.
    words.push_back("-fsyntax-only");
    return words;
}

// The three keys must match those in `decode`, or a stored plan could not be read back.
void GameModuleBuildPlan::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(target, "target");
    c.encode(arguments, "arguments");
    c.encode(sources, "sources");
}

GameModuleBuildPlan GameModuleBuildPlan::decode(Decoder& decoder) {
    auto c = decoder.container();
    // The values go in by position. The last two have the same type, so swapping them would
    // compile and yield a plan with arguments and sources exchanged.
    return {c.decode<std::string>("target"), c.decode<std::vector<std::string>>("arguments"),
            c.decode<std::vector<std::string>>("sources")};
}

} // namespace quarn
