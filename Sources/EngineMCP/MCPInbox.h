#pragma once
#include "EngineMCP/JSON.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// A reply channel from the server back to one client. Every message for
/// which `expectsReply` holds gets exactly one response or one `skip()`;
/// every other message gets nothing. Notifications for a request may come
/// before its response. Implementations are called from the main thread and
/// hand messages to their transport's threads.
class MCPOutput {
public:
    virtual ~MCPOutput() = default;
    virtual void send(const JSON& message) = 0;
    /// A reply this channel expects will not come (its request was cancelled).
    virtual void skip() {}
};

/// The one rule that transports count replies by and the server answers by:
/// a request is an object with a string "method" and an "id"; a message owes
/// its channel a reply unless it is a notification (a string "method", no
/// "id") or a client's response (an "id", no string "method", and a "result"
/// or an "error"). Malformed messages owe the error that answers them.
namespace MCPMessage {
bool expectsReply(const JSON& message);
} // namespace MCPMessage

/// One connected client. Identity is the object: two sessions with the same
/// `id` are different sessions.
class MCPClientSession {
public:
    explicit MCPClientSession(std::string id, std::shared_ptr<MCPOutput> notifications = nullptr)
        : id(std::move(id)), notifications_(std::move(notifications)) {}

    const std::string id;

    /// The output for notifications that belong to no request; any thread.
    std::shared_ptr<MCPOutput> notifications() const;
    void setNotifications(std::shared_ptr<MCPOutput> output);
    /// Clears the notification output only while it is still `expected`.
    void clearNotificationsIf(const MCPOutput* expected);

    /// 32 lowercase hex digits from the kernel's secure random source.
    static std::string randomID();

private:
    mutable std::mutex lock_;
    std::shared_ptr<MCPOutput> notifications_;
};

/// What a transport posts: a batch of messages with their session and reply
/// channel, or a session that went away.
struct MCPEvent {
    struct Messages {
        std::vector<JSON> messages;
        std::shared_ptr<MCPClientSession> session;
        std::shared_ptr<MCPOutput> reply;
    };
    struct Closed {
        std::shared_ptr<MCPClientSession> session;
    };
    std::variant<Messages, Closed> value;

    static MCPEvent messages(std::vector<JSON> m, std::shared_ptr<MCPClientSession> s, std::shared_ptr<MCPOutput> r) {
        return {Messages{std::move(m), std::move(s), std::move(r)}};
    }
    static MCPEvent closed(std::shared_ptr<MCPClientSession> s) { return {Closed{std::move(s)}}; }
};

/// The thread-safe queue from the transports to the server. Every operation
/// may be called from any thread; no lock is held while the wake handler runs.
class MCPInbox {
public:
    void post(MCPEvent event);
    /// Called on the posting thread after each post, outside the lock.
    void onPost(std::function<void()> handler);
    bool isEmpty() const;
    /// Blocks until an event is queued or `timeoutSeconds` pass; answers
    /// whether the queue holds events.
    bool wait(double timeoutSeconds);
    /// Every queued event in posting order, leaving the queue empty.
    std::vector<MCPEvent> take();

private:
    mutable std::mutex lock_;
    std::condition_variable condition_;
    std::vector<MCPEvent> events_;
    std::shared_ptr<std::function<void()>> wakeHandler_;
};

/// An output that collects messages in memory, for hosts in the same process.
class MCPMemoryOutput : public MCPOutput {
public:
    /// `handler` runs on the sending thread, outside the lock.
    explicit MCPMemoryOutput(std::function<void(const JSON&)> handler = nullptr) : handler_(std::move(handler)) {}
    void send(const JSON& message) override;
    std::vector<JSON> take();

private:
    std::mutex lock_;
    std::vector<JSON> messages_;
    std::function<void(const JSON&)> handler_;
};

/// A client in the same process, talking to a server through its inbox.
class MCPMemoryConnection {
public:
    MCPMemoryConnection(std::shared_ptr<MCPInbox> inbox, std::function<void(const JSON&)> handler = nullptr);
    void send(const JSON& message);
    void close();

    const std::shared_ptr<MCPInbox> inbox;
    const std::shared_ptr<MCPMemoryOutput> output;
    const std::shared_ptr<MCPClientSession> session;
};

} // namespace quarn
