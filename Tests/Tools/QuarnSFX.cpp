// Sound builds from the command line, for tests and a quick listen:
//   quarn_sfx render <preset|file.sfx> out.wav [--seed n]
//   quarn_sfx check file.sfx
// The WAV holds the render as 32-bit floats, mono, at the build's rate.
#include "EngineAudio/Files/WAVWriter.h"
#include "EngineAudio/SoundBuilds/SoundBuild.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

using namespace quarn;

namespace {

// Returns the exit status, so main can return the call directly. 2 marks a wrong command line; 1
// is left for errors and for builds with problems.
int usage() {
    std::fputs("usage: quarn_sfx render <preset|file.sfx> out.wav [--seed n]\n"
               "       quarn_sfx check file.sfx\n",
               stderr);
    return 2;
}

// The view only borrows the bytes, so the vector has to outlive the parsing call. Failures travel
// as exceptions to main.
SoundBuild readBuild(const std::string& path) {
    const std::vector<uint8_t> bytes = readWholeFile(path);
    return SoundBuild::fromSFXFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "check") {
            const std::vector<std::string> problems = readBuild(args[1]).problems();
            for (const std::string& problem : problems) std::printf("%s: %s\n", args[1].c_str(), problem.c_str());
            if (problems.empty()) std::printf("%s: no problems\n", args[1].c_str());
            // A script can rely on the status alone: 0 means the list of problems was empty.
            return problems.empty() ? 0 : 1;
        }
        // Three arguments means no seed, five means "--seed n" at the end; four falls through to
        // the usage text.
        if ((args.size() == 3 || args.size() == 5) && args[0] == "render") {
            std::optional<int64_t> seed;
            if (args.size() == 5) {
                int64_t value = 0;
                const std::string& text = args[4];
                auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                // The seed must be a whole number to its last character, so "12x" is refused,
                // before any file is read or written.
                if (args[3] != "--seed" || error != std::errc() || end != text.data() + text.size()) return usage();
                seed = value;
            }
            SoundBuild build;
            // Preset names win over files. A file named exactly like a preset needs a different
            // spelling of its path, such as a leading "./".
            if (std::optional<SFXPreset> preset = EnumText<SFXPreset>::fromName(args[1])) {
                build = SoundBuild::preset(*preset, seed);
            } else {
                build = readBuild(args[1]);
                // Without --seed, the build keeps the seed it was read with.
                if (seed) build.seed = *seed;
            }
            // Rendering finishes before the write starts, so a failed render leaves an existing
            // output file alone.
            const std::vector<float> samples = build.render();
            writeFileAtomically(args[2], WAVWriter::encode(samples, 1, build.effectiveSampleRate(),
                                                           WAVWriter::Encoding::float32));
            std::printf("%s: %zu samples at %lld Hz\n", args[2].c_str(), samples.size(),
                        static_cast<long long>(build.effectiveSampleRate()));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarn_sfx: %s\n", e.what());
        return 1;
    }
    return usage();
}
