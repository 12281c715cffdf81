// A window backend without a window: records requests and the messages the page would receive.
#pragma once

#include <thread>

#include "shell/detail/app_core.hpp"

namespace veltrane::shell::testing {

// Window operations append a text to requests and note the calling thread; queries return fixed
// answers; script delivery parses the batch back into delivered and finishes at once.
class FakeWindow : public detail::WindowBackend {
 public:
  using detail::WindowBackend::WindowBackend;

  // Public so tests read them directly after the calls they wait on.
  std::vector<nlohmann::json> delivered;  // every item of every batch, in order
  int evaluations = 0;
  std::vector<std::string> requests;
  std::thread::id request_thread;

  tl::expected<void, std::string> set_size(LogicalSize size) override {
    // Sizes are cast to int, so a width of 1200.0 is recorded as "1200".
    return record("set_size " + std::to_string(static_cast<int>(size.width)) + "x" +
                  std::to_string(static_cast<int>(size.height)));
  }
  tl::expected<void, std::string> maximize() override { return record("maximize"); }
  tl::expected<void, std::string> set_always_on_top(bool on_top) override {
    return record(on_top ? "always_on_top" : "not_on_top");
  }
  tl::expected<std::optional<Monitor>, std::string> current_monitor() override {
    // A 1920 by 1080 monitor at the origin; the window test checks its width.
    return std::optional<Monitor>(Monitor{"fake", {0, 0}, {1920, 1080}, 1.0});
  }
  tl::expected<double, std::string> scale_factor() override { return 2.0; }
  tl::expected<bool, std::string> is_maximized() override { return maximized; }
  tl::expected<void, std::string> minimize() override { return record("minimize"); }
  tl::expected<void, std::string> toggle_maximize() override {
    // Flipped here so is_maximized reflects earlier toggles.
    maximized = !maximized;
    return record("toggle_maximize");
  }
  tl::expected<void, std::string> start_dragging() override { return record("start_dragging"); }
  tl::expected<void, std::string> close() override { return record("close"); }
  tl::expected<std::optional<std::string>, std::string> pick_folder(
      const std::optional<std::string>&) override {
    // Folder picking answers with an empty optional, meaning no folder.
    return std::optional<std::string>();
  }

  bool maximized = false;

 protected:
  // Strips the fixed head and the two closing characters to get the JSON batch, then calls done
  // immediately so the sender can continue.
  void evaluate_script(std::string script, std::function<void()> done) override {
    ++evaluations;
    static constexpr std::string_view kHead = "window.__VELTRANE__&&window.__VELTRANE__.__receive(";
    auto batch =
        nlohmann::json::parse(script.substr(kHead.size(), script.size() - kHead.size() - 2));
    for (auto& item : batch) delivered.push_back(std::move(item));
    done();
  }

 private:
  // Every recorded operation succeeds.
  tl::expected<void, std::string> record(std::string request) {
    requests.push_back(std::move(request));
    request_thread = std::this_thread::get_id();
    return {};
  }
};

}  // namespace veltrane::shell::testing
