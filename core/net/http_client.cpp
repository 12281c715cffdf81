/*
 * Implements a blocking HTTP(S) client on libcurl's multi interface, driven by whichever thread is
 * waiting. ClientBuilder::build copies timeouts, TLS checking and proxies (given explicitly or
 * read from the environment) into a shared ClientCore. The core also owns a curl share handle for
 * DNS results and TLS sessions, and a small pool of idle multi handles keyed by origin.
 * Client::send parses the URL, takes a multi handle for that origin, configures one easy handle
 * inside a heap-allocated Transfer and drives curl until the final response head arrives; the
 * Transfer then moves into the Response. Each Response read drives the same multi handle again,
 * and curl's callbacks write into the caller's buffer or sink. The Transfer's destructor returns a
 * multi handle whose transfer finished cleanly to the pool, or closes it.
 */
#include "core/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/net/root_certificates.hpp"
#include "core/platform/environment.hpp"
#include "core/text/numbers.hpp"
#include "core/text/unicode.hpp"

namespace veltrane::net {

using Clock = std::chrono::steady_clock;

namespace {

// Used both as the idle time before the first TCP keep-alive probe and as the interval between
// probes (see send).
constexpr long kKeepAliveIdleSeconds = 30;
// Bounds ClientCore::idle: when a ninth handle is given back, give_back closes the oldest entry.
constexpr std::size_t kMaxIdleConnections = 8;
// Passed to CURLOPT_MAXREDIRS; a longer redirect chain makes curl end the transfer with an error.
constexpr long kMaxRedirects = 10;
// Requested size of curl's receive buffer per transfer: 512 * 1024 = 524288 bytes.
constexpr long kReceiveBufferBytes = 512 * 1024;
// Set by send only when the caller gives neither its own accept-encoding header nor a range
// header; curl then decodes the body itself.
constexpr const char* kAcceptEncodings = "gzip,deflate,br";

bool curl_ready() {
  // The function-local static runs curl's global initialisation once per process, on first use,
  // and without a race between threads. A failure is remembered, so every later call reports
  // false.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Scheme, host and port of a link in lower case, or nothing when curl cannot parse it.
struct ParsedUrl {
  std::string url;
  std::string scheme;
  std::string origin;
};

tl::expected<ParsedUrl, std::string> parse_url(const std::string& text, unsigned flags) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return tl::unexpected(std::string("out of memory"));
  ParsedUrl parsed;
  CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), flags);
  char* part = nullptr;
  if (rc == CURLUE_OK && (rc = curl_url_get(handle, CURLUPART_SCHEME, &part, 0)) == CURLUE_OK) {
    parsed.scheme = text::ascii_lower(part);
    curl_free(part);
  }
  if (rc == CURLUE_OK && (rc = curl_url_get(handle, CURLUPART_HOST, &part, 0)) == CURLUE_OK) {
    parsed.origin = parsed.scheme + "://" + text::ascii_lower(part);
    curl_free(part);
  }
  if (rc == CURLUE_OK &&
      (rc = curl_url_get(handle, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT)) == CURLUE_OK) {
    parsed.origin += std::string(":") + part;
    curl_free(part);
  }
  if (rc == CURLUE_OK && (rc = curl_url_get(handle, CURLUPART_URL, &part, 0)) == CURLUE_OK) {
    parsed.url = part;
    curl_free(part);
  }
  // The handle is freed on every path once it exists, before the result is decided.
  curl_url_cleanup(handle);
  if (rc != CURLUE_OK) return tl::unexpected(std::string(curl_url_strerror(rc)));
  return parsed;
}

bool has_scheme(std::string_view value) {
  std::size_t sep = value.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(value[0])) return false;
  return std::all_of(
      value.begin() + 1, value.begin() + static_cast<std::ptrdiff_t>(sep), [&](char c) {
        return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      });
}

