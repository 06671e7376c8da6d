// Any bytes on the stdio transport's input: the reader splits them into
// lines, answers each line that is not JSON with a parse error, and every
// line it writes back is one whole JSON message.
#include "EngineMCP/MCPServer.h"
#include "EngineMCP/MCPStdioTransport.h"
#include "MCPTestHost/TestTools.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    quarn::MCPServer server({"fuzz", std::nullopt, "1"});
    auto tools = std::make_shared<quarn::mcptest::TestTools>();
    server.tools = tools;
    server.log = [](const std::string&) {};
    auto transport = std::make_shared<quarn::MCPStdioTransport>(server.inbox, input[0], output[1]);
    transport->start();
    // Small inputs fit the pipe, so this write never waits for the reader.
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(input[1], data + done, size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    ::close(input[1]);

    std::string written;
    auto drain = [&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) written.append(buffer, size_t(n));
    };
    while (!transport->isClosed() || !server.inbox->isEmpty()) {
        server.inbox->wait(0.01);
        server.pump();
        drain();
    }
    server.pump();
    drain();
    // The reader thread marks the transport closed before it lets go of its
    // buffers and of the transport; the input ends only after that, or what
    // it still holds would count as leaked.
    while (transport.use_count() > 1) std::this_thread::yield();
    ::close(input[0]);
    ::close(output[0]);

    size_t start = 0;
    for (size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
        try {
            if (!quarn::JSON::parse(std::string_view(written).substr(start, end - start)).isObject()) std::abort();
        } catch (const quarn::JSONParseError&) {
            std::abort();
        }
    }
    if (start != written.size()) std::abort();
    return 0;
}
