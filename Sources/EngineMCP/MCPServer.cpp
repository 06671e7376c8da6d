/*
 * Turns queued client messages into JSON-RPC replies: each pump empties the inbox, answers
 * requests through the reply channel they came with, then gives unfinished tool calls one poll. A
 * request goes from handle to run, which returns a result to send, returns nothing when a tool
 * call was parked in pending_, or throws an error that handle turns into an error reply. sessions_
 * holds what each client negotiated and subscribed to, keyed by the session's address, which the
 * shared_ptr inside the entry keeps valid. A message that owes a reply must end in a send or a
 * skip on its channel. Change notices travel apart from replies, over each session's own
 * notification channel.
 */
#include "EngineMCP/MCPServer.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>
#include <unordered_set>

namespace quarn {

namespace MCPMessage {
// The id goes back as it was received, because the client matches a reply to its request by it.
JSON result(const JSON& id, const JSON& result) {
    return JSON::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}
// The id is null when the message had none that could be used.
JSON error(const JSON& id, const MCPError& error) {
    return JSON::object({{"jsonrpc", "2.0"}, {"id", id}, {"error", error.json()}});
}
// Carries no id, so the client owes no answer. Absent params are left out of the object rather
// than sent as null.
JSON notification(const std::string& method, std::optional<JSON> params) {
    JSON o = JSON::object({{"jsonrpc", "2.0"}, {"method", method}});
    if (params) o.set("params", std::move(*params));
    return o;
}
} // namespace MCPMessage

// Does nothing unless the client asked for progress by sending a token with its call.
void MCPCallContext::progress(double value, std::optional<double> total, std::optional<std::string> message) {
    if (!progressToken) return;
    // Reported progress must rise, so repeats and steps back are dropped: after 3 and 5, another 5
    // or a 4 is ignored and 6 is sent. The negated comparison also drops NaN, which would
    // otherwise block every later report once stored.
    if (!(value > lastProgress)) return;
    lastProgress = value;
    JSON params = JSON::object({{"progressToken", *progressToken}, {"progress", value}});
    if (total) params.set("total", *total);
    if (message && MCPProtocol::atLeast(protocolVersion, MCPProtocol::v2025_03_26)) params.set("message", *message);
    reply->send(MCPMessage::notification("notifications/progress", std::move(params)));
}

// The inbox exists from construction on, so a transport can share it and post before the first
// pump.
MCPServer::MCPServer(Info info, std::optional<std::string> instructions)
    : info(std::move(info)), instructions(std::move(instructions)), inbox(std::make_shared<MCPInbox>()),
      log(&MCPServer::logToStandardError) {}

void MCPServer::logToStandardError(const std::string& line) {
    // The newline is joined on first so that a line normally leaves in a single write; the loop
    // goes round again just for a partial write or an interrupt.
    std::string bytes = line + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(2, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Any other failure drops the rest of the line, as there is nowhere left to report it.
        if (n <= 0) return;
        done += size_t(n);
    }
}

namespace {

// Request ids are unique only within one client. With the session id in the key, a cancellation of
// id 1 from one client leaves id 1 of another alone.
struct RequestKey {
    std::string session;
    JSON id;
    bool operator==(const RequestKey&) const = default;
};
struct RequestKeyHash {
    size_t operator()(const RequestKey& k) const { return std::hash<std::string>()(k.session) * 31 + k.id.hash(); }
};

} // namespace

void MCPServer::pump() {
    assertMainThread("MCPServer::pump");
    // Takes the queue in one go, so whatever is posted while this pump runs waits for the next
    // one.
    std::vector<MCPEvent> events = inbox->take();

    // Cancellations first, so a request and its cancellation in one pump end
    // in a skip whatever their order.
    std::unordered_set<RequestKey, RequestKeyHash> cancelled;
    for (const auto& event : events) {
        const auto* batch = std::get_if<MCPEvent::Messages>(&event.value);
        if (!batch) continue;
        for (const auto& m : batch->messages) {
            if (!m.isObject()) continue;
            const JSON* method = m.find("method");
            if (!method || method->stringPointer() == nullptr ||
                *method->stringPointer() != "notifications/cancelled")
                continue;
            const JSON* params = m.find("params");
            const JSON* requestId = params ? params->find("requestId") : nullptr;
            // This set lives for one pump. A call left pending by an earlier pump is cancelled
            // through notification() instead, which marks its context.
            if (requestId) cancelled.insert(RequestKey{batch->session->id, *requestId});
        }
    }

    // The second pass keeps arrival order, so an initialize takes effect before the messages
    // queued behind it.
    for (const auto& event : events) {
        if (const auto* closed = std::get_if<MCPEvent::Closed>(&event.value)) {
            sessionClosed(closed->session);
            continue;
        }
        const auto& batch = std::get<MCPEvent::Messages>(event.value);
        for (const auto& m : batch.messages) {
            // The transport counts replies by the same rule: a message that
            // owes one and got none must still free its place, or the
            // transport waits for it for good.
            bool owed = MCPMessage::expectsReply(m);
            if (owed && !cancelled.empty() && m.find("id") && m.find("method") &&
                cancelled.count(RequestKey{batch.session->id, *m.find("id")})) {
                // For example, a tools/call with id 7 and a cancellation of 7 from the same
                // session in one pump: the tool is not started, and the skip frees the reply's
                // place.
                batch.reply->skip();
                continue;
            }
            if (!handle(m, batch.session, batch.reply) && owed) batch.reply->skip();
        }
    }
    // Runs after the messages, so a call started in this pump gets its first poll at once and a
    // cancellation just read is seen before its call is polled.
    pollPending();
}

void MCPServer::sessionClosed(const std::shared_ptr<MCPClientSession>& session) {
    // The caller's shared_ptr keeps the session alive past this erase, so the comparison and the
    // log line below can still use it.
    sessions_.erase(session.get());
    // A dropped call still owes its channel an answer; skipping it lets a
    // transport that waits on the channel finish instead of waiting for good.
    std::vector<PendingCall> kept;
    for (auto& call : pending_) {
        if (call.context->session == session) call.context->reply->skip();
        else kept.push_back(std::move(call));
    }
    pending_ = std::move(kept);
    log("MCP: client " + session->id.substr(0, 8) + " disconnected");
}

// The protocol version starts as the latest one and stays so until initialize sets the negotiated
// version.
MCPServer::SessionState MCPServer::newState(const std::shared_ptr<MCPClientSession>& session) {
    SessionState st;
    st.client = session;
    return st;
}

// Creates the entry on first use, so a client that sends a request without initialize is still
// served, nameless and under the latest version. The reference stays valid while other sessions
// are added, because std::map does not move its nodes.
MCPServer::SessionState& MCPServer::state(const std::shared_ptr<MCPClientSession>& session) {
    auto it = sessions_.find(session.get());
    if (it == sessions_.end()) it = sessions_.emplace(session.get(), newState(session)).first;
    return it->second;
}

bool MCPServer::handle(const JSON& message, const std::shared_ptr<MCPClientSession>& session,
                       const std::shared_ptr<MCPOutput>& reply) {
    if (!message.isObject()) {
        reply->send(MCPMessage::error(JSON(), MCPError::invalidRequest("Expected a JSON-RPC object")));
        return true;
    }
    const JSON* id = message.find("id");
    const JSON* method = message.find("method");
    if (method && method->isString()) {
        const std::string& name = *method->stringPointer();
        const JSON* p = message.find("params");
        // Missing params become an empty object, so the handlers can look up fields without a null
        // check.
        JSON params = p ? *p : JSON::object();
        if (!id) {
            // Without an id nobody waits for an answer, so even an unknown notification gets no
            // error.
            notification(name, params, *session);
            return false;
        }
        // An id that is present but null, fractional or structured ends here. The error goes out
        // under a null id, since the given one can't be echoed as a valid id.
        if (id->kind() != JSON::Kind::integer && id->kind() != JSON::Kind::string) {
            reply->send(MCPMessage::error(JSON(), MCPError::invalidRequest("The id must be a string or an integer")));
            return true;
        }
        const JSON* version = message.find("jsonrpc");
        if (!version || !version->isString() || *version->stringPointer() != "2.0") {
            reply->send(MCPMessage::error(*id, MCPError::invalidRequest("Expected \"jsonrpc\": \"2.0\"")));
            return true;
        }
        try {
            // No result means that callTool stored the request in pending_; pollPending then sends
            // the answer in this pump or a later one.
            std::optional<JSON> result = run(name, params, *id, session, reply);
            if (result) reply->send(MCPMessage::result(*id, *result));
        } catch (const MCPError& e) {
            reply->send(MCPMessage::error(*id, e));
        } catch (const std::exception& e) {
            // An exception from a provider becomes an error reply here. If it left pump instead,
            // the events behind this one would be lost, as they are already out of the inbox.
            reply->send(MCPMessage::error(*id, MCPError::internalError(e.what())));
        }
        return true; // answered, or pending until its poll answers
    }
    if (id && (message.find("result") || message.find("error"))) return false; // a client's response
    reply->send(MCPMessage::error(id ? *id : JSON(), MCPError::invalidRequest("Invalid request")));
    return true;
}

namespace {
// Throws rather than returning an empty string, so handle answers with an invalid-params error and
// the callers need no check.
std::string requireURI(const JSON& params) {
    const JSON* uri = params.find("uri");
    if (!uri || !uri->isString()) throw MCPError::invalidParams("Missing 'uri'");
    return *uri->stringPointer();
}
} // namespace

std::optional<JSON> MCPServer::run(const std::string& method, const JSON& params, const JSON& id,
                                   const std::shared_ptr<MCPClientSession>& session,
                                   const std::shared_ptr<MCPOutput>& reply) {
    // Handled before the state() call below, because it builds the session's entry itself.
    if (method == "initialize") {
        const JSON* v = params.find("protocolVersion");
        std::string version = MCPProtocol::negotiate(v ? v->stringValue() : std::nullopt);
        std::optional<std::string> name;
        if (const JSON* clientInfo = params.find("clientInfo"))
            if (const JSON* n = clientInfo->find("name")) name = n->stringValue();
        SessionState fresh = newState(session);
        fresh.protocolVersion = version;
        fresh.clientName = name;
        // A second initialize on the same session starts over: its old subscriptions and
        // initialized flag go with the replaced entry.
        sessions_.insert_or_assign(session.get(), std::move(fresh));
        // The name is the client's own text: escaped, so it can't forge a line.
        log("MCP: " + (name ? loggable(*name) : std::string("a client")) + " connected (protocol " + version + ")");
        JSON serverInfo = JSON::object({{"name", info.name}, {"version", info.version}});
        if (info.title) serverInfo.set("title", *info.title);
        // The capabilities promise the notices that toolsChanged, resourcesChanged and
        // resourceUpdated send, so a change to those must be matched here.
        JSON result = JSON::object({
            {"protocolVersion", version},
            {"capabilities", JSON::object({{"tools", JSON::object({{"listChanged", true}})},
                                           {"resources", JSON::object({{"subscribe", true}, {"listChanged", true}})}})},
            {"serverInfo", serverInfo},
        });
        if (instructions) result.set("instructions", *instructions);
        return result;
    }

    SessionState& st = state(session);
    if (method == "ping") return JSON::object();
    if (method == "tools/list") {
        JSON::Array list;
        // An unset or expired provider gives an empty list, not an error. The locked pointer also
        // keeps the provider alive during the loop.
        if (auto provider = tools.lock())
            for (const auto& tool : provider->tools()) list.push_back(tool.json(st.protocolVersion));
        return JSON::object({{"tools", JSON(std::move(list))}});
    }
    if (method == "tools/call") return callTool(params, id, session, reply);
    if (method == "resources/list") {
        JSON::Array list;
        if (auto provider = resources.lock())
            for (const auto& r : provider->resources()) list.push_back(r.json());
        return JSON::object({{"resources", JSON(std::move(list))}});
    }
    if (method == "resources/templates/list") {
        JSON::Array list;
        if (auto provider = resources.lock())
            for (const auto& r : provider->resourceTemplates()) list.push_back(r.json());
        return JSON::object({{"resourceTemplates", JSON(std::move(list))}});
    }
    if (method == "resources/read") {
        std::string uri = requireURI(params);
        auto provider = resources.lock();
        std::optional<std::vector<MCPResourceContents>> contents;
        if (provider) contents = provider->readResource(uri);
        // A missing provider and a uri the provider doesn't know end in the same error. An empty
        // vector is different: it is a valid answer with no contents.
        if (!contents) throw MCPError::resourceNotFound(uri);
        JSON::Array list;
        for (const auto& c : *contents) list.push_back(c.json());
        return JSON::object({{"contents", JSON(std::move(list))}});
    }
    if (method == "resources/subscribe") {
        // The uri is not checked against the provider. As this is a set, subscribing twice counts
        // once, and a single unsubscribe undoes both.
        st.subscriptions.insert(requireURI(params));
        return JSON::object();
    }
    if (method == "resources/unsubscribe") {
        st.subscriptions.erase(requireURI(params));
        return JSON::object();
    }
    throw MCPError::methodNotFound(method);
}

void MCPServer::notification(const std::string& method, const JSON& params, const MCPClientSession& session) {
    if (method == "notifications/initialized") {
        // Uses find rather than state(), so this notification alone doesn't create an entry.
        auto it = sessions_.find(&session);
        if (it != sessions_.end()) it->second.initialized = true;
    } else if (method == "notifications/cancelled") {
        const JSON* requestId = params.find("requestId");
        if (!requestId) return;
        // Only marks the call; pollPending, later in the same pump, skips its reply and drops it.
        // An id that matches nothing, such as that of a call already answered, has no effect.
        for (auto& call : pending_)
            if (call.context->session.get() == &session && call.context->requestID == *requestId)
                call.context->isCancelled = true;
    }
}

std::optional<JSON> MCPServer::callTool(const JSON& params, const JSON& id,
                                        const std::shared_ptr<MCPClientSession>& session,
                                        const std::shared_ptr<MCPOutput>& reply) {
    const JSON* nameValue = params.find("name");
    if (!nameValue || !nameValue->isString()) throw MCPError::invalidParams("Missing tool 'name'");
    const std::string& name = *nameValue->stringPointer();
    auto provider = tools.lock();
    if (!provider) throw MCPError::invalidParams("Unknown tool: " + name);
    // The name is checked against the provider's current list, so its callTool is asked only for
    // tools it lists.
    auto list = provider->tools();
    if (std::none_of(list.begin(), list.end(), [&](const MCPTool& t) { return t.name == name; }))
        throw MCPError::invalidParams("Unknown tool: " + name);
    JSON arguments = JSON::object();
    if (const JSON* a = params.find("arguments")) {
        // Arguments may be left out, which gives the tool an empty object, but any other kind of
        // value, null included, is refused.
        if (!a->isObject()) throw MCPError::invalidParams("'arguments' must be an object");
        arguments = *a;
    }
    auto it = sessions_.find(session.get());
    std::string version = it != sessions_.end() ? it->second.protocolVersion : std::string(MCPProtocol::latest);
    // Kept as raw JSON, because the client may choose a string or a number and must get the same
    // value back.
    std::optional<JSON> token;
    if (const JSON* meta = params.find("_meta"))
        if (const JSON* t = meta->find("progressToken")) token = *t;
    // Shared because a pending call outlives this function: later polls need the same id, reply
    // channel and progress state.
    auto context = std::make_shared<MCPCallContext>(id, token, session, reply, version);
    MCPToolOutcome outcome = provider->callTool(name, arguments, *context);
    // A tool that finished at once is answered by handle. Otherwise its poll is stored with the
    // context and the empty return tells handle to send nothing yet.
    if (auto* result = std::get_if<MCPToolResult>(&outcome.value)) return result->json(version);
    pending_.push_back(PendingCall{context, std::move(std::get<MCPToolOutcome::Poll>(outcome.value))});
    return std::nullopt;
}

void MCPServer::pollPending() {
    if (pending_.empty()) return;
    std::vector<PendingCall> calls;
    // Swapped out first, because a poll may lead to a push into pending_, which could invalidate
    // the loop if it ran over that vector.
    calls.swap(pending_);
    std::vector<PendingCall> kept;
    for (auto& call : calls) {
        MCPCallContext& context = *call.context;
        // Checked before the poll, so the tool does no more work for a cancelled call.
        if (context.isCancelled) {
            context.reply->skip();
            continue;
        }
        std::optional<MCPToolResult> result;
        try {
            // An empty result means the tool is still working, and the call is kept for the next
            // pump.
            result = call.poll(context);
        } catch (const std::exception& e) {
            // A poll that throws must still answer, or its client waits for good.
            result = MCPToolResult::error(e.what());
        }
        if (result) context.reply->send(MCPMessage::result(context.requestID, result->json(context.protocolVersion)));
        else kept.push_back(std::move(call));
    }
    // Calls that tools started from inside a poll (none today) keep their place after the old ones.
    for (auto& call : pending_) kept.push_back(std::move(call));
    pending_ = std::move(kept);
}

// A session without a notification channel at this moment misses the notice; nothing is queued for
// it here.
void MCPServer::broadcast(const std::string& method) {
    for (const auto& [key, st] : sessions_)
        if (auto out = st.client->notifications()) out->send(MCPMessage::notification(method));
}

void MCPServer::toolsChanged() { broadcast("notifications/tools/list_changed"); }
void MCPServer::resourcesChanged() { broadcast("notifications/resources/list_changed"); }

void MCPServer::resourceUpdated(const std::string& uri) {
    for (const auto& [key, st] : sessions_) {
        // Subscriptions match by exact text, so another spelling of the same uri doesn't count.
        if (!st.subscriptions.count(uri)) continue;
        if (auto out = st.client->notifications())
            out->send(MCPMessage::notification("notifications/resources/updated", JSON::object({{"uri", uri}})));
    }
}

std::vector<std::string> MCPServer::clientNames() const {
    std::vector<std::string> names;
    for (const auto& [key, st] : sessions_)
        if (st.clientName) names.push_back(*st.clientName);
    // The map is ordered by address, which differs between runs, so the names are sorted to give a
    // stable order. Two clients with the same name both appear.
    std::sort(names.begin(), names.end());
    return names;
}

// An unknown session and one that gave no name both yield nullopt.
std::optional<std::string> MCPServer::clientName(const MCPClientSession& session) const {
    auto it = sessions_.find(&session);
    return it == sessions_.end() ? std::nullopt : it->second.clientName;
}

// A uri that several sessions subscribed to appears once.
std::set<std::string> MCPServer::subscribedResources() const {
    std::set<std::string> all;
    for (const auto& [key, st] : sessions_) all.insert(st.subscriptions.begin(), st.subscriptions.end());
    return all;
}

} // namespace quarn
