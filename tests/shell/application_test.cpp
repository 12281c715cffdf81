/*
 * Tests the shell's application layer. State registered on a Builder is looked up by its type
 * through any copy of an AppHandle. A Reply gives its callback exactly one answer even when it is
 * copied or dropped. CommandCall reads named arguments into typed values with fixed error texts.
 * Window requests made on another thread run on the main task queue, which the window test turns
 * by hand with run_main_tasks, and stopping the core makes waiting or later requests fail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "shell/fake_window.hpp"

namespace veltrane::shell {
namespace {

using nlohmann::json;

// Two distinct types, so each gets its own managed slot; lookup goes by type alone.
struct InstallerLike {
  int runs = 0;
};
struct LaunchLike {
  std::optional<std::string> action;
};

TEST(ManagedState, IsFoundByItsTypeAndSharedByEveryHandle) {
  Builder builder;
  builder.manage(InstallerLike{}).manage(LaunchLike{"install"});
  AppHandle first = builder.handle();
  AppHandle copy = first;
  first.state<InstallerLike>().runs = 3;
  EXPECT_EQ(copy.state<InstallerLike>().runs, 3);
  EXPECT_EQ(copy.state<LaunchLike>().action, "install");
  // try_state answers an unregistered type with nullptr instead of dying as state<T>() does below.
  EXPECT_EQ(copy.try_state<int>(), nullptr);
}

TEST(ManagedStateDeathTest, ASecondStateOfTheSameTypeIsFatal) {
  Builder builder;
  builder.manage(InstallerLike{});
  // EXPECT_DEATH runs its statement in a child process, so each fatal call dies there and this
  // builder stays as it was.
  EXPECT_DEATH(builder.manage(InstallerLike{}), "already managed");
  EXPECT_DEATH((void)builder.handle().state<double>(), "no managed state");
}

TEST(Reply, CopiesShareOneAnswerAndAnUnansweredCallIsRejectedOnce) {
  std::vector<std::pair<bool, std::string>> answers;
  {
    Reply reply("load_settings",
                [&](bool ok, std::string text) { answers.emplace_back(ok, text); });
    // The copy shares the original's answer: once the copy resolves, reject on the original
    // returns false and adds no second callback entry.
    Reply copy = reply;
    // nlohmann::json keeps object keys sorted, so the text delivered is {"a":2,"b":1}; the
    // ordered_json below keeps insertion order instead.
    EXPECT_TRUE(copy.resolve(json{{"b", 1}, {"a", 2}}));
    EXPECT_FALSE(reply.reject("too late"));
    EXPECT_TRUE(reply.answered());
  }
  {
    Reply ordered("plan", [&](bool ok, std::string text) { answers.emplace_back(ok, text); });
    nlohmann::ordered_json value;
    value["z"] = 1;
    value["a"] = 2;
    EXPECT_TRUE(ordered.resolve(value));  // field order kept
  }
  {
    Reply forgotten("select_folder",
                    [&](bool ok, std::string text) { answers.emplace_back(ok, text); });
    // Both copies go out of scope unanswered, yet the expected list holds one rejection for
    // select_folder, not one per copy.
    Reply copy = forgotten;
  }
  {
    Reply bad("x", [&](bool ok, std::string text) { answers.emplace_back(ok, text); });
    // Text that is not JSON is refused with false, and the reply is rejected with its own message.
    EXPECT_FALSE(bad.resolve_serialized("{oops"));
  }
  // One entry per block, in block order; the refused "too late" rejection never reaches the
  // callback.
  EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{
                         {true, R"({"a":2,"b":1})"},
                         {true, R"({"z":1,"a":2})"},
                         {false, R"("Command select_folder ended without a reply")"},
                         {false, R"("Command x gave a reply that is not JSON")"},
                     }));
  // A default-constructed Reply has nothing to answer, so resolve reports false.
  EXPECT_FALSE(Reply().resolve(1));
}

struct Point {
  int x = 0;
  int y = 0;
};
// Found by argument-dependent lookup when arg<Point> converts; at() throws on a missing key, which
// arg reports as an "Invalid argument" error.
void from_json(const json& j, Point& p) {
  j.at("x").get_to(p.x);
  j.at("y").get_to(p.y);
}

TEST(CommandCall, ReadsArgumentsWithTheShellsArgumentErrors) {
  Builder builder;
  CommandCall call{"save_settings",
                   {{"point", {{"x", 1}, {"y", 2}}},
                    {"partial", {{"x", 1}}},
                    {"blank", nullptr},
                    {"text", "C:/Games"}},
                   "main",
                   Reply(),
                   builder.handle()};
  auto point = call.arg<Point>("point");
  ASSERT_TRUE(point);
  EXPECT_EQ(point->y, 2);
  EXPECT_EQ(call.arg<Point>("missing").error(),
            "Command save_settings is missing its argument `missing`");
  // A null argument counts as missing and gets the same text as an absent one.
  EXPECT_EQ(call.arg<Point>("blank").error(),
            "Command save_settings is missing its argument `blank`");
  auto partial = call.arg<Point>("partial");
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().rfind("Invalid argument `partial` for command save_settings: ", 0), 0u);
  EXPECT_NE(partial.error().find("'y' not found"), std::string::npos);  // the reader's message
  // A string where an int is wanted is an error, not a conversion.
  EXPECT_FALSE(call.arg<int>("text"));

  // optional_arg succeeds with an empty optional for absent or null arguments, but a value of the
  // wrong type is still an error.
  EXPECT_EQ(call.optional_arg<std::string>("missing").value(), std::nullopt);
  EXPECT_EQ(call.optional_arg<std::string>("blank").value(), std::nullopt);
  EXPECT_EQ(call.optional_arg<std::string>("text").value(), "C:/Games");
  EXPECT_FALSE(call.optional_arg<int>("text"));
}

TEST(Window, RequestsFromOtherThreadsRunOnTheMainThread) {
  auto core = std::make_shared<detail::AppCore>();
  core->start_main_queue([] {});
  auto backend = std::make_shared<testing::FakeWindow>("main", core);
  core->add_window(backend);
  AppHandle app(core);
  std::optional<Window> window = app.get_window("main");
  ASSERT_TRUE(window);
  EXPECT_FALSE(app.get_window("other"));

  tl::expected<void, std::string> result;
  std::thread worker([&] { result = window->set_size({1200, 900}); });
  while (backend->requests.empty()) core->run_main_tasks();  // the main loop turning
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(backend->requests, std::vector<std::string>{"set_size 1200x900"});
  // The backend saw the call on this thread, showing the request was moved to the main queue.
  EXPECT_EQ(backend->request_thread, std::this_thread::get_id());
  auto monitor = window->current_monitor();  // on the main thread: at once
  ASSERT_TRUE(monitor && *monitor);
  EXPECT_EQ((*monitor)->size.width, 1920u);

  // A request still waiting when the application ends fails instead of hanging.
  std::thread late([&] { result = window->maximize(); });
  // Whether maximize is already queued or not yet sent, stopping the core makes it fail, as the
  // next line checks.
  core->stop();
  late.join();
  EXPECT_FALSE(result);
  // After stop, requests fail at once.
  EXPECT_FALSE(window->set_always_on_top(true));
}

}  // namespace
}  // namespace veltrane::shell
