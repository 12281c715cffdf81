#include "core/net/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "support/env_guard.hpp"
#include "support/http_test_server.hpp"

namespace veltrane::net {
namespace {

using testing::closed_port;
using testing::EnvGuard;
using testing::HttpTestServer;
using testing::random_bytes;
using testing::RecordingProxy;
using testing::ServedBody;

Client make_client(int timeout_sec = 5, bool verify = true) {
  auto client = ClientBuilder()
                    .connect_timeout(std::chrono::seconds(timeout_sec))
                    .request_timeout(std::chrono::seconds(timeout_sec))
                    .verify_tls(verify)
                    .build();
  EXPECT_TRUE(client) << client.error();
  return *client;
}

// Reads the whole body through `read` with a buffer of `chunk` bytes.
tl::expected<std::string, std::string> read_body(Response& response, std::size_t chunk) {
  std::string body;
  std::vector<char> buffer(chunk);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    auto n = response.read(buffer.data(), buffer.size());
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) return body;
    body.append(buffer.data(), *n);
  }
  return tl::unexpected(std::string("body never ended"));
}

// Proxy variables of the test machine must not leak into these tests.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset_proxies();
  }
  EnvGuard env_;
};

TEST_F(HttpClientTest, ReadsBodiesOfEveryShapeWhole) {
  const std::string body = random_bytes(1 << 20);
  HttpTestServer server;
  server.serve("/plain", {.body = body});
  server.serve("/chunked", {.body = body, .content_length = false, .chunk = 1000});
  server.serve("/gzip",
               {.body = body + body, .content_type = "application/octet-stream", .gzip = true});
  server.start();
  Client client = make_client();

  struct Case {
    const char* path;
    std::string expected;
    std::optional<std::uint64_t> length;
  } cases[] = {{"/plain", body, body.size()},
               {"/chunked", body, std::nullopt},
               {"/gzip", body + body, std::nullopt}};
  for (const auto& c : cases) {
    // Reader buffers far smaller and far larger than curl's pieces.
    for (std::size_t chunk : {std::size_t{7}, std::size_t{4} << 20}) {
      SCOPED_TRACE(std::string(c.path) + " chunk " + std::to_string(chunk));
      auto response = client.get(server.url(c.path));
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response->status(), 200);
      EXPECT_EQ(response->content_length(), c.length);
      auto read = read_body(*response, chunk);
      ASSERT_TRUE(read) << read.error();
      EXPECT_TRUE(*read == c.expected) << "body differs, size " << read->size();
    }
  }
}

TEST_F(HttpClientTest, HandsBodiesOverPieceByPieceAndCountsTheBytesSent) {
  const std::string body = random_bytes(1 << 20, 3);
  const std::string text(1 << 20, 'v');
  HttpTestServer server;
  server.serve("/plain", {.body = body});
  server.serve("/chunked", {.body = body, .content_length = false, .chunk = 1000});
  server.serve("/gzip", {.body = text, .content_type = "application/octet-stream", .gzip = true});
  server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>moved</p>", "text/html");  // a body of its own, never counted
    res.set_header("Location", "/plain");
    res.status = 302;
  });
  server.start();
  Client client = make_client();

  struct Case {
    const char* path;
    const std::string& expected;
    bool encoded;
  } cases[] = {{"/plain", body, false},
               {"/chunked", body, false},
               {"/gzip", text, true},
               {"/moved", body, false}};
  constexpr std::size_t kAtMost = 64 * 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = client.get(server.url(c.path));
    ASSERT_TRUE(response) << response.error();
    // A copying read first leaves the rest of curl's piece behind; it comes next, in order.
    std::string got(7, '\0');
    ASSERT_EQ(response->read(got.data(), got.size()), 7u);
    for (int guard = 0; guard < 100'000; ++guard) {
      std::size_t largest = 0;
      std::size_t handed = 0;
      auto n = response->read_into(kAtMost, [&](const char* data, std::size_t size) {
        got.append(data, size);
        largest = std::max(largest, size);
        handed += size;
        return true;
      });
      ASSERT_TRUE(n) << n.error();
      EXPECT_EQ(*n, handed);
      EXPECT_LE(*n, kAtMost + largest);  // pieces stop at the bound; one may go past it
      if (*n == 0) break;
    }
    EXPECT_TRUE(got == c.expected) << "body differs, size " << got.size();
    // Bytes as sent: the body's own size, or what its encoding took.
    if (c.encoded)
      EXPECT_LT(response->received_bytes(), c.expected.size() / 10);
    else
      EXPECT_EQ(response->received_bytes(), c.expected.size());
  }

  // A receiver that refuses stops the transfer; the response stays failed.
  auto response = client.get(server.url("/plain"));
  ASSERT_TRUE(response);
  auto refuse = [](const char*, std::size_t) { return false; };
  EXPECT_EQ(response->read_into(kAtMost, refuse),
            tl::unexpected(std::string(Response::kStoppedByReceiver)));
  EXPECT_EQ(response->read_into(kAtMost, [](const char*, std::size_t) { return true; }),
            tl::unexpected(std::string(Response::kStoppedByReceiver)));
}

