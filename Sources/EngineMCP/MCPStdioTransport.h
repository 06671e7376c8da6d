#pragma once
#include "EngineMCP/MCPInbox.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarn {

/// Writes each message as one line of compact JSON to a descriptor, which it
/// owns and closes. The first failed write switches it off for good.
class LineOutput : public MCPOutput {
public:
    explicit LineOutput(int fd) : fd_(fd) {}
    ~LineOutput() override;
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;
    /// Any thread; lines never interleave.
    void send(const JSON& message) override;
    bool failed() const;

private:
    int fd_;
    mutable std::mutex lock_;
    bool failed_ = false;
};

/// The Model Context Protocol over a pair of byte streams, one message or
/// batch per line, for exactly one client (session id "stdio"). A reader
/// thread ("MCP stdio") posts each line into the inbox; the server answers
/// through the `LineOutput`, which is also the session's notification output.
class MCPStdioTransport : public std::enable_shared_from_this<MCPStdioTransport> {
public:
    /// Keeps a private copy of descriptor 1 for protocol lines and points
    /// descriptor 1 at standard error, so other prints land there, those
    /// still buffered from before included. Answers the copy (the caller owns
    /// it).
    static int claimStandardOutput();
    /// Ignores SIGPIPE, claims standard output, reads standard input, starts.
    static std::shared_ptr<MCPStdioTransport> start(std::shared_ptr<MCPInbox> inbox);

    /// A transport over `inputFd` (not owned) writing to `outputFd` (owned);
    /// not started. Make it with `std::make_shared`: the reader thread keeps
    /// it alive until input ends.
    MCPStdioTransport(std::shared_ptr<MCPInbox> inbox, int inputFd, int outputFd);
    MCPStdioTransport(const MCPStdioTransport&) = delete;
    MCPStdioTransport& operator=(const MCPStdioTransport&) = delete;

    /// Starts the reader thread.
    void start();
    /// True once input has ended and its last line was posted.
    bool isClosed() const;

    const std::shared_ptr<LineOutput> output;
    const std::shared_ptr<MCPClientSession> session;

    /// One read of up to 65536 bytes, retried when interrupted; none at the
    /// end of input or on an error.
    static std::optional<std::vector<uint8_t>> read(int fd);

private:
    std::shared_ptr<MCPInbox> inbox_;
    int input_;
    mutable std::mutex lock_;
    bool closed_ = false;
    void readLoop();
    void receive(std::vector<uint8_t> line);
};

} // namespace quarn
