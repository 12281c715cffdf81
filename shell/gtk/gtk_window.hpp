// Window "main" and its web view on GTK 3 + WebKitGTK 4.1.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/detail/app_core.hpp"

namespace veltrane::shell::gtk {

// GTK backend for one labelled window. It owns its toplevel widget, web view and user content
// manager until the window is destroyed.
class GtkWindowBackend : public detail::WindowBackend {
 public:
  using detail::WindowBackend::WindowBackend;

  // Creates the window with its web view and starts loading its page; shown when configured so.
  static std::shared_ptr<GtkWindowBackend> create(const std::shared_ptr<detail::AppCore>& core,
                                                  const WindowConfig& config,
                                                  WebKitWebContext* web_context,
                                                  bool controlled_by_automation);
  ~GtkWindowBackend() override;

  // Null once the window has been destroyed.
  WebKitWebView* web_view() const { return view_; }
  // Destroys the window through GTK so cleanup runs in `on_destroy`; does nothing if the window is
  // already gone.
  void destroy();

  tl::expected<void, std::string> set_size(LogicalSize size) override;
  tl::expected<void, std::string> maximize() override;
  tl::expected<void, std::string> set_always_on_top(bool on_top) override;
  tl::expected<std::optional<Monitor>, std::string> current_monitor() override;
  tl::expected<double, std::string> scale_factor() override;
  tl::expected<bool, std::string> is_maximized() override;
  tl::expected<void, std::string> minimize() override;
  tl::expected<void, std::string> toggle_maximize() override;
  tl::expected<void, std::string> start_dragging() override;
  tl::expected<void, std::string> close() override;
  tl::expected<std::optional<std::string>, std::string> pick_folder(
      const std::optional<std::string>& initial_dir) override;

 protected:
  // Runs the script in the page and calls `done` exactly once, whether evaluation succeeds, fails
  // or no view exists.
  void evaluate_script(std::string script, std::function<void()> done) override;

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self);

  // True only while a view exists and its current URI lies under the embedded origin.
  bool our_page_is_shown() const;

  // Set in `create` and cleared in `on_destroy`; null means the window is closed.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Owned reference, released in `on_destroy` or the destructor, whichever comes first.
  WebKitUserContentManager* content_manager_ = nullptr;
  // Last device-pixel size reported to the page; it starts at 0 so the first configure event
  // always reports.
  int last_width_ = 0;
  int last_height_ = 0;
};

}  // namespace veltrane::shell::gtk
