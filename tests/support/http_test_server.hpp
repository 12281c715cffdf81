// Real HTTP(S) servers on 127.0.0.1 for the network tests: a configurable file server and a
// recording forward proxy. Both run in the test process and stop when they go out of scope.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrane::testing {

// One request as the server saw it, before answering.
struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: a path, an absolute URL (to a proxy) or host:port (CONNECT)
  httplib::Headers headers;
  int remote_port = 0;  // the client's side of the connection: equal ports, same connection

  std::string header(const std::string& name) const;
};

// How the file server answers for one path.
struct ServedBody {
  static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
  static constexpr std::size_t kEndlessBytes = std::size_t{512} << 20;

  std::string body;
  std::string content_type = "application/zip";
  bool accept_ranges = true;         // announce "Accept-Ranges: bytes"
  bool honour_ranges = true;         // answer a range with 206; false: 200 with the whole body
  bool content_length = true;        // false: chunked, no length
  bool head_fails = false;           // HEAD answers 405 without length or ranges
  bool head_without_length = false;  // HEAD announces ranges but no length
  std::optional<std::uint64_t> head_length =
      std::nullopt;                        // what HEAD announces instead of the real length
  std::size_t drop_after = kNever;         // each answer's connection is cut after this many bytes
  std::size_t drop_ranges_after = kNever;  // the same for range answers (206) only
  std::size_t stall_after = kNever;        // each answer stops sending after this many bytes
  bool gzip = false;                       // send the body gzip-encoded ("content-encoding: gzip")
  std::size_t chunk = 64 * 1024;           // bytes per write
  int pause_ms = 0;                        // wait before each write after the first
  int status = 200;                        // status of a plain (non-range) answer

  // What a plain GET announces instead of the real length: a shorter one cuts the body there, a
  // longer one has the connection closed where the body ends.
  std::optional<std::uint64_t> get_length = std::nullopt;
  // With content_length false: the body repeats until kEndlessBytes went out, so to a client
  // that keeps less it never ends.
  bool endless = false;
};

class HttpTestServer {
 public:
  enum class Tls { Off, SelfSigned };

  explicit HttpTestServer(Tls tls = Tls::Off);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Register before start(); the underlying server is there for handlers of a test's own.
  void serve(const std::string& path, ServedBody body);
  // Answers GET and HEAD with a redirect.
  void redirect(const std::string& path, const std::string& location, int status = 302);
  httplib::Server& server() { return *server_; }

  void start();

  int port() const { return port_; }
  // "http://127.0.0.1:{port}{path}" (https with TLS).
  std::string url(std::string_view path) const;

  std::vector<RecordedRequest> requests() const;
  // How many requests with this method and target arrived.
  std::size_t count(std::string_view method, std::string_view target) const;
  // How many body bytes the server has handed to the connections of answers for `path`.
  std::uint64_t sent(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::uint64_t> sent_;
};

// A forward proxy on 127.0.0.1. Requests in absolute form ("GET http://host/path") are
// forwarded to the host and answered with its status, content type and body; CONNECT is
// refused with 403 Forbidden. Every request is recorded first.
class RecordingProxy {
 public:
  RecordingProxy();
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  // "http://127.0.0.1:{port}"
  std::string url() const;
  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
int closed_port();

// `size` bytes of repeatable pseudo-random data.
std::string random_bytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace veltrane::testing
