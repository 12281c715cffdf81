/*
 * Runs loopback HTTP or HTTPS servers and a forward proxy inside the test process. Every request
 * is first recorded under `mutex_` by a pre-routing handler. serve() registers a GET handler that
 * streams the body from a `ServedBody` through content providers, and those providers add each
 * written piece to `sent_`. The post-routing handler then turns a private marker header into the
 * only `Accept-Ranges` the client sees. start() binds, widens the listen queue, runs the accept
 * loop on `thread_` and waits for it. The destructor raises `stopping_` first, so stalled
 * providers give up before the stop is joined.
 */
#include "support/http_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

namespace veltrane::testing {
namespace {

using namespace std::chrono_literals;

// Handlers set this header instead of `Accept-Ranges`; post-routing erases any `Accept-Ranges` and
// reinstates it only from this marker.
constexpr const char* kRangesMarker = "X-Test-Accept-Ranges";

// A window of 15 + 16 makes zlib write a gzip wrapper instead of a zlib one.
std::string gzip(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // The buffer is sized from deflateBound plus slack, so the single Z_FINISH call can finish; if
  // it cannot, the result is not Z_STREAM_END and this throws.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  // Shrinks the buffer to the bytes deflate actually produced.
  out.resize(zs.total_out);
  return out;
}

// A self-signed certificate for 127.0.0.1 and its key, made fresh for each server.
struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  SelfSigned() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("key generation failed");
    // Version value 2 denotes an X.509 v3 certificate, which the subject-alt-name extension needs.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one hour back to 24 hours ahead of now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself, and the certificate is signed with its own key.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    // If the extension cannot be built, the certificate carries only the CN.
    if (san != nullptr) {
      X509_add_ext(cert, san, -1);
      X509_EXTENSION_free(san);
    }
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// Parses "bytes=a-b" or "bytes=a-"; false for anything else.
bool parse_range(const std::string& header, std::uint64_t size, std::uint64_t& first,
                 std::uint64_t& last) {
  // The prefix test is done with rfind from position 0. Suffix ranges ("bytes=-5", dash at 0) and
  // lists with a comma are refused. Example with size 100: "bytes=10-" gives 10..99, and
  // "bytes=10-500" is clamped to 10..99. A start past the end is still returned; the caller
  // answers it with 416.
  if (header.rfind("bytes=", 0) != 0) return false;
  std::string range = header.substr(6);
  auto dash = range.find('-');
  if (dash == std::string::npos || dash == 0 || range.find(',') != std::string::npos) return false;
  try {
    first = std::stoull(range.substr(0, dash));
    std::string tail = range.substr(dash + 1);
    last = tail.empty() ? size - 1 : std::stoull(tail);
  } catch (...) {
    return false;
  }
  if (last >= size) last = size - 1;
  return true;
}

// Called from the server's worker threads, so the shared vector is only touched under the lock.
void record(std::mutex& mutex, std::vector<RecordedRequest>& into, const httplib::Request& req) {
  std::lock_guard lock(mutex);
  into.push_back({req.method, req.target, req.headers, req.remote_port});
}

// The library listens with a backlog of 5, so a burst of parallel connects loses SYNs and waits
// a second for the retry; listen() on the bound socket again widens the queue.
struct ListenSocket : httplib::Server {
  static void widen_backlog(httplib::Server& server) {
    ::listen(server.*(&ListenSocket::svr_sock_), 128);
  }
};

// Polls for up to about 5 seconds in 1 ms steps and returns either way, without reporting a server
// that never started.
void wait_for_start(const httplib::Server& server) {
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(1ms);
}

}  // namespace

// Empty when the request had no such header.
std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

HttpTestServer::HttpTestServer(Tls tls) : tls_(tls == Tls::SelfSigned) {
  if (tls_) {
    SelfSigned identity;
    server_ = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // A pool of 24 workers lets many parallel connections be served at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_keep_alive_max_count(1000);
  // Stopping waits for idle keep-alive connections to time out, so tests drop their clients
  // before their servers.
  server_->set_keep_alive_timeout(5);
  // Returning Unhandled lets routing go on, so every request is recorded, even one with no route.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    record(mutex_, requests_, req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    std::string marker = res.get_header_value(kRangesMarker);
    res.headers.erase("Accept-Ranges");
    res.headers.erase(kRangesMarker);
    if (!marker.empty()) res.set_header("Accept-Ranges", marker);
  });
}

