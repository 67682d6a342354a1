#pragma once
// An HTTP/1.1 server on 127.0.0.1 at a port the system picks, one thread per connection, for the tests of
// fetching. It answers
//   a route of its table    200 with the route's body (default table: /ok with okBody)
//   /hop/N                  N redirects through /hop/N-1 ... to a 200 with okBody
//   /to-file                a redirect to file:///etc/passwd
//   /bytes/N                200 with N bytes and a Content-Length
//   /stream/N               200 with N bytes and no length: the body ends when the connection closes
//   /stall                  promises 100 bytes, sends 5, then waits until the server stops
//   /typed/N                200 with the body and content type of the N-th typed reply (no Content-Type
//                           header when its type is empty)
//   anything else           404
// and records the path of every request, in the order they arrived.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tilt_test {

class LoopbackServer {
  public:
    using Routes = std::map<std::string, std::string>;
    struct Typed {
        std::string contentType;
        std::string body;
    };
    static constexpr std::string_view okBody = "hello from the loopback server";
    // How long a stalled reply and a silent client are waited for at most; the server's destructor ends both
    // at once.
    static constexpr auto patience = std::chrono::seconds(60);

    LoopbackServer() : LoopbackServer(Routes{{"/ok", std::string(okBody)}}) {}
    explicit LoopbackServer(Routes routes, std::vector<Typed> typed = {})
        : routes_(std::move(routes)), typed_(std::move(typed)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(listener_);
            throw std::runtime_error("could not listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    ~LoopbackServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        acceptor_.join();
        for (auto& handler : handlers_)
            handler.join();
        close(listener_);
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

  private:
    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void acceptLoop() {
        while (!stopping()) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            handlers_.emplace_back([this, connection] {
                serve(connection);
                close(connection);
            });
        }
    }

    static void sendAll(int connection, std::string_view data) {
        while (!data.empty()) {
            const ssize_t sent = send(connection, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0) return; // the client gave up, as it should past a limit
            data.remove_prefix(static_cast<size_t>(sent));
        }
    }

    static void reply(int connection, std::string_view status, std::string_view headers,
                      std::string_view body, std::string_view contentType = "text/plain") {
        const std::string type = contentType.empty() ? "" : "\r\nContent-Type: " + std::string(contentType);
        sendAll(connection, "HTTP/1.1 " + std::string(status) + type + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                                std::string(headers) + "\r\n" + std::string(body));
    }

    static std::optional<size_t> number(std::string_view path, std::string_view prefix) {
        if (!path.starts_with(prefix)) return std::nullopt;
        size_t value = 0;
        const auto digits = path.substr(prefix.size());
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    }

    void serve(int connection) {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
            pollfd ready{connection, POLLIN, 0};
            if (poll(&ready, 1, 5000) <= 0) return;
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        const auto line = request.substr(0, request.find("\r\n"));
        const auto from = line.find(' ') + 1;
        const std::string path = line.substr(from, line.find(' ', from) - from);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(path);
        }

        if (auto route = routes_.find(path); route != routes_.end()) {
            reply(connection, "200 OK", "", route->second);
        } else if (auto hops = number(path, "/hop/")) {
            if (*hops == 0)
                reply(connection, "200 OK", "", okBody);
            else
                reply(connection, "302 Found", "Location: /hop/" + std::to_string(*hops - 1) + "\r\n", "");
        } else if (path == "/to-file") {
            reply(connection, "302 Found", "Location: file:///etc/passwd\r\n", "");
        } else if (auto size = number(path, "/bytes/")) {
            reply(connection, "200 OK", "", std::string(*size, 'x'));
        } else if (auto size = number(path, "/stream/")) {
            sendAll(connection, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            for (size_t left = *size; left > 0;) {
                const size_t piece = std::min<size_t>(left, 4096);
                sendAll(connection, std::string(piece, 's'));
                left -= piece;
            }
        } else if (auto n = number(path, "/typed/"); n && *n < typed_.size()) {
            reply(connection, "200 OK", "", typed_[*n].body, typed_[*n].contentType);
        } else if (path == "/stall") {
            sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nhello");
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, patience, [this] { return stopping_; });
        } else {
            reply(connection, "404 Not Found", "", "no such page");
        }
    }

    const Routes routes_;
    const std::vector<Typed> typed_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> handlers_; // touched by the acceptor only, joined after it
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
};

} // namespace tilt_test