// Prefers the text curl wrote into the transfer's error buffer, converted to valid UTF-8. When
// that buffer is empty, falls back to curl's generic text for the code.
std::string transfer_error(CURLcode code, const char* detail) {
  if (detail != nullptr && detail[0] != '\0') return text::to_utf8_lossy(detail);
  return curl_easy_strerror(code);
}

// Formats a duration for error messages: 1 gives "1 second", 30 gives "30 seconds".
std::string seconds_text(std::chrono::seconds s) {
  return std::to_string(s.count()) + (s.count() == 1 ? " second" : " seconds");
}

}  // namespace

namespace detail {

// What copies of one client share: settings, locks for curl's shared caches and the idle
// connections. A connection lives in the multi handle that opened it; a multi handle is handed
// to one request at a time, so no connection is ever touched by two threads at once.
struct ClientCore {
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds request_timeout{30};
  bool verify_tls = true;
  bool environment = false;  // proxies below came from the environment
  std::optional<std::string> http_proxy;
  std::optional<std::string> https_proxy;
  std::string no_proxy;

  // Created in build and freed in the destructor; every easy handle of this client is attached to
  // it.
  CURLSH* share = nullptr;
  // One mutex per kind of shared curl data, indexed by curl_lock_data; lock_share and unlock_share
  // pick a mutex by that index.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  struct Idle {
    CURLM* multi;
    std::string origin;
  };
  // Guards only the `idle` deque; the multi handles themselves are used outside this lock.
  std::mutex idle_mutex;
  std::deque<Idle> idle;  // oldest first

  // Runs once the last Client copy and the last Transfer are gone, because each Transfer holds a
  // shared_ptr to the core. Closes pooled multi handles first, then the share handle.
  ~ClientCore() {
    for (auto& entry : idle) curl_multi_cleanup(entry.multi);
    if (share != nullptr) curl_share_cleanup(share);
  }

  // A multi handle that may hold an idle connection to `origin`, or a fresh one.
  CURLM* take(const std::string& origin) {
    {
      std::lock_guard lock(idle_mutex);
      // Searches from newest to oldest, so the handle returned most recently for this origin is
      // reused first.
      for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
        if (it->origin == origin) {
          CURLM* multi = it->multi;
          // std::next(it).base() is the forward iterator to the element the reverse iterator
          // points at, which is what erase needs.
          idle.erase(std::next(it).base());
          return multi;
        }
      }
    }
    // With no match, creates a new multi handle whose connection cache holds one connection, so
    // each pooled handle stands for at most one connection. Returns null on allocation failure,
    // which send reports.
    CURLM* multi = curl_multi_init();
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    return multi;
  }

  // Files the handle as the newest entry under `origin`. The pool exceeds its limit by one at
  // most; the oldest entry is then closed after the lock is released, so the cleanup does not hold
  // up other threads in take or give_back.
  void give_back(CURLM* multi, std::string origin) {
    CURLM* evicted = nullptr;
    {
      std::lock_guard lock(idle_mutex);
      idle.push_back({multi, std::move(origin)});
      if (idle.size() > kMaxIdleConnections) {
        evicted = idle.front().multi;
        idle.pop_front();
      }
    }
    if (evicted != nullptr) curl_multi_cleanup(evicted);
  }

  // Any scheme other than "https" gets the http proxy; send admits only http and https.
  const std::optional<std::string>& proxy_for(const std::string& scheme) const {
    return scheme == "https" ? https_proxy : http_proxy;
  }
};

// One request in flight. Its address is handed to curl's callbacks, so it never moves.
struct Transfer {
  // Keeps the core, and with it the share handle and the pool, alive for as long as this transfer
  // exists, even after every Client copy is gone.
  std::shared_ptr<ClientCore> core;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // Owned here and freed in the destructor, after the easy handle is cleaned up.
  curl_slist* request_headers = nullptr;
  // Pool key; on a clean finish the destructor replaces it with the origin reached after
  // redirects.
  std::string origin;
  bool head_request = false;
  // True when curl was asked to decode content; content_length then withholds an announced length
  // for encoded bodies.
  bool decoding = false;
  // curl writes its detail message here (CURLOPT_ERRORBUFFER), and pump writes multi-handle errors
  // here; failure reads it.
  char error[CURL_ERROR_SIZE] = {};