// `stopping_` is raised before stop(), so providers stalled in send_piece return false and the
// worker threads can finish.
HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpTestServer::serve(const std::string& path, ServedBody how) {
  // Shared pointers keep the settings and the body alive in every copy of the handler. The body is
  // gzipped once, here, so ranges and byte counts refer to the encoded bytes.
  auto s = std::make_shared<ServedBody>(std::move(how));
  auto payload = std::make_shared<std::string>(s->gzip ? gzip(s->body) : s->body);
  server_->Get(path, [this, s, payload, path](const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, not by the library, so each test decides how.
    const_cast<httplib::Request&>(req).ranges.clear();
    if (s->accept_ranges && !(req.method == "HEAD" && s->head_fails))
      res.set_header(kRangesMarker, "bytes");
    if (s->gzip) res.set_header("Content-Encoding", "gzip");

    // HEAD requests reach this GET handler too. Their providers write nothing, so only the status
    // and headers go out; with set_content_provider the given length is announced as
    // Content-Length.
    if (req.method == "HEAD") {
      auto nothing = [](std::size_t, auto&) { return false; };
      if (s->head_fails) {
        res.status = 405;
        res.set_chunked_content_provider("text/plain",
                                         [](std::size_t, httplib::DataSink&) { return false; });
      } else if ((!s->content_length && !s->head_length) || s->head_without_length) {
        res.status = s->status;
        res.set_chunked_content_provider(s->content_type, nothing);
      } else {
        res.status = s->status;
        res.set_content_provider(
            static_cast<std::size_t>(s->head_length.value_or(payload->size())), s->content_type,
            [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      }
      return;
    }

    // Example: a 1000-byte payload with "bytes=900-" gives 206, "Content-Range: bytes
    // 900-999/1000", begin 900 and size 100. "bytes=1000-" gives 416.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::size_t begin = 0;
    std::size_t size = payload->size();
    res.status = s->status;
    if (s->honour_ranges && req.has_header("Range") && !payload->empty() &&
        parse_range(req.get_header_value("Range"), payload->size(), first, last)) {
      if (first >= payload->size() || first > last) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(payload->size()));
        res.set_content("", "text/plain");
        return;
      }
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                          std::to_string(last) + "/" +
                                          std::to_string(payload->size()));
      begin = static_cast<std::size_t>(first);
      size = static_cast<std::size_t>(last - first + 1);
    }

    // A 206 answer is cut at the smaller of the two limits.
    const std::size_t drop_after =
        res.status == 206 ? std::min(s->drop_after, s->drop_ranges_after) : s->drop_after;
    // Writes the next piece of [begin, begin + size), or of the body repeated for ever; false
    // stalls or cuts the answer.
    auto send_piece = [this, s, payload, begin, size, drop_after, path](std::size_t offset,
                                                                        httplib::DataSink& sink) {
      // A stalled answer waits up to 10 seconds, less if the server is stopping, then ends the
      // answer.
      if (offset >= s->stall_after) {
        for (int i = 0; i < 1000 && !stopping_; ++i) std::this_thread::sleep_for(10ms);
        return false;
      }
      if (offset >= drop_after || stopping_) return false;
      // Example for an endless 100-byte body: offset 250 gives at 50 and base 200. Limit is then
      // min(100, stall_after - 200, drop_after - 200), so no write crosses the body's end, the
      // stall point or the drop point.
      std::size_t at = s->endless && size > 0 ? offset % size : offset;
      std::size_t base = offset - at;  // where this round of the body started
      std::size_t limit = std::min({size, s->stall_after - base, drop_after - base});
      std::size_t n = std::min(s->chunk, limit - at);
      if (offset > 0 && s->pause_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(s->pause_ms));
      if (!sink.write(payload->data() + begin + at, n)) return false;
      // Only bytes the sink accepted are counted.
      std::lock_guard lock(mutex_);
      sent_[path] += n;
      return true;
    };
    if (s->content_length) {
      // get_length replaces the announced length only for plain answers. The provider stops at the
      // real size, so a longer announcement ends with the connection closed there.
      const bool plain = res.status != 206;
      std::size_t announced = plain && s->get_length ? *s->get_length : size;
      res.set_content_provider(
          announced, s->content_type,
          [send_piece, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return offset < size && send_piece(offset, sink);
          });
    } else {
      res.set_chunked_content_provider(
          s->content_type, [s, send_piece, size](std::size_t offset, httplib::DataSink& sink) {
            // The chunked answer ends at the body's size, or for an endless body at kEndlessBytes.
            if (offset >= (s->endless ? ServedBody::kEndlessBytes : size)) {
              sink.done();
              return true;
            }
            return send_piece(offset, sink);
          });
    }
  });
}

