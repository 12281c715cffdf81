/*
 * Unit tests for the shell core that routes page messages. Each test builds an AppCore with a
 * fixed bridge token, a runtime, a main queue and one FakeWindow labelled main. It then feeds raw
 * message text through receive_message and reads what the fake window delivered. Replies land in
 * the window's delivered list as [0, id, ok, value] and events as [1, name, payload]. The cases
 * cover handler outcomes, token and parse checks, the permission table for shell commands, call
 * ordering, event batching, and stopping with jobs still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "shell/fake_window.hpp"

namespace veltrane::shell::detail {
namespace {

using nlohmann::json;
using testing::FakeWindow;

class AppCoreTest : public ::testing::Test {
 protected:
  AppCoreTest() {
    // The version string here is what shell:app|version answers later.
    core->context.identity = {"Shell Test", "1.0.0", "com.veltrane.test"};
    // Only windows labelled main get the default sets plus these four window commands; the refusal
    // checks rely on set_title and maximize staying out of this list.
    core->context.permissions = PermissionTable::from_default_sets(
        {"main"}, {"shell:window|close", "shell:window|minimize", "shell:window|toggle_maximize",
                   "shell:window|start_dragging"});
    // Every message must carry this token; send fills it in unless the test supplies its own.
    core->bridge_token = "token-1";
    core->runtime = std::make_unique<Runtime>();
    // Nothing wakes a real loop here: queued main-thread work runs only when a test calls pump.
    core->start_main_queue([] {});
    core->add_window(window);
  }
  // A core a test already stopped is stopped again here; the last test shows a second stop does
  // not rerun the exit hook.
  ~AppCoreTest() override { core->stop(); }

  void send(json message, const std::shared_ptr<FakeWindow>& from = nullptr) {
    // contains is true for a token set to null as well, so tests can send a wrong or null token
    // unchanged.
    if (!message.contains("token")) message["token"] = "token-1";
    core->receive_message(message.dump(), from ? from : window);
  }

  void call(const std::string& id, const std::string& cmd, json args = json::object()) {
    send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
  }

  // Runs the main loop's queued work until every message has been delivered.
  void pump() {
    // A fixed number of turns rather than until empty: work queued by earlier work gets later
    // turns, and the bound keeps a test from hanging.
    for (int turn = 0; turn < 1000; ++turn) core->run_main_tasks();
  }

  // The page's view of a call: {ok, value}, or null when no reply arrived.
  json reply(const json& id) {
    pump();
    // Returns the first reply for the id; events, whose first element is 1, are skipped.
    for (const json& item : window->delivered) {
      if (item[0] == 0 && item[1] == id) return {{"ok", item[2]}, {"value", item[3]}};
    }
    return nullptr;
  }

  // Members are built in declaration order, so core exists before window is constructed with it.
  std::shared_ptr<AppCore> core = std::make_shared<AppCore>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>("main", core);
};

TEST_F(AppCoreTest, TheHandlerAnswersAppCommandsNowOrLaterFromAnyThread) {
  std::thread later;
  // Returning false makes the core answer that the command was not found.
  core->handler = [&](CommandCall& c) {
    if (c.command == "now") {
      c.reply.resolve(json{{"got", c.args}});
    } else if (c.command == "later") {
      // The copied reply is resolved after the handler has returned; joining before reply() lets
      // pump see it.
      later = std::thread([reply = c.reply] { reply.resolve("from a thread"); });
    } else {
      return false;
    }
    // Reached for both now and later, so each call is seen as coming from the main window.
    EXPECT_EQ(c.window_label, "main");
    return true;
  };
  call("1", "now", {{"x", 1}});
  call("2", "later");
  later.join();
  EXPECT_EQ(reply("1"), (json{{"ok", true}, {"value", {{"got", {{"x", 1}}}}}}));
  EXPECT_EQ(reply("2"), (json{{"ok", true}, {"value", "from a thread"}}));
}

TEST_F(AppCoreTest, FailedCallsAreRejectedWithTheirErrorText) {
  core->handler = [](CommandCall& c) {
    if (c.command == "fail") {
      c.reply.reject("Path is empty.");
      return true;
    }
    // Returns true without answering, so the core answers for it once the handler ends.
    if (c.command == "silent") return true;
    if (c.command == "throws") throw std::runtime_error("bad state");
    if (c.command == "twice") {
      EXPECT_TRUE(c.reply.resolve(1));
      // Only the first answer counts: later resolve or reject return false and deliver nothing, as
      // the count of five below confirms.
      EXPECT_FALSE(c.reply.resolve(2));
      EXPECT_FALSE(c.reply.reject("late"));
      return true;
    }
    return false;
  };
  call("1", "fail");
  call("2", "silent");
  call("3", "throws");
  // Names match exactly: Fail is not fail and reaches the not-found answer.
  call("4", "Fail");
  call("5", "twice");
  EXPECT_EQ(reply("1"), (json{{"ok", false}, {"value", "Path is empty."}}));
  EXPECT_EQ(reply("2"), (json{{"ok", false}, {"value", "Command silent ended without a reply"}}));
  EXPECT_EQ(reply("3"), (json{{"ok", false}, {"value", "Command throws failed: bad state"}}));
  EXPECT_EQ(reply("4"), (json{{"ok", false}, {"value", "Command Fail not found"}}));
  EXPECT_EQ(reply("5"), (json{{"ok", true}, {"value", 1}}));
  EXPECT_EQ(window->delivered.size(), 5u);
}

TEST_F(AppCoreTest, MessagesWithoutTheTokenOrMalformedAreDropped) {
  int calls = 0;
  core->handler = [&](CommandCall& c) {
    ++calls;
    c.reply.resolve(nullptr);
    return true;
  };
  // A wrong token is dropped without any reply, unlike a bad call that carries the right token.
  send({{"token", "guess"}, {"id", "1"}, {"cmd", "echo"}});
  send({{"token", nullptr}, {"id", "2"}, {"cmd", "echo"}});
  // The token is right but an array id cannot be answered, so this is dropped too.
  send({{"id", json::array()}, {"cmd", "echo"}});
  core->receive_message("not json", window);
  core->receive_message("[1,2,3]", window);
  pump();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(window->delivered.empty());
  call("3", "echo", {});
  // Array arguments are refused before the handler with their own error text.
  send({{"id", "4"}, {"cmd", "echo"}, {"args", json::array({1})}});
  EXPECT_EQ(reply("3")["ok"], true);
  EXPECT_EQ(reply("4"),
            (json{{"ok", false}, {"value", "The arguments of command echo must be an object"}}));
}

TEST_F(AppCoreTest, AMessageTheReaderRefusesIsAnsweredWhenItsTokenAndIdCanBeRead) {
  int calls = 0;
  core->handler = [&](CommandCall&) {
    ++calls;
    return false;
  };
  // An error reply is owed only when a matching token and a usable id were read before the point
  // where reading fails.
  struct Case {
    json id;  // the call the error reply is for; null when nothing may be answered
    const char* text;
    const char* error;  // how the error text starts
  };
  const Case cases[] = {
      {"1", R"({"token":"token-1","id":"1","cmd":"echo","args":{"text":"\ud800"}})",
       "The call of command echo cannot be read: [json.exception.parse_error.101]"},
      {"2", R"({"token":"token-1","id":"2","cmd":"echo","args":{"n":1e400}})",
       "The call of command echo cannot be read: [json.exception.out_of_range.406]"},
      {3, R"({"token":"token-1","id":3,"cmd":"echo","args":{}} trailing)",
       "The call of command echo cannot be read: "},
      {"4", R"({"token":"token-1","id":"4","cmd":"e\udc00cho","args":{}})",
       "The command call cannot be read: "},
      {"5", R"({"token":"token-1","id":"5","args":{"nested":{"id":"6","cmd":"x"},"x":"\ud800"}})",
       "The command call cannot be read: "},
      {"7", R"({"token":"token-1","id":"7",)", "The command call cannot be read: "},
      // A token that does not check out, or one or an id that comes after the fault, or an id
      // that is neither a text nor a number: no answer.
      {nullptr, R"({"token":"guess","id":"8","cmd":"echo","args":{"text":"\ud800"}})", ""},
      {nullptr, R"({"id":"9","cmd":"echo","args":{"text":"\ud800"},"token":"token-1"})", ""},
      {nullptr, R"({"token":"token-1","token":{"a":1},"id":"10","x":"\ud800"})", ""},
      {nullptr, R"({"token":"token-1","cmd":"echo","args":{"text":"\ud800"},"id":"11"})", ""},
      {nullptr, R"({"token":"token-1","id":["12"],"cmd":"echo","args":{"text":"\ud800"}})", ""},
      {nullptr, R"(["token-1","13","\ud800"])", ""},
  };
  // All texts go in before one pump, so the final size check covers every case at once.
  for (const Case& c : cases) core->receive_message(c.text, window);
  pump();
  EXPECT_EQ(calls, 0);
  std::size_t answered = 0;
  for (const Case& c : cases) {
    if (c.id.is_null()) continue;
    ++answered;
    json r = reply(c.id);
    ASSERT_TRUE(r.is_object()) << "no reply for " << c.id;
    EXPECT_EQ(r["ok"], false);
    // rfind at position 0 is a starts-with test; case 3 shows a numeric id is answered too.
    EXPECT_EQ(r["value"].get<std::string>().rfind(c.error, 0), 0u) << c.id << ": " << r["value"];
  }
  // Equal counts prove the null-id cases produced no delivery at all.
  EXPECT_EQ(window->delivered.size(), answered);
}

TEST_F(AppCoreTest, ShellCommandsAreCheckedAgainstThePermissionTable) {
  bool reached_handler = false;
  // The assignment yields true, so reaching the handler would also claim the call.
  core->handler = [&](CommandCall&) { return reached_handler = true; };
  call("version", "shell:app|version");
  call("min", "shell:window|minimize");
  call("toggle", "shell:window|toggle_maximize");
  // Not among the four extra grants, yet allowed, so the default sets must grant it.
  call("max?", "shell:window|is_maximized");
  call("title", "shell:window|set_title", {{"title", "x"}});
  call("maximize", "shell:window|maximize");
  call("menu", "shell:menu|new");
  call("listen", "shell:event|listen", {{"event", "installer://progress"}, {"handler", 1}});
  call("listen-bad", "shell:event|listen", {{"event", "a b"}});
  EXPECT_EQ(reply("version"), (json{{"ok", true}, {"value", "1.0.0"}}));
  EXPECT_EQ(reply("min"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reply("max?"), (json{{"ok", true}, {"value", true}}));
  // Only the granted requests reached the window, in call order; the refused maximize made none.
  EXPECT_EQ(window->requests, (std::vector<std::string>{"minimize", "toggle_maximize"}));
  EXPECT_EQ(reply("title")["value"],
            "Command shell:window|set_title is not allowed: no permission grants it");
  EXPECT_EQ(reply("maximize")["ok"], false);
  // A granted command with no implementation gets a different text from a refused one.
  EXPECT_EQ(reply("menu")["value"],
            "Command shell:menu|new is granted but this shell does not provide it");
  EXPECT_EQ(reply("listen")["ok"], true);
  EXPECT_EQ(reply("listen-bad")["ok"], false);
  EXPECT_FALSE(reached_handler);  // shell commands never reach the application's handler
}

TEST_F(AppCoreTest, AWindowWithAnotherLabelCallsNoShellCommand) {
  auto other = std::make_shared<FakeWindow>("other", core);
  core->add_window(other);
  // The permission table names only main, so every shell command from this window is refused.
  send({{"id", "1"}, {"cmd", "shell:window|close"}}, other);
  pump();
  ASSERT_EQ(other->delivered.size(), 1u);
  EXPECT_EQ(other->delivered[0][3],
            "Command shell:window|close is not allowed in window \"other\"");
  EXPECT_TRUE(other->requests.empty());
}

// A command whose body waits in a nested main loop (the folder dialog) must not have the next
// call start underneath it.
TEST_F(AppCoreTest, CallsArriveOneAtATimeInOrderEvenFromANestedLoop) {
  std::vector<std::string> order;
  core->handler = [&](CommandCall& c) {
    order.push_back(c.command + " begins");
    if (c.command == "dialog") {
      // These arrive while dialog is still inside the handler and must wait until it ends.
      send({{"id", "2"}, {"cmd", "next"}});  // delivered while "dialog" is still running
      send({{"id", "3"}, {"cmd", "last"}});
    }
    order.push_back(c.command + " ends");
    c.reply.resolve(nullptr);
    return true;
  };
  call("1", "dialog");
  // No pump runs before this check: both nested calls ran, each after the previous ended, before
  // the first receive_message returned.
  EXPECT_EQ(order, (std::vector<std::string>{"dialog begins", "dialog ends", "next begins",
                                             "next ends", "last begins", "last ends"}));
}

TEST_F(AppCoreTest, EventsAndRepliesReachThePageInTheOrderTheyWereSent) {
  constexpr int kEvents = 20000;
  core->handler = [&](CommandCall& c) {
    AppHandle app = c.app;
    // Joining inside the handler means all events and the reply are queued before any main task
    // runs.
    std::thread worker([app, reply = c.reply] {
      for (int i = 0; i < kEvents; ++i) ASSERT_TRUE(app.emit("test://progress", json{{"i", i}}));
      reply.resolve("finished");
    });
    worker.join();
    return true;
  };
  call("run", "run");
  pump();
  ASSERT_EQ(window->delivered.size(), static_cast<std::size_t>(kEvents + 1));
  for (int i = 0; i < kEvents; ++i) {
    // Events keep emission order and come before the reply sent after them.
    ASSERT_EQ(window->delivered[i], (json{1, "test://progress", {{"i", i}}})) << i;
  }
  EXPECT_EQ(window->delivered.back(), (json{0, "run", true, "finished"}));
  // All of them were queued before the main loop turned: each evaluation carries many events.
  EXPECT_LT(window->evaluations, kEvents / 100);
}

TEST_F(AppCoreTest, PayloadsAlreadySerializedMustBeJson) {
  AppHandle app(core);
  // Text already serialized is checked as JSON when emitted, not when delivered.
  EXPECT_TRUE(app.emit_serialized("e", R"({"kind":"log","statusMessage":"x"})"));
  // Malformed text fails at once with an error naming the event, and nothing is queued.
  auto bad = app.emit_serialized("e", "{\"kind\":");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("event e"), std::string::npos);
  pump();
  EXPECT_EQ(window->delivered.size(), 1u);
}

TEST_F(AppCoreTest, NothingIsDeliveredOnceThePageIsReplacedOrTheAppStopped) {
  AppHandle app(core);
  ASSERT_TRUE(app.emit("old", 1));
  // Dropping pending deliveries, as a page replacement would, loses old but not later emits.
  window->discard_pending();
  ASSERT_TRUE(app.emit("new", 2));
  pump();
  ASSERT_EQ(window->delivered.size(), 1u);
  EXPECT_EQ(window->delivered[0][1], "new");
  core->stop();
  // After stop, emit reports failure instead of queueing.
  EXPECT_FALSE(app.emit("after", 3));
}

TEST_F(AppCoreTest, StoppingTellsRunningJobsToEndAndWaitsForThemWithoutTheMainLoop) {
  AppHandle app(core);
  std::optional<Window> handle = app.get_window("main");
  ASSERT_TRUE(handle);
  std::atomic<bool> told{false};
  std::atomic<bool> started{false};
  int hook_runs = 0;
  // The hook sets told only after proving new spawns fail, so the job cannot outlive a refused
  // spawn.
  core->exit_hook = [&](AppHandle& ending) {
    ++hook_runs;
    // The runtime takes no new work by now, so nothing starts after the jobs were told.
    EXPECT_FALSE(std::move(ending.runtime().spawn_blocking([] { return 1; })).wait());
    told = true;
  };
  // The job keeps asking the main thread for window requests, which nobody serves any more: the
  // requests must fail rather than hold the job, or stopping would wait for ever.
  auto job = core->runtime->spawn_blocking([&] {
    int requests = 0;
    started = true;
    // Each set_size needs the main thread; the test only ends if these fail while nobody serves
    // it.
    while (!told) {
      (void)handle->set_size({800, 600});
      ++requests;
    }
    return requests;
  });
  while (!started) std::this_thread::yield();
  // Runs the exit hook on this thread and waits for the job, with no pump running.
  core->stop();
  EXPECT_EQ(hook_runs, 1);
  EXPECT_TRUE(told);
  // At least one request proves the job had started and was told to end, not cut short.
  EXPECT_GE(std::move(job).wait().value_or(0), 1);
  // A second stop must not run the exit hook again.
  core->stop();
  EXPECT_EQ(hook_runs, 1);
}

}  // namespace
}  // namespace veltrane::shell::detail
