/*
 * Carries client traffic to the server through one locked queue and hands replies back through
 * output objects. Posting appends an event under the lock, then wakes a waiter and runs the wake
 * handler with the lock released. The consumer drains the whole queue with one take. An in-process
 * client uses the same path, its output collecting replies in memory.
 */
#include "EngineMCP/MCPInbox.h"
#include "EngineCore/SecureRandom.h"

#include <chrono>

namespace quarn {

namespace MCPMessage {
bool expectsReply(const JSON& message) {
    if (!message.isObject()) return true;
    const JSON* method = message.find("method");
    bool hasID = message.find("id") != nullptr;
    // A string method settles the answer by the id alone, even if a result is also present.
    if (method && method->isString()) return hasID;
    // With no string method, {"id":1,"result":{}} is a response and owes nothing, while {"id":1}
    // is malformed and is owed an error.
    return !(hasID && (message.find("result") || message.find("error")));
}
} // namespace MCPMessage

std::shared_ptr<MCPOutput> MCPClientSession::notifications() const {
    std::lock_guard guard(lock_);
    return notifications_;
}

void MCPClientSession::setNotifications(std::shared_ptr<MCPOutput> output) {
    std::lock_guard guard(lock_);
    notifications_ = std::move(output);
}

void MCPClientSession::clearNotificationsIf(const MCPOutput* expected) {
    std::lock_guard guard(lock_);
    // Compared by address, so a stream that ends late cannot remove a newer one that has replaced
    // it.
    if (notifications_.get() == expected) notifications_.reset();
}

std::string MCPClientSession::randomID() { return randomHex128(); }

void MCPInbox::post(MCPEvent event) {
    std::shared_ptr<std::function<void()>> handler;
    {
        std::lock_guard guard(lock_);
        events_.push_back(std::move(event));
        // The shared copy keeps this handler alive through the call even if onPost replaces it
        // meanwhile.
        handler = wakeHandler_;
    }
    condition_.notify_one();
    if (handler && *handler) (*handler)();
}

void MCPInbox::onPost(std::function<void()> handler) {
    std::lock_guard guard(lock_);
    wakeHandler_ = std::make_shared<std::function<void()>>(std::move(handler));
}

bool MCPInbox::isEmpty() const {
    std::lock_guard guard(lock_);
    return events_.empty();
}

bool MCPInbox::wait(double timeoutSeconds) {
    std::unique_lock guard(lock_);
    // One fixed deadline means spurious wakeups do not lengthen the wait; a negative timeout
    // counts as zero.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    condition_.wait_until(guard, deadline, [&] { return !events_.empty(); });
    return !events_.empty();
}

std::vector<MCPEvent> MCPInbox::take() {
    std::lock_guard guard(lock_);
    std::vector<MCPEvent> out;
    out.swap(events_);
    return out;
}

void MCPMemoryOutput::send(const JSON& message) {
    {
        std::lock_guard guard(lock_);
        messages_.push_back(message);
    }
    // Runs after unlocking, so the handler may call take() without deadlock.
    if (handler_) handler_(message);
}

std::vector<JSON> MCPMemoryOutput::take() {
    std::lock_guard guard(lock_);
    std::vector<JSON> out;
    out.swap(messages_);
    return out;
}

MCPMemoryConnection::MCPMemoryConnection(std::shared_ptr<MCPInbox> inbox, std::function<void(const JSON&)> handler)
    : inbox(std::move(inbox)), output(std::make_shared<MCPMemoryOutput>(std::move(handler))),
      session(std::make_shared<MCPClientSession>(MCPClientSession::randomID(), output)) {}

void MCPMemoryConnection::send(const JSON& message) {
    inbox->post(MCPEvent::messages({message}, session, output));
}

void MCPMemoryConnection::close() { inbox->post(MCPEvent::closed(session)); }

} // namespace quarn
