#pragma once
// A tool set served over pipes, as GameRunner --mcp serves it: the requests
// are written and their pipe closed, and everything the server answers is
// read until it closes its output.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quarn::test {

/// Newline-delimited requests: the initialize handshake, then `calls`.
inline std::string mcpSession(const std::vector<std::string>& calls) {
    std::string requests =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n";
    for (const std::string& call : calls) requests += call + "\n";
    return requests;
}

/// What `serve` writes for the requests; it is given the input's read end
/// and the output's write end, which it owns and closes. Empty when a pipe
/// cannot be made.
inline std::string servedAnswers(const std::string& requests, const std::function<void(int input, int output)>& serve) {
    int in[2], out[2];
    if (::pipe(in) != 0) return "";
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return "";
    }
    bool written = ::write(in[1], requests.data(), requests.size()) == ssize_t(requests.size());
    ::close(in[1]);
    std::string answers;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, size_t(n));
    });
    serve(in[0], out[1]);
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    return written ? answers : "";
}

} // namespace quarn::test
