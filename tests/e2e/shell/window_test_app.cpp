// The program the window tests drive: the real shell with a small command handler and the test
// page. Commands:
//   echo            replies with its arguments
//   emit_progress   {count}: a blocking job emits `count` "test://progress" events {index} and the
//                   reply {emitted} follows them
//   ping            replies null at once (main-loop responsiveness)
//   count           increments a managed counter and replies its value
//   no_reply        handled but never answered
//   fail            rejects with "boom"
//   probe_main_loop {durationMs}: for that long, a worker queues a task on the main thread every
//                   5 ms; replies how late the tasks ran {count, medianMs, maxMs} (benchmark)
//   setup_report    what the setup hook saw
//   first_render    {pageMs}: sent by the page after its first frame; printed to standard output
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/embedded_front_end.hpp"
#include "shell/shell.hpp"

namespace {

using nlohmann::json;
using veltrane::shell::AppHandle;
using veltrane::shell::CommandCall;

struct Counter {
  std::atomic<int> value{0};
  Counter() = default;
  Counter(Counter&&) noexcept {}
};

struct SetupReport {
  bool ran = false;
  bool found_main = false;
  bool monitor_known = false;
  double scale = 0;
};

std::chrono::steady_clock::time_point g_started = std::chrono::steady_clock::now();

void emit_progress(CommandCall call) {
  auto count = call.arg<int>("count");
  if (!count) {
    call.reply.reject(count.error());
    return;
  }
  AppHandle app = call.app;
  app.runtime().spawn([app, reply = call.reply, total = *count] {
    auto job = app.runtime().spawn_blocking([app, total] {
      for (int i = 0; i < total; ++i) (void)app.emit("test://progress", json{{"index", i}});
      return total;
    });
    std::move(job).then([reply](veltrane::shell::JobResult<int> result) {
      if (result) {
        reply.resolve(json{{"emitted", *result}});
      } else {
        reply.reject(result.error().description);
      }
    });
  });
}

// How long tasks queued for the main thread wait before they run.
void probe_main_loop(CommandCall call) {
  double duration_ms = call.args.value("durationMs", 1000.0);
  AppHandle app = call.app;
  auto job = app.runtime().spawn_blocking([app, duration_ms] {
    using Clock = std::chrono::steady_clock;
    auto delays = std::make_shared<std::vector<double>>();
    auto mutex = std::make_shared<std::mutex>();
    auto outstanding = std::make_shared<std::atomic<int>>(0);
    auto end = Clock::now() + std::chrono::duration<double, std::milli>(duration_ms);
    while (Clock::now() < end) {
      auto posted = Clock::now();
      ++*outstanding;
      app.run_on_main_thread([posted, delays, mutex, outstanding] {
        std::lock_guard lock(*mutex);
        delays->push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        --*outstanding;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 400 && *outstanding > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(*mutex);
    std::sort(delays->begin(), delays->end());
    json report{{"count", delays->size()}};
    report["medianMs"] = delays->empty() ? 0.0 : (*delays)[delays->size() / 2];
    report["maxMs"] = delays->empty() ? 0.0 : delays->back();
    return report;
  });
  std::move(job).then([reply = call.reply](veltrane::shell::JobResult<json> result) {
    if (result) {
      reply.resolve(*result);
    } else {
      reply.reject(result.error().description);
    }
  });
}

bool handle(CommandCall& call) {
  const std::string& name = call.command;
  if (name == "echo") {
    call.reply.resolve(call.args);
  } else if (name == "emit_progress") {
    emit_progress(std::move(call));
  } else if (name == "probe_main_loop") {
    probe_main_loop(std::move(call));
  } else if (name == "ping") {
    call.reply.resolve(nullptr);
  } else if (name == "count") {
    call.reply.resolve(++call.app.state<Counter>().value);
  } else if (name == "no_reply") {
    // handled, never answered
  } else if (name == "fail") {
    call.reply.reject("boom");
  } else if (name == "setup_report") {
    const auto& report = call.app.state<SetupReport>();
    call.reply.resolve(json{{"ran", report.ran},
                            {"foundMain", report.found_main},
                            {"monitorKnown", report.monitor_known},
                            {"scale", report.scale}});
  } else if (name == "first_render") {
    auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_started);
    // The page's own clock starts when its navigation starts.
    double page_ms = call.args.value("pageMs", 0.0);
    std::printf("first-render %.1f ms after start, %.1f ms of it in the page\n", elapsed.count(),
                page_ms);
    std::fflush(stdout);
    call.reply.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

veltrane::shell::AppContext test_context() {
  veltrane::shell::AppContext context;
  context.identity = {"Veltrane Shell Test", "1.0.0", "com.veltrane.shelltest"};
  veltrane::shell::WindowConfig window;
  window.label = "main";
  window.title = "Shell test";
  window.size = {1000, 700};
  window.min_size = veltrane::shell::LogicalSize{640, 480};
  window.decorations = false;
  context.windows.push_back(window);
  context.assets = veltrane::embedded_front_end();
  context.permissions = veltrane::shell::PermissionTable::from_default_sets(
      {"main"}, {"shell:window|close", "shell:window|minimize", "shell:window|toggle_maximize",
                 "shell:window|start_dragging"});
  return context;
}

}  // namespace

int main() {
  if (const char* pid_file = std::getenv("VELTRANE_SHELL_TEST_PID_FILE")) {
    std::ofstream(pid_file) << getpid() << "\n";
  }
  veltrane::shell::Builder builder;
  builder.manage(Counter{});
  builder.manage(SetupReport{});
  builder.setup([](AppHandle& app) -> tl::expected<void, std::string> {
    auto& report = app.state<SetupReport>();
    report.ran = true;
    if (auto window = app.get_window("main")) {
      report.found_main = true;
      if (auto monitor = window->current_monitor(); monitor && *monitor) {
        report.monitor_known = true;
        report.scale = (*monitor)->scale_factor;
      }
      (void)window->set_size({1100, 760});
    }
    return {};
  });
  builder.invoke_handler(handle);
  auto result = builder.run(test_context());
  if (!result) {
    std::fprintf(stderr, "the test program could not run: %s\n", result.error().c_str());
    return 101;
  }
  return *result;
}
