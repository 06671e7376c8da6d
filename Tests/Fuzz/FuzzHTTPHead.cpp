// Any bytes as a request head: the reader answers a request or a malformed
// status, never crashes, and a request it answers is consistent.
#include "EngineCore/Text/LogText.h"
#include "EngineMCP/HTTP.h"
#include "EngineMCP/MCPHTTPTransport.h"

#include <cstdlib>

// Parses the input as a head, checks the limits a refusal or a request must keep, then feeds
// header values to the transport's checks, whose answers are dropped: there, only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view head(reinterpret_cast<const char*>(data), size);
    auto next = quarn::HTTPRequestReader::parseHead(head);
    if (auto* bad = std::get_if<quarn::HTTPRequestReader::Malformed>(&next)) {
        if (bad->status != 400 && bad->status != 411 && bad->status != 413) std::abort();
        return 0;
    }
    // Throws if the result holds neither a Malformed nor a request, which ends the run as a crash.
    const auto& request = std::get<quarn::HTTPRequest>(next);
    if (request.path.find('?') != std::string::npos) std::abort();
    // A length equal to maxBody passes.
    if (request.contentLength > quarn::HTTPRequestReader::maxBody) std::abort();
    // Names must come out in lower case, so "Host" is stored as "host", the spelling the lookups
    // below use.
    for (const auto& [name, value] : request.headers) {
        for (char c : name)
            if (c >= 'A' && c <= 'Z') std::abort();
        (void)quarn::loggable(value);
    }
    // A null pointer means the header is absent, and its check is skipped.
    if (const std::string* host = request.header("host")) (void)quarn::MCPHTTPTransport::isLoopback(*host);
    if (const std::string* origin = request.header("origin")) (void)quarn::MCPHTTPTransport::isLoopbackOrigin(*origin);
    if (const std::string* auth = request.header("authorization"))
        (void)quarn::MCPHTTPTransport::isValid(*auth, "0123456789abcdef0123456789abcdef");
    return 0;
}
