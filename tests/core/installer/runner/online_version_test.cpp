/*
 * Tests the fetch of the online version number: first the pure helpers that tidy the candidate
 * links, judge a version line and spot HTML, then fetch_online_version against a loopback
 * HttpTestServer. The fixture puts the first link in remoteVersionUrl and the others in
 * remoteVersionUrls, and the fetch tries them in that order until one yields a valid version line.
 * Each test starts with the proxy variables unset and with 5 s timeouts. Cases cover HTTP errors,
 * HTML pages, closed ports, proxy choice, TLS checking, timeouts floored to one second and a cap
 * on body size, the last also run in a forked child under an address-space limit.
 */
#include "core/installer/runner/online_version.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/env_guard.hpp"
#include "support/http_test_server.hpp"

namespace veltrane {
namespace {

using testing::closed_port;
using testing::EnvGuard;
using testing::HttpTestServer;
using testing::RecordingProxy;
using testing::ServedBody;

// A full HTML error page that test cases serve with a plain-text type, so that only the body check
// can reject it.
const std::string kHtml = "<!DOCTYPE html><html><body>Not found</body></html>";

// Fills only body and content type and leaves the other ServedBody fields at their defaults; the
// default type is plain UTF-8 text, so the content-type check passes and the body alone decides.
ServedBody text_file(std::string body, std::string type = "text/plain; charset=utf-8") {
  return {.body = std::move(body), .content_type = std::move(type)};
}

class OnlineVersionTest : public ::testing::Test {
 protected:
  // Clearing the proxies through env_ keeps the host's proxy settings from routing these loopback
  // requests; 5 s timeouts keep a failing case from stalling the suite.
  void SetUp() override {
    env_.unset_proxies();
    settings_.downloadTimeoutSec = 5;
    settings_.connectTimeoutSec = 5;
  }

  // Both settings fields are overwritten on every call, so links from an earlier case in a loop
  // never carry over into the next fetch.
  OnlineVersionResult fetch(std::string first, std::vector<std::string> more = {}) {
    settings_.remoteVersionUrl = std::move(first);
    settings_.remoteVersionUrls = std::move(more);
    return fetch_online_version(settings_);
  }

