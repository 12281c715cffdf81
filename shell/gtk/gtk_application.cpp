// The GTK 3 + WebKitGTK 4.1 backend: web context, the asset scheme, the start-up windows, the
// setup hook and the event loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>

#include "shell/detail/bridge_script.hpp"
#include "shell/gtk/gtk_window.hpp"

namespace veltrane::shell::detail {
namespace {

using gtk::GtkWindowBackend;

// Runs as a one-shot main-loop source. The weak pointer lets a wake that arrives after the core is
// gone do nothing, and G_SOURCE_REMOVE means each wake runs the queue once.
gboolean run_main_tasks(gpointer data) {
  if (auto core = static_cast<std::weak_ptr<AppCore>*>(data)->lock()) core->run_main_tasks();
  return G_SOURCE_REMOVE;
}

// Destroy notify of that source, which frees the heap copy of the weak pointer made for each wake.
void delete_weak_core(gpointer data) { delete static_cast<std::weak_ptr<AppCore>*>(data); }

void delete_string(gpointer data) { delete static_cast<std::string*>(data); }

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the embedded page: the decompressed bytes of the asset the path resolves to.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  // data is the AssetTable copy registered with the scheme, which lives as long as that
  // registration.
  const AssetTable& assets = *static_cast<const AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = assets.resolve(path ? path : "/");
  if (!asset) {
    finish_with_error(request, "The page has no file at " + std::string(path ? path : "/"));
    return;
  }
  auto bytes = assets.decompress(*asset);
  if (!bytes) {
    finish_with_error(request, bytes.error());
    return;
  }
  // The decoded bytes move into a heap string owned by the GBytes, and delete_string frees it when
  // the last reference to the bytes drops. This lets the body outlive this call.
  auto* body = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(body->data(), body->size(), delete_string, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  std::string type(content_type_for(asset->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped once the request has been finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

void delete_assets(gpointer data) { delete static_cast<AssetTable*>(data); }

// The web view keeps its data (local storage above all) per user and application.
WebKitWebContext* new_web_context(const std::string& identifier) {
  // Slashes become underscores so the identifier stays one folder name, as "org/demo" becomes
  // "org_demo". Data goes under the user data dir and cache under the user cache dir, each in a
  // webview subfolder.
  std::string folder = identifier.empty() ? std::string("veltrane-shell") : identifier;
  for (char& c : folder) {
    if (c == '/' || c == '\\') c = '_';
  }
  char* data_dir = g_build_filename(g_get_user_data_dir(), folder.c_str(), "webview", nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), folder.c_str(), "webview", nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

#ifdef VELTRANE_AUTOMATION
struct AutomationTarget {
  std::vector<std::shared_ptr<GtkWindowBackend>>* windows;
  std::string name;
  SemanticVersion version;
};

// Automation drives the first open window that has a web view, and gets null when none is left.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  for (auto& window : *target->windows) {
    if (!window->closed() && window->web_view()) return window->web_view();
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->name.c_str());
  webkit_application_info_set_version(info, target->version.major, target->version.minor,
                                      target->version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The target lives on run_backend's stack, and run_backend disconnects the web-context handler
  // by that pointer before it returns.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

bool automation_requested() {
  // Automation is enabled only when one process argument is exactly --automation.
  for (const std::string& argument : process_arguments()) {
    if (argument == "--automation") return true;
  }
  return false;
}
#endif

}  // namespace

tl::expected<int, std::string> run_backend(const std::shared_ptr<AppCore>& core) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return tl::unexpected(
        std::string("Cannot open the display: no graphical session is reachable"));
  }
  // Default priority, not idle: a busy page (animations, redraws) on a loaded machine keeps the
  // main loop from ever going idle, and command replies and events would wait without end.
  core->start_main_queue([weak = std::weak_ptr<AppCore>(core)] {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_tasks, new std::weak_ptr<AppCore>(weak),
                    delete_weak_core);
  });

  WebKitWebContext* web_context = new_web_context(core->context.identity.identifier);
  std::string scheme(kScheme);
  // The scheme gets its own copy of the asset table, which delete_assets frees when the
  // registration is dropped.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_asset_request,
                                         new AssetTable(core->context.assets), delete_assets);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  std::vector<std::shared_ptr<GtkWindowBackend>> windows;
  bool automation = false;
#ifdef VELTRANE_AUTOMATION
  automation = automation_requested();
  AutomationTarget target{&windows, core->context.identity.product_name, {}};
  // A version that does not parse leaves the default-constructed version in the target.
  if (auto version = parse_semantic_version(core->context.identity.version)) {
    target.version = *version;
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &target);
  }
#endif

  for (const WindowConfig& config : core->context.windows) {
    // Windows are also kept in this local list, so after the loop they can be destroyed on this
    // thread whatever other handles exist.
    auto window = GtkWindowBackend::create(core, config, web_context, automation);
    core->add_window(window);
    windows.push_back(std::move(window));
  }

  tl::expected<int, std::string> result = 0;
  if (core->setup) {
    AppHandle app(core);
    try {
      // A setup error or a thrown exception becomes the run's error, and the event loop is then
      // skipped.
      if (auto done = core->setup(app); !done) result = tl::unexpected(done.error());
    } catch (const std::exception& e) {
      result = tl::unexpected(std::string("The setup hook failed: ") + e.what());
    }
  }
  // The loop also does not start when setup has closed every window.
  if (result && core->window_count() > 0) gtk_main();

  // What is left of the windows goes now, on this thread, whoever still holds a handle, and off
  // the screen at once: stopping may wait for a blocking job, and the main loop no longer runs.
  for (auto& window : windows) window->destroy();
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  core->stop();
  // The local references are released only after stop has returned.
  windows.clear();
#ifdef VELTRANE_AUTOMATION
  // Disconnected before target goes out of scope, so the signal cannot reach a pointer to a
  // finished stack frame.
  if (automation) g_signal_handlers_disconnect_by_data(web_context, &target);
#endif
  g_object_unref(web_context);
  return result;
}

}  // namespace veltrane::shell::detail
