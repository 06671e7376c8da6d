#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class GLTFDecodeBudget;

/// Where the resources of a glTF file come from: a callback, a base folder,
/// or neither (then only data URIs resolve). References are confined: a
/// relative URI is percent-decoded and refused before anything is read when
/// it holds a NUL, is absolute, or climbs out of its folder; a file under
/// the base folder whose resolved path leaves it (through a link) is refused
/// too, and only regular files of at most 2 GiB are read.
struct ResourceResolver {
    /// Takes a relative path and answers its bytes; throws an error of its
    /// own (any std::exception) when it cannot. Called on the read's thread.
    using Loader = std::function<std::vector<uint8_t>(const std::string& path)>;

    /// The folder relative paths are taken from.
    std::optional<std::filesystem::path> baseURL;
    /// Asked in place of the base folder when given.
    Loader load;

    /// The bytes of one resource, shared by every use within a read.
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
    struct Resource {
        Bytes bytes;
        /// The media type a data URI declares.
        std::optional<std::string> mimeType;
    };

    /// The resource a URI names; `what` names the referring object in
    /// messages ("buffer 0", "image 2"). Charges `budget` (when given)
    /// before allocating. Throws GLTFError: invalidData for a data URI
    /// without a comma or with bad percent encoding; missingResource for a
    /// URI with a scheme, a path that leaves the folder, a failed callback,
    /// an unreadable file, or nowhere to look.
    Resource data(std::string_view uri, std::string_view what, GLTFDecodeBudget* budget = nullptr) const;

    /// How a reference is taken, the one rule for every reader of model
    /// references.
    struct Reference {
        enum class Kind {
            /// "data:" and an inline payload.
            data,
            /// A scheme of two or more letters, digits, "+", "-" or ".".
            scheme,
            /// A path inside the model's folder; `path` is percent-decoded.
            relative,
            /// A decoded path that holds a NUL, is absolute or climbs out of
            /// the folder.
            outside,
        };
        Kind kind;
        std::string path;
    };
    static Reference classify(std::string_view uri);

    /// A whole regular file of at most 2 GiB, read without blocking on a
    /// FIFO or device and charged to `budget` (when given) before reading.
    /// On failure answers none and sets `error` to the system's description.
    static std::optional<std::vector<uint8_t>> readRegularFile(const std::filesystem::path& path, std::string& error,
                                                               GLTFDecodeBudget* budget = nullptr);
};

} // namespace quarn
