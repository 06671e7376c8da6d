#include "EngineMCP/HTTP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace quarn;

namespace {

// A connected pair: the test writes into `peer`, the reader reads `socket`.
struct Pair {
    Socket socket, peer;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        socket.handle = fds[0];
        peer.handle = fds[1];
    }
    ~Pair() {
        socket.close();
        peer.close();
    }
};

HTTPRequestReader::Next readOne(const std::string& bytes, bool closeAfter = true) {
    Pair pair;
    EXPECT_TRUE(pair.peer.send(bytes));
    if (closeAfter) ::shutdown(pair.peer.handle, SHUT_WR);
    HTTPRequestReader reader(pair.socket, 5);
    return reader.next();
}

} // namespace

TEST(HTTPRequestReader, HeadLevelChecksAnswerWithTheirStatusAndText) {
    struct Case {
        std::string head;
        int status;
        const char* message;
    } cases[] = {
        {"POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 411, "Send a Content-Length, not chunked encoding"},
        {"POST /mcp HTTP/1.1\r\ntransfer-encoding: identity\r\n", 411, "Send a Content-Length, not chunked encoding"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 0x10\r\n", 400, "Bad Content-Length"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 5 6\r\n", 400, "Bad Content-Length"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: -1\r\n", 400, "Bad Content-Length"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n", 400, "Bad Content-Length"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n", 400, "Bad Content-Length"},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 16777217\r\n", 413, "Request too large"},
        {"POST /mcp\r\n", 400, "Bad request line"},
        {"POST /mcp HTTP/1.1 extra\r\n", 400, "Bad request line"},
        {"\r\n", 400, "Bad request line"},
        {"POST /\xC3\x28 HTTP/1.1\r\n", 400, "Bad request head"},
    };
    for (const auto& c : cases) {
        // No body follows: the answer must come from the head alone.
        auto next = readOne(c.head + "\r\n", false);
        auto* bad = std::get_if<HTTPRequestReader::Malformed>(&next);
        ASSERT_TRUE(bad) << c.head;
        EXPECT_EQ(bad->status, c.status) << c.head;
        EXPECT_EQ(bad->message, c.message) << c.head;
    }
}

TEST(HTTPRequestReader, ParsesTargetsHeadersAndLengths) {
    auto next = readOne("POST   /mcp?x=1  HTTP/1.1\r\nX-Name: Value Kept\r\nno colon here\r\n"
                        "Accept: a\r\naccept: b\r\nContent-Length: +5\r\n\r\nhello");
    auto* r = std::get_if<HTTPRequest>(&next);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->path, "/mcp");
    EXPECT_EQ(r->version, "HTTP/1.1");
    EXPECT_EQ(r->headers.at("x-name"), "Value Kept");
    EXPECT_EQ(r->headers.at("accept"), "a, b");
    EXPECT_EQ(r->headers.size(), 3u);
    EXPECT_EQ(std::string(r->body.begin(), r->body.end()), "hello");

    auto zero = readOne("GET /mcp HTTP/1.1\r\nContent-Length: -0\r\nHost:\t\xC2\xA0 127.0.0.1 \r\n\r\n");
    ASSERT_TRUE(std::get_if<HTTPRequest>(&zero));
    EXPECT_TRUE(std::get<HTTPRequest>(zero).body.empty());
    EXPECT_EQ(std::get<HTTPRequest>(zero).headers.at("host"), "127.0.0.1");

    // The largest allowed body is read in full.
    std::string big(HTTPRequestReader::maxBody, 'x');
    Pair pair;
    std::thread writer([&] { pair.peer.send("POST /mcp HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n" + big); });
    HTTPRequestReader reader(pair.socket, 5);
    auto full = reader.next();
    writer.join();
    ASSERT_TRUE(std::get_if<HTTPRequest>(&full));
    EXPECT_EQ(std::get<HTTPRequest>(full).body.size(), HTTPRequestReader::maxBody);
}

TEST(HTTPRequestReader, PipelinedRequestsComeOutOneByOne) {
    Pair pair;
    pair.peer.send("GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nokGET /c HTTP/1.0\r\n\r\n");
    ::shutdown(pair.peer.handle, SHUT_WR);
    HTTPRequestReader reader(pair.socket, 5);
    std::vector<std::string> paths;
    for (;;) {
        auto next = reader.next();
        auto* r = std::get_if<HTTPRequest>(&next);
        if (!r) {
            EXPECT_TRUE(std::holds_alternative<HTTPRequestReader::Closed>(next));
            break;
        }
        paths.push_back(r->path + ":" + std::string(r->body.begin(), r->body.end()));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/a:", "/b:ok", "/c:"}));
}

TEST(HTTPRequestReader, OversizedHeadsTruncationAndSlowHeadsEndTheConnection) {
    {
        auto next = readOne("GET /mcp HTTP/1.1\r\nX: " + std::string(70000, 'a'), false);
        auto* bad = std::get_if<HTTPRequestReader::Malformed>(&next);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
        EXPECT_EQ(bad->message, "Headers too large");
    }
    // A head that ends within the bytes already read is fine, however long.
    auto longHead = readOne("GET /mcp HTTP/1.1\r\nX: " + std::string(65000, 'a') + "\r\nY: " +
                            std::string(2000, 'b') + "\r\n\r\n");
    EXPECT_TRUE(std::holds_alternative<HTTPRequest>(longHead));
    EXPECT_TRUE(std::holds_alternative<HTTPRequestReader::Closed>(readOne("GET /mcp HTTP/1.1\r\nHost: x")));
    EXPECT_TRUE(std::holds_alternative<HTTPRequestReader::Closed>(
        readOne("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort")));

    Pair pair;
    pair.peer.send("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // and then nothing
    HTTPRequestReader reader(pair.socket, 30, 0.1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::holds_alternative<HTTPRequestReader::Closed>(reader.next()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(HTTPResponse, WritesHeadHeadersAndBodyInOrder) {
    HTTPResponse r{401, {{"WWW-Authenticate", "Bearer"}}, {'n', 'o'}, "text/plain"};
    EXPECT_EQ(r.bytes(false), "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nContent-Type: text/plain\r\n"
                              "Content-Length: 2\r\nConnection: close\r\n\r\nno");
    EXPECT_EQ(HTTPResponse{202}.bytes(true), "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(HTTPResponse::reason(500), "Error");
    EXPECT_EQ(HTTPResponse::reason(413), "Content Too Large");
    HTTPResponse e = HTTPResponse::jsonRPCError(400, MCPError(-32600, "Empty batch", JSON("dropped")));
    EXPECT_EQ(std::string(e.body.begin(), e.body.end()),
              R"({"error":{"code":-32600,"message":"Empty batch"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(e.contentType, "application/json");
}

TEST(Socket, ListensOnLoopbackAndReportsBindFailures) {
    Socket any = Socket::listen(0);
    uint16_t port = any.localPort();
    EXPECT_NE(port, 0);
    try {
        Socket::listen(port);
        FAIL() << "a second bind on a taken port succeeded";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.operation, "bind to 127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(std::string(e.what()), e.operation + " failed (error " + std::to_string(e.code) + ")");
    }
    any.close();
}
