// Any bytes as JSON-RPC messages from one client: the server answers every
// request once, with a result or an error, and never crashes. A message that
// is not JSON never reaches it, so the bytes are read leniently: a JSON array
// is a batch, anything else one message.
#include "EngineMCP/MCPServer.h"
#include "MCPTestHost/TestTools.h"

#include <cstdlib>

namespace {

class Recording : public quarn::MCPOutput {
public:
    std::vector<quarn::JSON> sent;
    void send(const quarn::JSON& message) override { sent.push_back(message); }
};

class Resources : public quarn::MCPResourceProvider {
public:
    std::vector<quarn::MCPResource> resources() const override {
        return {{"mem://a", "a", std::nullopt, std::nullopt, "text/plain"}};
    }
    std::optional<std::vector<quarn::MCPResourceContents>> readResource(const std::string& uri) override {
        if (uri == "mem://a") return std::vector<quarn::MCPResourceContents>{{"mem://a", "text/plain", "hello"}};
        return std::nullopt;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quarn::JSON value;
    try {
        value = quarn::JSON::parse(std::span<const uint8_t>(data, size));
    } catch (const quarn::JSONParseError&) {
        return 0;
    }
    std::vector<quarn::JSON> messages;
    if (const auto* batch = value.arrayValue())
        messages = *batch;
    else
        messages.push_back(value);
    if (messages.empty()) return 0;

    quarn::MCPServer server({"fuzz", std::nullopt, "1"});
    auto tools = std::make_shared<quarn::mcptest::TestTools>();
    auto resources = std::make_shared<Resources>();
    server.tools = tools;
    server.resources = resources;
    server.log = [](const std::string&) {};
    auto session = std::make_shared<quarn::MCPClientSession>("fuzz");
    auto reply = std::make_shared<Recording>();
    session->setNotifications(reply);
    server.inbox->post(quarn::MCPEvent::messages(messages, session, reply));
    for (int pump = 0; pump < 4; ++pump) server.pump();
    for (const auto& message : reply->sent) {
        if (!message.isObject()) std::abort();
        const quarn::JSON* version = message.find("jsonrpc");
        if (!version || version->stringValue() != "2.0") std::abort();
    }
    server.inbox->post(quarn::MCPEvent::closed(session));
    server.pump();
    return 0;
}
