// A blocking HTTP(S) client over libcurl.
//
// A Client is a cheap handle: copies share one pool of idle connections, the DNS cache and TLS
// sessions, and may be used from several threads at once. Each request runs on the thread that
// reads it: `send` waits for the response head, `Response::read` pulls the body piece by piece.
// The request timeout bounds every single wait (the head, each read, the whole of `text`), not
// a whole download.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::net {

namespace detail {
struct ClientCore;
struct Transfer;
}  // namespace detail

// Which links a proxy serves.
enum class ProxyScheme { Http, Https };

// A proxy address the client accepted, for the links of one scheme.
class Proxy {
 public:
  // Parses a proxy address. A value without a scheme counts as "http://" followed by the
  // value; the schemes http, https, socks4, socks4a, socks5 and socks5h are understood. The
  // error text says why the value is unusable (it never repeats the value, which may hold a
  // password).
  static tl::expected<Proxy, std::string> parse(std::string_view value, ProxyScheme serves);

  const std::string& url() const { return url_; }
  ProxyScheme serves() const { return serves_; }

 private:
  Proxy(std::string url, ProxyScheme serves) : url_(std::move(url)), serves_(serves) {}
  std::string url_;
  ProxyScheme serves_;
};

struct Header {
  std::string name;
  std::string value;
};
using HeaderList = std::vector<Header>;

enum class Method { Get, Head };

// The answer to one request, with its body still to be read. Move-only; use it from one thread
// at a time. Dropping it before the body's end closes the connection.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  // The code, a blank and the standard reason phrase ("404 Not Found").
  std::string status_text() const;
  bool is_success() const { return status() >= 200 && status() <= 299; }

  // The first value of the header (any letter case in `name`), as the server sent its bytes.
  std::optional<std::string> header(std::string_view name) const;

  // The length of the body as `read` will deliver it, when the server announced one; absent
  // for a body that is decoded or sent without a length.
  std::optional<std::uint64_t> content_length() const;

  // Body bytes received so far as the server sent them: after any chunked framing is removed,
  // before content decoding, so in the unit of an announced length. Counts bytes that `read`
  // has not delivered yet.
  std::uint64_t received_bytes() const;

  // Reads up to `size` bytes of the body: as soon as some are there, 0 at the end. Fails when
  // the transfer fails or no data comes within the request timeout.
  tl::expected<std::size_t, std::string> read(char* buffer, std::size_t size);

  // Takes body bytes as they arrive, straight from the receive buffer; false stops the transfer.
  using BodySink = std::function<bool(const char* data, std::size_t size)>;

  // Like `read`, but hands the bytes to `sink` without copying them: one or more pieces that
  // arrived together, about `size` bytes at most (a single piece may be larger). Returns how
  // many bytes it handed over, 0 at the end. When `sink` returns false the transfer ends and
  // this fails with kStoppedByReceiver; the sink keeps its own reason.
  tl::expected<std::size_t, std::string> read_into(std::size_t size, const BodySink& sink);
  static constexpr const char* kStoppedByReceiver = "The transfer was stopped by its receiver";

  // Reads the rest of the body within one request timeout, as UTF-8 with every invalid sequence
  // replaced by U+FFFD. A body longer than `max_bytes` fails as soon as that shows, without
  // reading the rest (an announced length fails before anything is read).
  tl::expected<std::string, std::string> text(std::size_t max_bytes = kDefaultTextLimit);

  static constexpr std::size_t kDefaultTextLimit = 1'048'576;

 private:
  friend class Client;
  explicit Response(std::unique_ptr<detail::Transfer> transfer);
  std::unique_ptr<detail::Transfer> transfer_;
};

class Client {
 public:
  // Sends a request and waits until the final response's status line and headers arrive
  // (redirects are followed, at most 10). Extra headers replace the defaults of the same name.
  // Requests ask for gzip, deflate and brotli and see decoded bodies, except requests that carry
  // their own "accept-encoding" or a "range" header, which get the bytes as stored.
  tl::expected<Response, std::string> send(Method method, std::string_view url,
                                           const HeaderList& extra = {}) const;
  tl::expected<Response, std::string> get(std::string_view url,
                                          const HeaderList& extra = {}) const {
    return send(Method::Get, url, extra);
  }
  tl::expected<Response, std::string> head(std::string_view url,
                                           const HeaderList& extra = {}) const {
    return send(Method::Head, url, extra);
  }

 private:
  friend class ClientBuilder;
  explicit Client(std::shared_ptr<detail::ClientCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ClientCore> core_;
};

// Collects the settings of a client. Every client: TCP keep-alive probes after 30 s idle, TCP
// no-delay, at most 8 idle connections kept, "accept: */*", no user agent, the built-in root
// certificates only. When no proxy is added, proxies come from the environment (http_proxy,
// https_proxy, all_proxy and no_proxy, each also in upper case); once one is added, the
// environment is ignored for both schemes.
class ClientBuilder {
 public:
  // Time to establish a connection (TCP and TLS); values below 1 s count as 1 s.
  ClientBuilder& connect_timeout(std::chrono::seconds value);
  // Longest single wait of a request; values below 1 s count as 1 s.
  ClientBuilder& request_timeout(std::chrono::seconds value);
  // false: neither the certificate chain nor the host name is checked.
  ClientBuilder& verify_tls(bool value);
  // The proxy for every link of its scheme, without exceptions.
  ClientBuilder& proxy(const Proxy& value);

  tl::expected<Client, std::string> build() const;

 private:
  std::chrono::seconds connect_timeout_{30};
  std::chrono::seconds request_timeout_{30};
  bool verify_tls_ = true;
  std::optional<std::string> http_proxy_;
  std::optional<std::string> https_proxy_;
};

// The standard reason phrase of a status code; empty for a code that has none.
std::string_view reason_phrase(int code);

// The code, a blank and the reason phrase; the code alone when it has no phrase.
std::string status_text(int code);

}  // namespace veltrane::net