  EnvGuard env_;
  InstallerSettings settings_;
};

TEST(CandidateUrls, TrimsAndDropsBlanksAndRepeats) {
  // Links that are only whitespace are dropped, which leaves nothing to request.
  EXPECT_EQ(collect_candidate_urls(" \t", {"", "  "}), std::vector<std::string>{});
  EXPECT_EQ(collect_candidate_urls("  http://a/v.txt\n", {" http://a/v.txt ", "http://A/v.txt", "",
                                                          "http://b/v.txt", "http://b/v.txt"}),
            (std::vector<std::string>{"http://a/v.txt", "http://A/v.txt", "http://b/v.txt"}));
  // Trimming also removes the escaped non-ASCII blank characters, not just ASCII spaces and tabs.
  EXPECT_EQ(collect_candidate_urls("", {"\u00a0http://c\u2003"}),
            std::vector<std::string>{"http://c"});
}

TEST(VersionLine, AcceptsOnlyShortTokensWithADigit) {
  struct Case {
    std::string line;
    bool valid;
  } cases[] = {
      {"1.20.1-2.3", true},
      {"v2_beta+7", true},
      {"release", false},
      {"1.0 beta", false},
      {std::string(64, '7'), true},
      {std::string(65, '7'), false},
      {"", false},
      {"1.0\xEF\xBF\xBD", false},
      {"\xC3\xA9"
       "1",
       false},
      {"1,0", false},
  };
  // The limit is on length: 64 characters pass and 65 fail; an inner space, a comma, no digit at
  // all or an empty line fail, and so do the two byte-escaped strings even though each holds a
  // digit.
  for (const auto& c : cases) EXPECT_EQ(is_valid_version_line(c.line), c.valid) << c.line;
}

TEST(HtmlChecks, RecogniseContentTypesAndBodies) {
  // Matching ignores letter case and any parameters after the semicolon.
  EXPECT_TRUE(is_html_content_type("Text/HTML; charset=UTF-8"));
  EXPECT_TRUE(is_html_content_type("application/xhtml+xml"));
  EXPECT_FALSE(is_html_content_type("text/plain"));
  EXPECT_FALSE(is_html_content_type("text/html\x01"));  // unprintable: treated as empty
  EXPECT_FALSE(is_html_content_type(""));

  // Markers are found after leading whitespace, anywhere in the text and in any case, as the
  // "<BODY>" and "TEXT/HTML" cases show.
  EXPECT_TRUE(looks_like_html_body("\n  <!doctype html>"));
  EXPECT_TRUE(looks_like_html_body("x <BODY>"));
  EXPECT_TRUE(looks_like_html_body("served as TEXT/HTML"));
  EXPECT_FALSE(looks_like_html_body("1.2.3\nnotes"));
}

TEST_F(OnlineVersionTest, TakesTheFirstValidVersionFile) {
  HttpTestServer server;
  server.serve("/404", {.body = "missing", .content_type = "text/plain", .status = 404});
  server.serve("/page", text_file(kHtml));
  // A valid version body under an HTML content type, so the type check alone has to reject it.
  server.serve("/page-by-type", text_file("2.0.0", "Text/HTML; charset=utf-8"));
  server.serve("/release", text_file("release"));
  server.serve("/spaced", text_file("Pack 1.2"));
  server.serve("/empty", text_file("  \r\n"));
  server.serve("/v", text_file("1.4.0\n"));
  // Only the first non-blank line counts, trimmed of spaces and the CR; the lines after it are
  // ignored.
  server.serve("/padded", text_file(" \r\n  1.5.0-b2 \r\nnotes\n"));
  server.start();
  // closed_port gives a port with no listener, so this link fails at connect time, not with an
  // HTTP status.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v";

  // A result holding kVersionFileUnreadable comes back when an HTML answer was seen, even if a
  // later link failed for another reason ("html by content type"); when no link gives a version
  // and none was HTML, the result is empty.
  struct Case {
    const char* name;
    std::vector<std::string> links;
    OnlineVersionResult expected;
  } cases[] = {
      {"404 then a version", {"/404", "/v"}, {"1.4.0", std::nullopt}},
      {"html page then a version", {"/page", "/v"}, {"1.4.0", std::nullopt}},
      {"unreachable then a version", {unreachable, "/v"}, {"1.4.0", std::nullopt}},
      {"only an html page", {"/page"}, {std::nullopt, kVersionFileUnreadable}},
      {"html by content type", {"/page-by-type", "/404"}, {std::nullopt, kVersionFileUnreadable}},
      {"blanks around the version", {"/padded"}, {"1.5.0-b2", std::nullopt}},
      {"a word and a version", {"/spaced"}, {}},
      {"no digit", {"/release"}, {}},
      {"empty file", {"/empty", "/404", unreachable}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> urls;
    // Paths that start with "/" are turned into full links on the test server; the unreachable
    // link is already absolute.
    for (const auto& link : c.links)
      urls.push_back(link.starts_with("/") ? server.url(link) : link);
    // The first link becomes remoteVersionUrl and the rest become remoteVersionUrls, as fetch
    // expects.
    std::string first = urls.front();
    urls.erase(urls.begin());
    EXPECT_EQ(fetch(first, urls), c.expected);
  }
}

TEST_F(OnlineVersionTest, SendsNothingWithoutLinksAndEachLinkOnce) {
  // With nothing but blanks, the result is the default one and no request is made.
  EXPECT_EQ(fetch("  ", {"", "\t"}), OnlineVersionResult{});

  HttpTestServer server;
  server.serve("/404", {.body = "", .status = 404});
  server.start();
  // The second link differs from the first only by surrounding spaces, so after trimming it is a
  // repeat and the server sees exactly one GET.
  EXPECT_EQ(fetch(server.url("/404"), {"  " + server.url("/404") + " "}), OnlineVersionResult{});
  EXPECT_EQ(server.count("GET", "/404"), 1u);
}

TEST_F(OnlineVersionTest, ARejectedProxyIsLeftOutButFailsTheDownloadClient) {
  HttpTestServer server;
  server.serve("/v", text_file("3.1.4"));
  server.start();
  RecordingProxy env_proxy;
  env_.set("HTTP_PROXY", env_proxy.url());
  // The space makes this proxy address invalid, so the fetch leaves it out and falls back to
  // HTTP_PROXY from the environment.
  settings_.httpProxy = "http://bad host:1";
  settings_.httpsProxy = "";

  EXPECT_EQ(fetch(server.url("/v")), (OnlineVersionResult{"3.1.4", std::nullopt}));
  ASSERT_EQ(env_proxy.requests().size(), 1u);  // the environment took over
  EXPECT_EQ(env_proxy.requests()[0].target, server.url("/v"));

  // Passing true makes the same invalid proxy a hard error instead of being skipped.
  auto strict = build_http_client(settings_, true);
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().starts_with("Invalid proxy address")) << strict.error();
}

TEST_F(OnlineVersionTest, AnHttpsProxyLeavesHttpLinksDirect) {
  HttpTestServer server;
  server.serve("/v", text_file("3.2.0"));
  server.start();
  RecordingProxy https_proxy;
  RecordingProxy env_proxy;
  env_.set("HTTP_PROXY", env_proxy.url());
  // The padding shows the HTTPS proxy setting is trimmed; with it set, the plain-http link goes
  // straight to the server and HTTP_PROXY from the environment is not used either.
  settings_.httpsProxy = " " + https_proxy.url() + " ";

  EXPECT_EQ(fetch(server.url("/v")), (OnlineVersionResult{"3.2.0", std::nullopt}));
  EXPECT_TRUE(env_proxy.requests().empty());
  EXPECT_TRUE(https_proxy.requests().empty());
  EXPECT_EQ(server.count("GET", "/v"), 1u);
}

TEST_F(OnlineVersionTest, FollowsTheTlsSetting) {
  HttpTestServer server(HttpTestServer::Tls::SelfSigned);
  server.serve("/v", text_file("9.0.1"));
  server.start();
  settings_.verifyTls = true;
  // With checking on, the self-signed certificate fails the only link, which gives the default
  // empty result.
  EXPECT_EQ(fetch(server.url("/v")), OnlineVersionResult{});
  settings_.verifyTls = false;
  EXPECT_EQ(fetch(server.url("/v")), (OnlineVersionResult{"9.0.1", std::nullopt}));
}

TEST_F(OnlineVersionTest, TimeoutsBelowOneSecondCountAsOne) {
  // A zero timeout would wait for ever on a stalled answer; one second moves on to the next link.
  HttpTestServer server;
  // This link's answer stalls instead of finishing, so only the timeout can end the request.
  server.serve("/stall", {.body = "1.0.0\n", .content_type = "text/plain", .stall_after = 0});
  server.serve("/v", text_file("1.0.1"));
  server.start();
  // Both a zero and a negative timeout are raised to one second, so the stalled link times out and
  // the second link answers.
  settings_.downloadTimeoutSec = 0;
  settings_.connectTimeoutSec = -5;
  EXPECT_EQ(fetch(server.url("/stall"), {server.url("/v")}),
            (OnlineVersionResult{"1.0.1", std::nullopt}));
}

TEST_F(OnlineVersionTest, ABodyPastTheSizeLimitFailsItsLink) {
  // A valid version line first, then blanks up to the given size.
  auto padded = [](std::size_t size) {
    std::string body = "2.0.0\n";
    body.resize(size, ' ');
    return body;
  };
  // Not a text type, so the test server sends chunked bodies as they are, not compressed.
  const std::string raw = "application/octet-stream";
  HttpTestServer server;
  // Each case's link is tried first, with "/v" as the fallback that answers 1.4.0.
  struct Case {
    const char* path;
    ServedBody served;
    std::optional<std::string> version;  // from this link, or from the next one when absent
  } cases[] = {
      {"/at-limit", text_file(padded(kMaxVersionFileBytes)), "2.0.0"},
      {"/at-limit-chunked",
       {.body = padded(kMaxVersionFileBytes), .content_type = raw, .content_length = false},
       "2.0.0"},
      {"/past-limit", text_file(padded(kMaxVersionFileBytes + 1)), std::nullopt},
      {"/past-limit-chunked",
       {.body = padded(kMaxVersionFileBytes + 1), .content_type = raw, .content_length = false},
       std::nullopt},
      // A few kilobytes on the wire that decode to 4 MiB.
      {"/past-limit-gzip",
       {.body = padded(4 * 1024 * 1024), .content_type = "text/plain", .gzip = true},
       std::nullopt},
      {"/endless",
       {.body = padded(64 * 1024), .content_type = raw, .content_length = false, .endless = true},
       std::nullopt},
  };
  for (const auto& c : cases) server.serve(c.path, c.served);
  server.serve("/v", text_file("1.4.0\n"));
  server.start();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A case without a version of its own expects the fallback link's 1.4.0.
    EXPECT_EQ(fetch(server.url(c.path), {server.url("/v")}),
              (OnlineVersionResult{c.version.value_or("1.4.0"), std::nullopt}));
  }
  // Reading stopped at the limit: what the endless answer got out is what the connection's
  // buffers took, not what one request timeout at loopback speed would carry.
  EXPECT_LT(server.sent("/endless"), 64u * 1024 * 1024);
}

TEST_F(OnlineVersionTest, AnEndlessBodyFitsInACappedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the cap leaves";
#else
  HttpTestServer server;
  server.serve("/endless", {.body = std::string(64 * 1024, ' '),
                            .content_type = "application/octet-stream",
                            .content_length = false,
                            .endless = true});
  server.serve("/v", text_file("1.4.0\n"));
  server.start();
  // Long enough that a fetch which kept the body would run out of memory before the timeout.
  settings_.downloadTimeoutSec = 60;
  // The fallback "/v" link must still answer after the endless one is abandoned, which is what
  // exit code 0 checks.
  settings_.remoteVersionUrl = server.url("/endless");
  settings_.remoteVersionUrls = {server.url("/v")};

  // The fetch runs in a child whose address space may grow by 256 MiB beyond what it has. Exit
  // codes: 0 the second link's version, 1 another result, 2 no cap, 3 an exception (no memory).
  pid_t child = fork();
  // A failed fork returns a negative pid; zero means this is the child.
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 3;
    try {
      // VmSize is given in kB, hence the factor of 1024: 500000 kB becomes 512,000,000 bytes, and
      // the cap is that plus 268,435,456.
      std::ifstream status("/proc/self/status");
      std::string line;
      rlim_t used = 0;
      while (std::getline(status, line))
        if (line.starts_with("VmSize:")) used = std::stoull(line.substr(7)) * 1024;
      rlimit cap{used + 256 * 1024 * 1024, used + 256 * 1024 * 1024};
      // When no VmSize line was found, used stays zero and the child exits with 2 instead of
      // running without a cap.
      if (used == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
      OnlineVersionResult result = fetch_online_version(settings_);
      code = result == OnlineVersionResult{"1.4.0", std::nullopt} ? 0 : 1;
    } catch (...) {
    }
    // _exit leaves the forked copy without running gtest's teardown or atexit handlers, which
    // belong to the parent.
    _exit(code);
  }
  int status = 0;
  // The parent polls without blocking every 20 ms for up to 120 s, then kills the child so a hung
  // fetch cannot hang the test.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child killed by a signal, or by the SIGKILL above, fails here before its exit code is read.
  ASSERT_TRUE(WIFEXITED(status)) << "the fetch died by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace veltrane