  // The response head; earlier heads (interim answers, followed redirects) are dropped.
  int status = 0;
  std::vector<Header> headers;
  // Set when the current head carries a Location header; together with a 3xx status it marks a
  // head that curl will follow.
  bool has_location = false;
  // Set by on_header at the end of the final head. send waits for it, and any header lines after
  // it are treated as trailers.
  bool head_complete = false;

  // Body hand-over: curl writes into the reader's buffer; what does not fit waits in `spill`;
  // when the buffer is full, the transfer pauses until the next read. A reader with a consumer
  // instead gets curl's own pieces until taking the next one would pass `room`.
  char* sink = nullptr;
  // Non-null only during read_into, where it switches on_body into handing pieces to the sink.
  const Response::BodySink* consumer = nullptr;
  // What the current read still accepts: in copy mode the space left at `sink`, in consumer mode
  // the target total for `delivered`. Zero between reads.
  std::size_t room = 0;
  std::size_t delivered = 0;
  // Tail of a piece that did not fit at `sink`; it is handed out from spill_pos onward before curl
  // is driven again.
  std::string spill;
  std::size_t spill_pos = 0;
  // Set when on_body returned CURL_WRITEFUNC_PAUSE; resume clears it.
  bool paused = false;
  bool refused = false;  // the consumer stopped the transfer

  // Set from curl's DONE message in collect_done, or by pump when the multi handle itself fails;
  // `result` then holds the outcome.
  bool finished = false;
  CURLcode result = CURLE_OK;

