#include "EngineMCP/MCPStdioTransport.h"
#include "EngineMCP/HTTP.h"
#include "EngineMCP/MCPProtocol.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

namespace quarn {

LineOutput::~LineOutput() {
    if (fd_ >= 0) ::close(fd_);
}

void LineOutput::send(const JSON& message) {
    std::string line = message.text() + "\n";
    std::lock_guard guard(lock_);
    if (failed_) return;
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return;
        }
        done += size_t(n);
    }
}

bool LineOutput::failed() const {
    std::lock_guard guard(lock_);
    return failed_;
}

int MCPStdioTransport::claimStandardOutput() {
    // What the process printed before and still holds in its buffers is not
    // protocol: descriptor 1 turns to standard error first and only then are
    // the buffers flushed, so those bytes land there and the client's stream
    // starts with its first message.
    int copy = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    ::dup2(2, 1);
    std::cout.flush();
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return copy;
}

std::shared_ptr<MCPStdioTransport> MCPStdioTransport::start(std::shared_ptr<MCPInbox> inbox) {
    ignoreBrokenPipe();
    int out = claimStandardOutput();
    auto transport = std::make_shared<MCPStdioTransport>(std::move(inbox), 0, out);
    transport->start();
    return transport;
}

MCPStdioTransport::MCPStdioTransport(std::shared_ptr<MCPInbox> inbox, int inputFd, int outputFd)
    : output(std::make_shared<LineOutput>(outputFd)), session(std::make_shared<MCPClientSession>("stdio", output)),
      inbox_(std::move(inbox)), input_(inputFd) {}

void MCPStdioTransport::start() {
    std::thread([self = shared_from_this()] {
        nameThisThread("MCP stdio");
        blockAsyncSignalsOnThisThread();
        self->readLoop();
    }).detach();
}

bool MCPStdioTransport::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

std::optional<std::vector<uint8_t>> MCPStdioTransport::read(int fd) {
    std::vector<uint8_t> bytes(65536);
    for (;;) {
        ssize_t n = ::read(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        bytes.resize(size_t(n));
        return bytes;
    }
}

void MCPStdioTransport::readLoop() {
    std::vector<uint8_t> buffer;
    while (auto chunk = read(input_)) {
        size_t searchFrom = buffer.size();
        buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        size_t start = 0;
        for (size_t i = searchFrom; i < buffer.size(); ++i) {
            if (buffer[i] != '\n') continue;
            receive(std::vector<uint8_t>(buffer.begin() + std::ptrdiff_t(start), buffer.begin() + std::ptrdiff_t(i)));
            start = i + 1;
        }
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(start));
    }
    if (!buffer.empty()) receive(std::move(buffer));
    // Posted before the flag is set: a server that stops pumping once it sees
    // the flag still finds the event, drops the session and with it the last
    // hold on the output, so the client reads its end of the stream.
    inbox_->post(MCPEvent::closed(session));
    std::lock_guard guard(lock_);
    closed_ = true;
}

void MCPStdioTransport::receive(std::vector<uint8_t> line) {
    while (!line.empty() && (line.back() == '\t' || line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (line.empty()) return;
    JSON value;
    try {
        value = JSON::parse(std::span<const uint8_t>(line));
    } catch (const JSONParseError&) {
        output->send(JSON::object({{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", MCPError::parseError("Parse error").json()}}));
        return;
    }
    if (const auto* batch = value.arrayValue()) {
        // JSON-RPC answers an empty batch with one error; posting it would
        // leave the client waiting for a reply that never comes.
        if (batch->empty()) {
            output->send(JSON::object(
                {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", MCPError::invalidRequest("Empty batch").json()}}));
            return;
        }
        inbox_->post(MCPEvent::messages(*batch, session, output));
        return;
    }
    inbox_->post(MCPEvent::messages({value}, session, output));
}

} // namespace quarn