void HttpTestServer::redirect(const std::string& path, const std::string& location, int status) {
  // Registered as a GET route, so HEAD requests get the redirect too.
  server_->Get(path, [location, status](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(location, status);
  });
}

void HttpTestServer::start() {
  // A second call does nothing once the server thread exists.
  if (thread_.joinable()) return;
  // The kernel picks a free port; a value of zero or below means binding failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind");
  ListenSocket::widen_backlog(*server_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  wait_for_start(*server_);
}

// The port is still 0 until start() has run.
std::string HttpTestServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

// 0 for a path that has sent nothing yet.
std::uint64_t HttpTestServer::sent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = sent_.find(path);
  return it == sent_.end() ? 0 : it->second;
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Both method and target must match exactly.
std::size_t HttpTestServer::count(std::string_view method, std::string_view target) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      requests_.begin(), requests_.end(),
      [&](const RecordedRequest& r) { return r.method == method && r.target == target; }));
}

// The proxy starts listening in its constructor, so it is usable as soon as it exists. CONNECT is
// recorded, then answered with 403 and not routed.
RecordingProxy::RecordingProxy() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    record(mutex_, requests_, req);
    if (req.method == "CONNECT") {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    const std::string prefix = "http://";
    if (req.target.rfind(prefix, 0) != 0) {
      res.status = 400;
      return;
    }
    auto slash = req.target.find('/', prefix.size());
    std::string origin = req.target.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : req.target.substr(slash);
    httplib::Client upstream(origin);
    httplib::Headers headers;
    // Range is the only request header passed upstream.
    if (req.has_header("Range")) headers.emplace("Range", req.get_header_value("Range"));
    auto answer = req.method == "HEAD" ? upstream.Head(path.c_str(), headers)
                                       : upstream.Get(path.c_str(), headers);
    // An upstream that cannot be reached is answered with 502.
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    for (const char* name : {"Content-Range", "Accept-Ranges"})
      if (answer->has_header(name)) res.set_header(name, answer->get_header_value(name));
    // The upstream body is sent on whole, under its Content-Type.
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("proxy could not bind");
  ListenSocket::widen_backlog(server_);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  wait_for_start(server_);
}

RecordingProxy::~RecordingProxy() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string RecordingProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> RecordingProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back. Closing the
// socket leaves that port with no listener.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Each mt19937 draw gives four bytes, lowest first; the last draw is cut short when size is not a
// multiple of 4. Example: size 6 uses two draws and two bytes of the second. The same seed always
// gives the same bytes.
std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 4) {
    std::uint32_t v = gen();
    for (std::size_t k = 0; k < 4 && i + k < size; ++k)
      out[i + k] = static_cast<char>((v >> (8 * k)) & 0xff);
  }
  return out;
}

}  // namespace veltrane::testing