  ~Transfer() {
    // The multi handle is pooled only when curl reported the transfer done with CURLE_OK. A
    // response dropped mid-body, a timeout or any failure closes it.
    bool keep = multi != nullptr && finished && result == CURLE_OK;
    if (keep && easy != nullptr) {
      // File the connection under the host it ended up at after redirects.
      char* effective = nullptr;
      // If the effective URL cannot be read or parsed, the original origin stays as the key.
      if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
          effective != nullptr) {
        if (auto parsed = parse_url(effective, 0)) origin = parsed->origin;
      }
    }
    // The easy handle leaves the multi handle before either is freed; the multi handle is then
    // kept or closed as decided above.
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (request_headers != nullptr) curl_slist_free_all(request_headers);
    if (multi != nullptr) {
      // Only a transfer that ran to its end leaves a connection worth keeping.
      if (keep)
        core->give_back(multi, origin);
      else
        curl_multi_cleanup(multi);
    }
  }

  // Header callback, called once per raw line, including status lines and the blank line that ends
  // each head. Every "HTTP/" line starts a new head and clears the collected state, so after a
  // redirect or a 100 Continue only the last head remains. Returning `length` tells curl every
  // byte was taken.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (self->head_complete) return length;  // trailers
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      self->headers.clear();
      self->has_location = false;
      self->status = 0;
      // For "HTTP/1.1 404 Not Found" the first blank is at index 8 and the code is "404". A line
      // too short for three characters, or a code parse_decimal rejects, leaves status 0.
      std::size_t sp = line.find(' ');
      if (sp != std::string_view::npos) {
        std::string_view code = line.substr(sp + 1, 3);  // exactly three digits
        if (code.size() == 3)
          self->status = static_cast<int>(text::parse_decimal(code).value_or(0));
      }
    } else if (line.empty()) {
      // A blank line ends a head, and that head is final unless it was an interim 1xx or a 3xx
      // with Location. For example, 302 with Location leaves head_complete false, and the next
      // "HTTP/" line starts over. A 304, or any 3xx without Location, counts as final.
      bool interim = self->status >= 100 && self->status < 200;
      bool followed = self->status >= 300 && self->status < 400 && self->has_location;
      if (!interim && !followed) self->head_complete = true;
    } else if ((line.front() == ' ' || line.front() == '\t') && !self->headers.empty()) {
      // A line starting with a blank or tab continues the previous header's value; when no header
      // has been collected yet, the line falls through to the colon check below.
      self->headers.back().value += ' ';
      self->headers.back().value += text::trim(line);  // folded continuation line
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      // The name is kept as sent; the value has blanks and tabs trimmed at both ends, so
      // "Content-Type:  text/html " gives "Content-Type" and "text/html". Lines without a colon
      // are ignored.
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      std::string_view name = line.substr(0, colon);
      if (text::iequals_ascii(name, "location")) self->has_location = true;
      self->headers.push_back({std::string(name), std::string(value)});
    }
    return length;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (self->consumer != nullptr) {
      // Consumer mode: the first piece of a read is always handed over, however large. A later
      // piece is taken only if delivered plus length stays within `room`; otherwise curl is paused
      // and holds the piece for the next read. With room 16384 and 10000 delivered, a 7000-byte
      // piece pauses and a 6000-byte piece passes. The min keeps the subtraction from wrapping
      // once delivered exceeds room.
      if (self->delivered > 0 && length > self->room - std::min(self->room, self->delivered)) {
        self->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      if (!(*self->consumer)(data, length)) {
        self->refused = true;
        return 0;  // curl ends the transfer with a write error
      }
      self->delivered += length;
      return length;
    }
    // Copy mode with no space left: curl holds the piece until resume.
    if (self->room == 0) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Copies what fits, stashes the rest in spill and reports the whole piece as taken, so curl
    // does not offer it again. With room 100 and a 250-byte piece, 100 bytes are copied and 150
    // spilled. The next piece then finds room 0 and pauses, so spill never holds more than one
    // remainder.
    std::size_t take = std::min(length, self->room);
    std::memcpy(self->sink, data, take);
    self->sink += take;
    self->room -= take;
    self->delivered += take;
    if (take < length) {
      self->spill.assign(data + take, length - take);
      self->spill_pos = 0;
    }
    return length;
  }

  // Drains every queued message so none is left behind for a later call; only a DONE message for
  // this transfer's easy handle counts.
  void collect_done() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        finished = true;
        result = msg->data.result;
      }
    }
  }

  // Drives the transfer until `ready` holds or it ends; false when the deadline passed first.
  template <typename Ready>
  bool pump(Clock::time_point deadline, Ready ready) {
    // Each round lets curl do all pending work, then checks for completion before waiting, so data
    // that is already buffered is seen without a poll.
    for (;;) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      // A failure of the multi handle itself ends the transfer as a receive error, with curl's
      // text in `error`. It returns true because this is not a timeout.
      if (mc != CURLM_OK) {
        finished = true;
        result = CURLE_RECV_ERROR;
        std::snprintf(error, sizeof error, "%s", curl_multi_strerror(mc));
        return true;
      }
      collect_done();
      if (ready() || finished) return true;
      auto now = Clock::now();
      if (now >= deadline) return false;
      // Waits for socket activity for at most 1 s and at least 1 ms, so the deadline is checked
      // again at least once a second. With 250 ms left it waits 250 ms; with 5 s left, 1000 ms;
      // with 0.4 ms left, the cast truncates to 0 and the clamp makes it 1.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      int wait_ms = static_cast<int>(std::clamp<long long>(left, 1, 1000));
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }

  std::string failure() const { return transfer_error(result, error); }

  // Lets a paused transfer go on; curl hands the held piece over at once.
  void resume() {
    // Unpausing makes curl pass the held piece through on_body during curl_easy_pause, so callers
    // set sink, room or consumer before calling this.
    if (paused) {
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
  }

  // How a read that got nothing ends: the wait ran out, the transfer failed, or the body ended.
  tl::expected<std::size_t, std::string> nothing_read(bool in_time) const {
    if (!in_time) {
      return tl::unexpected("Operation timed out: no data received for " +
                            seconds_text(core->request_timeout));
    }
    if (result != CURLE_OK) return tl::unexpected(failure());
    // Reached only once the transfer has ended with CURLE_OK: an empty read then means the end of
    // the body.
    return 0;
  }

  // Hands out the spilled tail in order. Once it is used up the string is cleared, which is how
  // read_some and read_into tell that no spill is pending.
  std::size_t drain_spill(char* buffer, std::size_t size) {
    std::size_t n = std::min(size, spill.size() - spill_pos);
    std::memcpy(buffer, spill.data() + spill_pos, n);
    spill_pos += n;
    if (spill_pos == spill.size()) {
      spill.clear();
      spill_pos = 0;
    }
    return n;
  }

  tl::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size,
                                                   Clock::time_point deadline) {
    // Returns 0 at once without touching curl or the spill.
    if (size == 0) return 0;
    // Spilled bytes go out first and alone, without driving curl, so the body stays in order.
    if (!spill.empty()) return drain_spill(buffer, size);
    // After the end no buffer is installed; the call returns 0 or the transfer's failure.
    if (finished) return nothing_read(true);
    // The buffer is installed before resume, because unpausing makes curl deliver the held piece
    // into it right away.
    sink = buffer;
    room = size;
    delivered = 0;
    resume();
    // If resume already delivered bytes, curl is not driven at all; otherwise pump runs until a
    // byte arrives, the transfer ends or the deadline passes.
    bool in_time = delivered > 0 || pump(deadline, [this] { return delivered > 0; });
    std::size_t got = delivered;
    // Clearing these makes any piece that arrives between reads pause instead of being written
    // into a buffer the caller no longer owns.
    sink = nullptr;
    room = 0;
    if (got > 0) return got;
    return nothing_read(in_time);
  }

  tl::expected<std::size_t, std::string> read_into(std::size_t size, const Response::BodySink& take,
                                                   Clock::time_point deadline) {
    auto stopped = [] { return tl::unexpected(std::string(Response::kStoppedByReceiver)); };
    // Once refused, every later call fails the same way without touching curl.
    if (refused) return stopped();
    if (!spill.empty()) {  // left over from a copying read
      // The whole spill goes to the sink in one call regardless of `size`, and it is cleared even
      // when the sink refuses.
      std::size_t n = spill.size() - spill_pos;
      refused = !take(spill.data() + spill_pos, n);
      spill.clear();
      spill_pos = 0;
      if (refused) return stopped();
      return n;
    }
    if (finished) return nothing_read(true);
    consumer = &take;
    room = std::max<std::size_t>(size, 1);
    delivered = 0;
    resume();
    // Always driven once more, so what else has arrived comes along with a held piece.
    bool in_time = refused || pump(deadline, [this] { return delivered > 0 || refused; });
    std::size_t got = delivered;
    // With the consumer cleared and room 0, a piece arriving between reads pauses rather than
    // reaching a sink that may be gone.
    consumer = nullptr;
    room = 0;
    // A refusal wins over bytes already handed over in this call.
    if (refused) return stopped();
    if (got > 0) return got;
    return nothing_read(in_time);
  }
};

}  // namespace detail

