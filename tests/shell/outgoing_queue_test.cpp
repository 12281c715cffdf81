/*
 * Tests OutgoingQueue, which buffers events and replies for the page and hands them out as scripts
 * calling the page's receive function with one JSON array per batch. A push returns true only when
 * it should schedule a flush, take_script drains up to a byte limit, and close drops everything.
 * Also checks script_safe_json and checked_json_text, which make JSON text fit to embed in a
 * script.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/detail/app_core.hpp"

namespace veltrane::shell::detail {
namespace {

constexpr std::string_view kHead = "window.__VELTRANE__&&window.__VELTRANE__.__receive(";

// The batch a delivery script carries, read back as JSON.
nlohmann::json batch_of(const std::string& script) {
  // Checks the head is a prefix; the batch lies between it and the last two characters.
  EXPECT_EQ(script.rfind(kHead, 0), 0u) << script.substr(0, 80);
  std::string body = script.substr(kHead.size(), script.size() - kHead.size() - 2);
  return nlohmann::json::parse(body);
}

TEST(OutgoingQueue, OneFlushIsScheduledPerRunOfMessages) {
  OutgoingQueue queue;
  // The first push into an idle queue schedules a flush; the next pushes ride on it.
  EXPECT_TRUE(queue.push_event("a", "1"));
  EXPECT_FALSE(queue.push_event("a", "2"));
  EXPECT_FALSE(queue.push_reply("id-1", true, "null"));
  auto script = queue.take_script(kMaxBatchBytes);
  ASSERT_TRUE(script);
  // Events become [1,name,payload] and replies [0,id,ok,value], kept in push order across both
  // kinds.
  EXPECT_EQ(batch_of(*script),
            nlohmann::json::parse(R"([[1,"a",1],[1,"a",2],[0,"id-1",true,null]])"));
  // The flush under way ends only when it finds the queue empty; until then pushes schedule none.
  EXPECT_FALSE(queue.push_event("b", "3"));
  ASSERT_TRUE(queue.take_script(kMaxBatchBytes));
  // An empty take ends the flush, so the following push schedules a new one.
  EXPECT_FALSE(queue.take_script(kMaxBatchBytes));
  EXPECT_TRUE(queue.push_event("c", "4"));
}

TEST(OutgoingQueue, EventsFromManyThreadsArriveOncePerThreadInOrder) {
  OutgoingQueue queue;
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.push_event("progress", nlohmann::json{{"t", t}, {"i", i}}.dump());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<int> next(kThreads, 0);
  int scripts = 0;
  while (auto script = queue.take_script(64 * 1024)) {
    ++scripts;
    // The bound allows a little over the limit for the script text around the batch.
    EXPECT_LE(script->size(), 64u * 1024 + 128);
    for (const auto& item : batch_of(*script)) {
      int t = item[2]["t"];
      // Order is checked per thread only: each thread's i must arrive consecutively, while threads
      // interleave freely.
      EXPECT_EQ(item[2]["i"], next[t]);
      next[t] = item[2]["i"].get<int>() + 1;
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
  // 20,000 events of about 40 bytes: a handful of scripts, not one per event.
  EXPECT_GT(scripts, 1);
  EXPECT_LT(scripts, 40);
}

TEST(OutgoingQueue, AMessageLargerThanTheLimitGoesAlone) {
  OutgoingQueue queue;
  // The dumped string is about 5002 bytes, five times the 1000-byte limit used below.
  std::string big = nlohmann::json(std::string(5000, 'x')).dump();
  queue.push_event("small", "1");
  queue.push_event("big", big);
  queue.push_event("small", "2");
  std::vector<std::size_t> sizes;
  while (auto script = queue.take_script(1000)) sizes.push_back(batch_of(*script).size());
  // The big event cannot share a script with either small one, so three scripts carry one item
  // each.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 1}));
}

TEST(OutgoingQueue, ClosedQueueDropsEverything) {
  OutgoingQueue queue;
  queue.push_event("a", "1");
  queue.close();
  EXPECT_FALSE(queue.push_event("a", "2"));
  EXPECT_FALSE(queue.take_script(kMaxBatchBytes));
}

TEST(ScriptSafeJson, KeepsScriptTextAsciiAndJsonValid) {
  // Non-ASCII text, both line separators and a closing script tag must all come out as ASCII yet
  // parse back to the same value.
  nlohmann::json value = {{"text", "h\xc3\xa9llo \xe2\x80\xa8 \xe2\x80\xa9 </script>"}};
  std::string text = script_safe_json(value);
  for (unsigned char c : text) EXPECT_LT(c, 0x80);
  EXPECT_EQ(nlohmann::json::parse(text), value);
  // Bytes that are not UTF-8 become U+FFFD instead of breaking the script.
  std::string broken =
      script_safe_json(nlohmann::json("a\xff"
                                      "b"));
  EXPECT_EQ(nlohmann::json::parse(broken), nlohmann::json("a\xef\xbf\xbd"
                                                          "b"));
}

TEST(CheckedJsonText, AcceptsOneJsonValueAndEscapesLineSeparators) {
  auto checked = checked_json_text("{\"a\":\"x\xe2\x80\xa8y\"}");
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, "{\"a\":\"x\\u2028y\"}");
  // Refused: empty text, an incomplete object, two values, text that would close the call and run
  // more script, and invalid UTF-8.
  for (const char* bad : {"", "{", "1 2", "{\"a\":1});alert(1);({", "\"\xff\""}) {
    EXPECT_FALSE(checked_json_text(bad)) << bad;
  }
}

}  // namespace
}  // namespace veltrane::shell::detail
