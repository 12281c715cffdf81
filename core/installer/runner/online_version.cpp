/*
 * Reads the published pack version over HTTP. collect_candidate_urls orders the links and drops
 * repeats, build_http_client turns the user's timeouts and proxies into one client, and
 * fetch_online_version tries each link until a body yields a valid version line. HTML is caught
 * twice: by content type before the body is read, and by the body's text afterwards. Having seen
 * HTML on any link turns an otherwise empty answer into the unreadable-file error.
 */
#include "core/installer/runner/online_version.hpp"

#include <algorithm>
#include <chrono>

#include "core/installer/utils/version_marker.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {

std::vector<std::string> collect_candidate_urls(std::string_view first,
                                                const std::vector<std::string>& more) {
  std::vector<std::string> links;
  if (auto head = text::trim(first); !head.empty()) links.emplace_back(head);
  for (const auto& entry : more) {
    auto link = text::trim(entry);
    // Links are compared after trimming and exactly. For example, first "a" with more {" a", "b",
    // ""} gives {"a", "b"}, but "A" and "a" would both stay.
    if (link.empty() || std::find(links.begin(), links.end(), link) != links.end()) continue;
    links.emplace_back(link);
  }
  return links;
}

tl::expected<net::Client, std::string> build_http_client(const InstallerSettings& settings,
                                                         bool fail_on_bad_proxy) {
  net::ClientBuilder builder;
  // Timeouts are floored at one second, so a zero or negative setting still gives the client a
  // nonzero wait.
  builder.verify_tls(settings.verifyTls)
      .connect_timeout(std::chrono::seconds(std::max(settings.connectTimeoutSec, 1)))
      .request_timeout(std::chrono::seconds(std::max(settings.downloadTimeoutSec, 1)));
  const std::pair<const std::string*, net::ProxyScheme> proxies[] = {
      {&settings.httpProxy, net::ProxyScheme::Http},
      {&settings.httpsProxy, net::ProxyScheme::Https}};
  for (const auto& [value, scheme] : proxies) {
    auto trimmed = text::trim(*value);
    if (trimmed.empty()) continue;
    // When a proxy is rejected and the build does not fail, the builder simply gets no proxy for
    // that scheme.
    auto proxy = net::Proxy::parse(trimmed, scheme);
    if (proxy)
      builder.proxy(*proxy);
    else if (fail_on_bad_proxy)
      return tl::unexpected(proxy.error());
  }
  return builder.build();
}

namespace {

// A value with any byte outside tab and printable ASCII is never classed as HTML by
// is_html_content_type.
bool printable_header(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
}

// The version line of a body, when it holds one.
std::optional<std::string> version_from_body(std::string_view body) {
  std::string_view whole = text::trim(body);
  if (whole.empty() || looks_like_html_body(whole)) return std::nullopt;
  // Only the first line counts, and a CR before the newline is stripped, so "1.2.3\r\nmore" gives
  // "1.2.3".
  std::string_view line = whole.substr(0, whole.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = text::trim(line);
  if (!is_valid_version_line(line)) return std::nullopt;
  return std::string(line);
}

}  // namespace

OnlineVersionResult fetch_online_version(const InstallerSettings& settings) {
  auto links = collect_candidate_urls(settings.remoteVersionUrl, settings.remoteVersionUrls);
  if (links.empty()) return {};
  // Bad proxies are tolerated here so the version check can still run. A client that fails to
  // build means no answer at all.
  auto client = build_http_client(settings, false);
  if (!client) return {};
  bool html_seen = false;
  for (const auto& link : links) {
    auto response = client->get(link);
    if (!response || !response->is_success()) continue;
    // A missing content-type header is taken as empty, which is not HTML, so the body is still
    // read.
    if (is_html_content_type(response->header("content-type").value_or(""))) {
      html_seen = true;
      continue;
    }
    auto body = response->text(kMaxVersionFileBytes);
    if (!body) continue;
    if (auto version = version_from_body(*body)) return {std::move(version), std::nullopt};
    if (looks_like_html_body(*body)) html_seen = true;
  }
  if (html_seen) return {std::nullopt, std::string(kVersionFileUnreadable)};
  return {};
}

bool is_html_content_type(std::string_view value) {
  if (!printable_header(value)) return false;
  std::string lowered = text::ascii_lower(value);
  return text::contains(lowered, "text/html") || text::contains(lowered, "application/xhtml");
}

bool looks_like_html_body(std::string_view body) {
  return looks_like_html(body) ||
         text::contains(text::ascii_lower(text::trim_start(body)), "text/html");
}

bool is_valid_version_line(std::string_view line) {
  if (line.empty() || line.size() > 64) return false;
  bool digit = false;
  for (char c : line) {
    bool is_digit = c >= '0' && c <= '9';
    bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!is_digit && !is_letter && c != '+' && c != '-' && c != '.' && c != '_') return false;
    digit = digit || is_digit;
  }
  return digit;
}

}  // namespace veltrane