// ---- Proxy ----

tl::expected<Proxy, std::string> Proxy::parse(std::string_view value, ProxyScheme serves) {
  if (!curl_ready()) return tl::unexpected(std::string("HTTP client could not be initialised"));
  std::string full = has_scheme(value) ? std::string(value) : "http://" + std::string(value);
  // CURLU_NON_SUPPORT_SCHEME lets curl's URL parser accept schemes it has no protocol for, such as
  // socks5.
  auto parsed = parse_url(full, CURLU_NON_SUPPORT_SCHEME);
  if (!parsed) return tl::unexpected("Invalid proxy address: " + parsed.error());
  static constexpr const char* kSchemes[] = {"http",    "https",  "socks4",
                                             "socks4a", "socks5", "socks5h"};
  if (std::none_of(std::begin(kSchemes), std::end(kSchemes),
                   [&](const char* s) { return parsed->scheme == s; }))
    return tl::unexpected("Invalid proxy address: unsupported scheme \"" + parsed->scheme + "\"");
  // The stored address is curl's normalised form of the link, not the text as given.
  return Proxy(parsed->url, serves);
}

// ---- ClientBuilder ----

ClientBuilder& ClientBuilder::connect_timeout(std::chrono::seconds value) {
  // std::max keeps the larger value, so zero or negative durations become one second.
  connect_timeout_ = std::max(value, std::chrono::seconds(1));
  return *this;
}

