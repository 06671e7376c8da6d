// Any bytes as the body of an authorised POST to the HTTP transport, within
// one session: every request is answered with a status the transport uses
// and, for 200, one whole JSON value; the transport never hangs or crashes.
#include "EngineMCP/HTTP.h"
#include "EngineMCP/MCPHTTPTransport.h"
#include "EngineMCP/MCPServer.h"

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/socket.h>

namespace {

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

struct Harness {
    quarn::MCPServer server{{"fuzz", std::nullopt, "1"}};
    std::shared_ptr<quarn::MCPHTTPTransport> transport;
    std::string session;

    Harness() {
        server.log = [](const std::string&) {};
        transport = quarn::MCPHTTPTransport::start(server.inbox, 0, 0, quarn::MCPHTTPTransport::makeToken());
        transport->setLog([](const std::string&) {});
        Reply first = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                           R"("2025-06-18","capabilities":{},"clientInfo":{"name":"fuzz","version":"1"}}})");
        size_t at = first.head.find("Mcp-Session-Id: ");
        if (first.status != 200 || at == std::string::npos) std::abort();
        session = first.head.substr(at + 16, first.head.find("\r\n", at) - at - 16);
        post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }

    // Sends one request and pumps the server until the transport closes the
    // connection behind its answer.
    Reply post(std::string_view body) {
        auto socket = quarn::Socket::connectLoopback(transport->port());
        if (!socket) std::abort();
        std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(transport->port()) +
                              "\r\nAuthorization: Bearer " + transport->token() +
                              "\r\nContent-Type: application/json\r\nAccept: application/json\r\n";
        if (!session.empty()) request += "Mcp-Session-Id: " + session + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        request += body;
        if (!socket->send(request)) std::abort();
        std::string bytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            server.pump();
            pollfd p{socket->handle, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0) {
                if (std::chrono::steady_clock::now() > deadline) std::abort();
                continue;
            }
            char buffer[65536];
            ssize_t n = ::recv(socket->handle, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes.append(buffer, size_t(n));
        }
        socket->close();
        // The connection's thread frees its buffers after the client has the
        // whole answer; the input ends only after that, or they would count
        // as leaked.
        while (transport->activeConnections() > 0) std::this_thread::yield();
        Reply reply;
        size_t end = bytes.find("\r\n\r\n");
        if (end == std::string::npos || bytes.rfind("HTTP/1.1 ", 0) != 0) std::abort();
        reply.status = std::atoi(bytes.c_str() + 9);
        reply.head = bytes.substr(0, end + 2);
        reply.body = bytes.substr(end + 4);
        return reply;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size > quarn::HTTPRequestReader::maxBody) return 0;
    Reply reply = harness.post(std::string_view(reinterpret_cast<const char*>(data), size));
    switch (reply.status) {
    case 200:
        try {
            (void)quarn::JSON::parse(reply.body);
        } catch (const quarn::JSONParseError&) {
            std::abort();
        }
        break;
    case 202:
    case 400:
    case 404: break;
    default: std::abort();
    }
    return 0;
}