TEST_F(HttpClientTest, SendsDefaultHeadersAndTheCallersOwn) {
  HttpTestServer server;
  server.serve("/f", {.body = "0123456789"});
  server.start();
  Client client = make_client();

  auto plain = client.get(server.url("/f"));
  ASSERT_TRUE(plain);
  auto ranged = client.get(server.url("/f"), {{"range", "bytes=2-4"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status(), 206);
  EXPECT_EQ(ranged->content_length(), 3u);
  EXPECT_EQ(ranged->text().value(), "234");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip,deflate,br");
  EXPECT_FALSE(requests[0].headers.count("User-Agent"));
  EXPECT_EQ(requests[1].header("Range"), "bytes=2-4");
  // A range of an encoded body would not be a range of the file.
  EXPECT_FALSE(requests[1].headers.count("Accept-Encoding"));
}

TEST_F(HttpClientTest, ReportsStatusHeadersAndLengthOfAHeadAnswer) {
  HttpTestServer server;
  server.serve("/f", {.body = std::string(5000, 'x')});
  server.serve("/missing",
               {.body = "<html>gone</html>", .content_type = "text/html", .status = 404});
  server.start();
  Client client = make_client();

  auto head = client.head(server.url("/f"));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status_text(), "200 OK");
  EXPECT_EQ(head->header("CONTENT-LENGTH"), "5000");
  EXPECT_EQ(head->header("accept-ranges"), "bytes");
  EXPECT_EQ(head->header("x-none"), std::nullopt);
  EXPECT_EQ(head->content_length(), 0u);

  auto missing = client.get(server.url("/missing"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->is_success());
  EXPECT_EQ(missing->status_text(), "404 Not Found");
  EXPECT_EQ(missing->header("content-type"), "text/html");
  EXPECT_EQ(status_text(416), "416 Range Not Satisfiable");
  EXPECT_EQ(status_text(599), "599");
}

TEST_F(HttpClientTest, DecodesTextLossily) {
  HttpTestServer server;
  server.serve("/t", {.body = "1.0\xff\xfe-ok", .content_type = "text/plain"});
  server.start();
  auto response = make_client().get(server.url("/t"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text().value(), "1.0\xEF\xBF\xBD\xEF\xBF\xBD-ok");
}

TEST_F(HttpClientTest, FollowsUpToTenRedirects) {
  HttpTestServer server;
  server.serve("/target", {.body = "arrived"});
  for (int i = 1; i <= 11; ++i) {
    std::string next = i == 1 ? "/target" : "/r" + std::to_string(i - 1);
    server.redirect("/r" + std::to_string(i), next, i % 2 ? 302 : 301);
  }
  server.start();
  Client client = make_client();

  auto ten = client.get(server.url("/r10"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status(), 200);
  EXPECT_EQ(ten->text().value(), "arrived");

  auto eleven = client.get(server.url("/r11"));
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
}

TEST_F(HttpClientTest, FailsWithTheReasonForBadLinks) {
  Client client = make_client(1);
  struct Case {
    std::string url;
    std::string part;
  } cases[] = {
      {"not a url", "Invalid URL"},
      {"127.0.0.1/archive.zip", "Invalid URL"},
      {"ftp://127.0.0.1/archive.zip", "unsupported scheme \"ftp\""},
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/a.zip", "onnect"},
  };
  for (const auto& c : cases) {
    auto response = client.get(c.url);
    ASSERT_FALSE(response) << c.url;
    EXPECT_NE(response.error().find(c.part), std::string::npos)
        << c.url << ": " << response.error();
  }
}

TEST_F(HttpClientTest, ABrokenBodyFailsTheRead) {
  const std::string body = random_bytes(300'000);
  HttpTestServer server;
  server.serve("/drop", {.body = body, .drop_after = 100'000});
  server.serve("/stall", {.body = body, .stall_after = 100'000});
  server.start();
  Client client = make_client(1);

  for (const char* path : {"/drop", "/stall"}) {
    SCOPED_TRACE(path);
    auto response = client.get(server.url(path));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->content_length(), body.size());
    auto read = read_body(*response, 1 << 16);
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().empty());
  }
}

TEST_F(HttpClientTest, TheTimeoutBoundsEachWaitNotTheWholeBody) {
  // Six pieces 300 ms apart take longer than the 1 s timeout, but no single wait does.
  HttpTestServer server;
  server.serve("/slow", {.body = std::string(6000, 's'), .chunk = 1000, .pause_ms = 300});
  server.start();
  auto response = make_client(1).get(server.url("/slow"));
  ASSERT_TRUE(response) << response.error();
  auto read = read_body(*response, 1 << 16);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), 6000u);
}

TEST_F(HttpClientTest, ChecksCertificatesOnlyWhenAskedTo) {
  HttpTestServer server(HttpTestServer::Tls::SelfSigned);
  server.serve("/v", {.body = "1.2.3", .content_type = "text/plain"});
  server.start();

  auto refused = make_client(2, true).get(server.url("/v"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

  auto accepted = make_client(2, false).get(server.url("/v"));
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->text().value(), "1.2.3");
}

TEST_F(HttpClientTest, ReusesConnectionsAcrossRequests) {
  HttpTestServer server;
  server.serve("/f", {.body = std::string(1000, 'f')});
  server.start();
  Client client = make_client();
  Client copy = client;
  for (int i = 0; i < 2; ++i) {
    auto head = client.head(server.url("/f"));
    ASSERT_TRUE(head);
  }
  auto get = copy.get(server.url("/f"));
  ASSERT_TRUE(get);
  ASSERT_TRUE(get->text());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
  EXPECT_EQ(requests[0].remote_port, requests[2].remote_port);
}

TEST_F(HttpClientTest, CopiesWorkFromManyThreadsAtOnce) {
  const std::string body = random_bytes(8 << 20, 7);
  HttpTestServer server;
  server.serve("/big", {.body = body});
  server.start();
  Client client = make_client();

  constexpr int kThreads = 8;
  const std::size_t part = body.size() / kThreads;
  std::vector<std::string> parts(kThreads);
  std::vector<std::string> errors(kThreads);
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i, worker = client] {
        std::string range =
            "bytes=" + std::to_string(i * part) + "-" + std::to_string((i + 1) * part - 1);
        auto response = worker.get(server.url("/big"), {{"range", range}});
        if (!response) {
          errors[i] = response.error();
          return;
        }
        auto read = read_body(*response, 1 << 20);
        if (read)
          parts[i] = *read;
        else
          errors[i] = read.error();
      });
    }
    for (auto& t : threads) t.join();
    std::string joined;
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(errors[i], "") << "worker " << i;
      joined += parts[i];
    }
    EXPECT_TRUE(joined == body);
  }
  // The second round found the first round's connections idle in the pool.
  std::set<int> ports;
  for (const auto& r : server.requests()) ports.insert(r.remote_port);
  EXPECT_EQ(ports.size(), static_cast<std::size_t>(kThreads));
}

TEST_F(HttpClientTest, ParsesProxyAddresses) {
  struct Case {
    const char* value;
    const char* url;  // nullptr: rejected
  } cases[] = {
      {"127.0.0.1:3128", "http://127.0.0.1:3128/"},
      {"http://user:secret@127.0.0.1:8080", "http://user:secret@127.0.0.1:8080/"},
      {"HTTPS://127.0.0.1", "https://127.0.0.1/"},
      {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080/"},
      {"http://", nullptr},
      {"ftp://127.0.0.1:21", nullptr},
      {"http://127.0.0.1:99999", nullptr},
      {"http://bad host", nullptr},
      {"://127.0.0.1", nullptr},
  };
  for (const auto& c : cases) {
    auto proxy = Proxy::parse(c.value, ProxyScheme::Http);
    if (c.url == nullptr) {
      ASSERT_FALSE(proxy) << c.value;
      EXPECT_TRUE(proxy.error().starts_with("Invalid proxy address")) << proxy.error();
      EXPECT_EQ(proxy.error().find("secret"), std::string::npos);
    } else {
      ASSERT_TRUE(proxy) << c.value << ": " << proxy.error();
      EXPECT_EQ(proxy->url(), c.url);
    }
  }
}

TEST_F(HttpClientTest, SendsEachSchemeToItsOwnProxyOnly) {
  HttpTestServer origin;
  origin.serve("/v", {.body = "4.5.6", .content_type = "text/plain"});
  origin.start();
  RecordingProxy for_http;
  RecordingProxy from_env;
  env_.set("HTTP_PROXY", from_env.url());
  env_.set("HTTPS_PROXY", from_env.url());

  // Only an https proxy is set: http links go direct, the environment is not consulted.
  auto client = ClientBuilder()
                    .request_timeout(std::chrono::seconds(5))
                    .proxy(*Proxy::parse(for_http.url(), ProxyScheme::Https))
                    .build();
  ASSERT_TRUE(client);
  auto direct = client->get(origin.url("/v"));
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->text().value(), "4.5.6");
  auto tunnelled = client->get("https://127.0.0.1:" + std::to_string(origin.port()) + "/v");
  EXPECT_FALSE(tunnelled);  // the proxy refuses CONNECT

  ASSERT_EQ(for_http.requests().size(), 1u);
  EXPECT_EQ(for_http.requests()[0].method, "CONNECT");
  EXPECT_EQ(for_http.requests()[0].target, "127.0.0.1:" + std::to_string(origin.port()));
  EXPECT_TRUE(from_env.requests().empty());
  EXPECT_EQ(origin.count("GET", "/v"), 1u);
}

TEST_F(HttpClientTest, UsesEnvironmentProxiesWhenNoneIsSet) {
  HttpTestServer origin;
  origin.serve("/v", {.body = "7.8.9", .content_type = "text/plain"});
  origin.start();
  RecordingProxy proxy;
  env_.set("HTTP_PROXY", proxy.url());

  auto through = make_client().get(origin.url("/v"));
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(through->text().value(), "7.8.9");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, origin.url("/v"));

  env_.set("no_proxy", "127.0.0.1");
  auto bypassed = make_client().get(origin.url("/v"));
  ASSERT_TRUE(bypassed);
  EXPECT_EQ(proxy.requests().size(), 1u);

  // A proxy that refuses connections fails the request.
  env_.unset("no_proxy");
  env_.set("HTTP_PROXY", "127.0.0.1:" + std::to_string(closed_port()));
  EXPECT_FALSE(make_client(1).get(origin.url("/v")));
}

}  // namespace
}  // namespace veltrane::net