ClientBuilder& ClientBuilder::request_timeout(std::chrono::seconds value) {
  request_timeout_ = std::max(value, std::chrono::seconds(1));
  return *this;
}

ClientBuilder& ClientBuilder::verify_tls(bool value) {
  verify_tls_ = value;
  return *this;
}

// Each scheme has a single slot; a second proxy for the same scheme replaces the first.
ClientBuilder& ClientBuilder::proxy(const Proxy& value) {
  (value.serves() == ProxyScheme::Http ? http_proxy_ : https_proxy_) = value.url();
  return *this;
}

namespace {

// Returns the first variable in `names` that is set and not blank, trimmed. The callers list
// lower-case names first, so those win over upper case.
std::optional<std::string> first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto value = platform::env_var(name);
    if (value && !text::is_blank(*value)) return std::string(text::trim(*value));
  }
  return std::nullopt;
}

// Yields the proxy's normalised URL, or nothing when the variables are unset, blank or unparsable.
std::optional<std::string> env_proxy(std::initializer_list<const char*> names, ProxyScheme scheme) {
  auto value = first_env(names);
  if (!value) return std::nullopt;
  auto proxy = Proxy::parse(*value, scheme);
  if (!proxy) return std::nullopt;  // an unusable environment value is passed over
  return proxy->url();
}

// curl calls these around each use of shared data; `data` picks the mutex. The access kind is
// ignored, so readers also exclude each other.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<detail::ClientCore*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<detail::ClientCore*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

tl::expected<Client, std::string> ClientBuilder::build() const {
  if (!curl_ready()) return tl::unexpected(std::string("HTTP client could not be initialised"));
  auto core = std::make_shared<detail::ClientCore>();
  core->connect_timeout = connect_timeout_;
  core->request_timeout = request_timeout_;
  core->verify_tls = verify_tls_;
  // Any explicit proxy switches off the environment for both schemes: setting only an https proxy
  // leaves http requests with no proxy.
  if (http_proxy_ || https_proxy_) {
    core->http_proxy = http_proxy_;
    core->https_proxy = https_proxy_;
  } else {
    core->environment = true;
    core->http_proxy = env_proxy({"http_proxy", "HTTP_PROXY"}, ProxyScheme::Http);
    // all_proxy fills in for either scheme left unset; an unusable http_proxy also falls through
    // to all_proxy, since env_proxy then returns nothing.
    if (!core->http_proxy)
      core->http_proxy = env_proxy({"all_proxy", "ALL_PROXY"}, ProxyScheme::Http);
    core->https_proxy = env_proxy({"https_proxy", "HTTPS_PROXY"}, ProxyScheme::Https);
    if (!core->https_proxy)
      core->https_proxy = env_proxy({"all_proxy", "ALL_PROXY"}, ProxyScheme::Https);
    // Kept as given, and handed to curl only for proxies that came from the environment.
    core->no_proxy = first_env({"no_proxy", "NO_PROXY"}).value_or("");
  }
  core->share = curl_share_init();
  if (core->share == nullptr) return tl::unexpected(std::string("out of memory"));
  // The share's user data is the core itself, so the lock callbacks reach its mutexes; the core
  // stays at one heap address under the shared_ptr.
  curl_share_setopt(core->share, CURLSHOPT_USERDATA, core.get());
  curl_share_setopt(core->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(core->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  // Only DNS results and TLS sessions are shared; connections stay in each multi handle's own
  // cache.
  curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return Client(std::move(core));
}

// ---- Client ----

tl::expected<Response, std::string> Client::send(Method method, std::string_view url,
                                                 const HeaderList& extra) const {
  // Parsing first normalises the URL and yields the origin that keys the pool.
  auto parsed = parse_url(std::string(url), 0);
  if (!parsed) return tl::unexpected("Invalid URL: " + parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return tl::unexpected("Invalid URL: unsupported scheme \"" + parsed->scheme + "\"");

  // Kept on the heap because curl's callbacks hold its address, which must stay valid after it
  // moves into the Response.
  auto t = std::make_unique<detail::Transfer>();
  t->core = core_;
  t->origin = parsed->origin;
  t->head_request = method == Method::Head;
  t->easy = curl_easy_init();
  t->multi = core_->take(t->origin);
  // On this or any later early return, the unique_ptr destroys the Transfer, and its destructor
  // frees whichever handles were created.
  if (t->easy == nullptr || t->multi == nullptr)
    return tl::unexpected(std::string("out of memory"));

  CURL* e = t->easy;
  const detail::ClientCore& c = *core_;
  curl_easy_setopt(e, CURLOPT_URL, parsed->url.c_str());
  curl_easy_setopt(e, CURLOPT_SHARE, c.share);
  // Keeps curl from using signals, as required when several threads run transfers.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Converted to milliseconds: 30 s becomes 30000.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(c.connect_timeout.count() * 1000));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveIdleSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // The headers of a proxy's CONNECT answer do not reach on_header, so they cannot be taken for
  // the response head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Trust only the built-in roots, never the system store.
  std::string_view roots = builtin_root_certificates();
  // With CURL_BLOB_NOCOPY curl points at the certificate bytes instead of copying them.
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  // Null paths clear any default bundle file and directory, leaving the blob as the only source of
  // roots, for direct and proxy connections alike.
  curl_easy_setopt(e, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  long verify = c.verify_tls ? 1L : 0L;
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, verify);
  // 2 makes curl check the host name against the certificate; 0 turns that check off.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, c.verify_tls ? 2L : 0L);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, c.verify_tls ? 2L : 0L);

  // An empty proxy stops curl from reading the environment itself; the environment's no-proxy
  // list applies only to proxies taken from the environment.
  const auto& proxy = c.proxy_for(parsed->scheme);
  curl_easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  // With an explicit proxy, an empty no-proxy list makes every link use it.
  curl_easy_setopt(e, CURLOPT_NOPROXY, c.environment ? c.no_proxy.c_str() : "");

  bool own_encoding = false;
  bool ranged = false;
  // A header named accept-encoding or range, in any letter case, turns off automatic decoding
  // below.
  for (const auto& h : extra) {
    if (text::iequals_ascii(h.name, "accept-encoding")) own_encoding = true;
    if (text::iequals_ascii(h.name, "range")) ranged = true;
    std::string line = h.name + ": " + h.value;
    curl_slist* grown = curl_slist_append(t->request_headers, line.c_str());
    // On failure the list built so far stays in the Transfer and is freed with it.
    if (grown == nullptr) return tl::unexpected(std::string("out of memory"));
    t->request_headers = grown;
  }
  if (t->request_headers != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->request_headers);
  // Decoding is flagged so that content_length can drop an announced length that counts encoded
  // bytes.
  if (!own_encoding && !ranged) {
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, kAcceptEncodings);
    t->decoding = true;
  }
  // NOBODY makes curl send a HEAD request and expect no body.
  if (t->head_request) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &detail::Transfer::on_header);
  // Both callbacks get the Transfer's address as their user pointer.
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &detail::Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  if (curl_multi_add_handle(t->multi, e) != CURLM_OK)
    return tl::unexpected(std::string("HTTP request could not be started"));

  // One deadline covers the whole wait for the final head, redirects included.
  auto deadline = Clock::now() + c.request_timeout;
  // pump returns false only on timeout; it also returns true when the transfer ended before a
  // final head arrived.
  if (!t->pump(deadline, [&] { return t->head_complete; })) {
    return tl::unexpected("Operation timed out: no response within " +
                          seconds_text(c.request_timeout));
  }
  // The transfer ended without a final head: a failure reports curl's text, and a clean end
  // without a head gets a generic message.
  if (!t->head_complete) {
    if (t->result != CURLE_OK) return tl::unexpected(t->failure());
    return tl::unexpected(std::string("The server sent no response"));
  }
  return Response(std::move(t));
}

// ---- Response ----

Response::Response(std::unique_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return transfer_->status; }

std::string Response::status_text() const { return net::status_text(transfer_->status); }

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : transfer_->headers)
    if (text::iequals_ascii(h.name, name)) return h.value;
  return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
  const auto& t = *transfer_;
  // HEAD, 204 and 304 carry no body, so the length is 0 whatever Content-Length says.
  if (t.head_request || t.status == 204 || t.status == 304) return 0;
  // When curl decodes and the body has a content-encoding other than identity, the announced
  // length counts encoded bytes, so none is reported.
  if (t.decoding) {
    auto encoding = header("content-encoding");
    if (encoding && !text::is_blank(*encoding) &&
        !text::iequals_ascii(text::trim(*encoding), "identity"))
      return std::nullopt;
  }
  // curl reports -1 when the length is unknown.
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::uint64_t Response::received_bytes() const {
  curl_off_t received = 0;
  if (curl_easy_getinfo(transfer_->easy, CURLINFO_SIZE_DOWNLOAD_T, &received) != CURLE_OK ||
      received < 0)
    return 0;
  return static_cast<std::uint64_t>(received);
}

// Each call gets a fresh deadline one request timeout away, so a slow but steady body does not
// time out here.
tl::expected<std::size_t, std::string> Response::read(char* buffer, std::size_t size) {
  return transfer_->read_some(buffer, size, Clock::now() + transfer_->core->request_timeout);
}

tl::expected<std::size_t, std::string> Response::read_into(std::size_t size, const BodySink& sink) {
  return transfer_->read_into(size, sink, Clock::now() + transfer_->core->request_timeout);
}

tl::expected<std::string, std::string> Response::text(std::size_t max_bytes) {
  auto too_long = [&] {
    return tl::unexpected("The response body is longer than " + std::to_string(max_bytes) +
                          " bytes");
  };
  if (auto announced = content_length(); announced && *announced > max_bytes) return too_long();
  auto deadline = Clock::now() + transfer_->core->request_timeout;
  std::string body;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    // One byte past the limit is enough to tell a body that is too long.
    std::size_t room = max_bytes - body.size();
    // Near the limit it asks for room + 1 bytes. With max_bytes 100 and 90 already read, want is
    // 11: getting 11 bytes means 101 in all and fails, while 10 or fewer continues.
    std::size_t want = room < chunk.size() ? room + 1 : chunk.size();
    auto n = transfer_->read_some(chunk.data(), want, deadline);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    if (*n > room) return too_long();
    body.append(chunk.data(), *n);
  }
  // The limit counts raw body bytes, before invalid sequences are replaced.
  return text::to_utf8_lossy(body);
}

}  // namespace veltrane::net
