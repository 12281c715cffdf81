/*
 * Hosts one application window on GTK 3 with a WebKitGTK view that loads a page from the embedded
 * origin and talks to it through a bridge script and a script message handler. `create` builds the
 * content manager, web view and toplevel window, then connects static signal handlers that receive
 * the backend as a raw pointer. Those handlers answer page messages, keep navigation on the
 * embedded origin, report resizes and tear everything down when the window is destroyed.
 * `on_destroy` disconnects every handler and clears the widget pointers before the core drops the
 * window. After that, every public window operation returns a "closed" error.
 */
#include "shell/gtk/gtk_window.hpp"

#include <cmath>
#include <cstdio>

#include "shell/detail/bridge_script.hpp"

namespace veltrane::shell::gtk {
namespace {

GtkWindowBackend* backend(gpointer self) { return static_cast<GtkWindowBackend*>(self); }

// Joins the origin and a page path with exactly one slash between them: "index.html" and
// "/index.html" both give the origin followed by "/index.html", and an empty path gives the origin
// followed by "/".
std::string page_uri(const std::string& path) {
  std::string uri(detail::kOrigin);
  if (path.empty() || path.front() != '/') uri += '/';
  return uri + path;
}

// True only for URIs that start with the origin followed by a slash, so a URI that merely
// continues the origin's text without a slash does not count; null counts as foreign.
bool is_our_uri(const char* uri) {
  if (!uri) return false;
  std::string_view text(uri);
  std::string prefix = std::string(detail::kOrigin) + "/";
  return text.rfind(prefix, 0) == 0;
}

// A logical window dimension that GTK can take: whole pixels within what X11 allows.
int window_dimension(double logical) {
  // The NaN test must come first because every comparison with NaN is false. Example: 0.4 gives 1,
  // 800.6 gives 801 and 20000 gives 16384.
  if (std::isnan(logical) || logical < 1) return 1;
  if (logical > 16384) return 16384;
  return static_cast<int>(std::lround(logical));
}

// Skips icons whose pixel buffer does not hold exactly width × height × 4 bytes of RGBA, so the
// pixbuf never reads past the data. Example: a 16×16 icon needs 1024 bytes.
void set_icon(GtkWindow* window, const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return;
  }
  // GBytes copies the pixels; the pixbuf and the window take their own references, so both local
  // references can be dropped at the end.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

// Carries the completion callback through WebKit's async call as plain user data;
// `evaluate_script` allocates it and `on_evaluated` deletes it.
struct Evaluation {
  std::function<void()> done;
};

// Runs once per evaluation, success or failure, so `done` always fires and the caller's flush can
// move on.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* evaluation = static_cast<Evaluation*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);  // a page that is gone or not ready drops the batch
  evaluation->done();
  delete evaluation;
}

// Web links and mail addresses that the page would open in a window of its own, or in place of
// itself, go to the desktop's default handler.
void hand_to_desktop(const char* uri) {
  // Only http, https and mailto URIs leave the application; any other scheme is dropped without a
  // message.
  std::string_view text(uri);
  bool external =
      text.rfind("https:", 0) == 0 || text.rfind("http:", 0) == 0 || text.rfind("mailto:", 0) == 0;
  if (!external) return;
  if (auto opened = open_uri(uri); !opened) {
    std::fprintf(stderr, "Could not open %s: %s\n", uri, opened.error().c_str());
  }
}

}  // namespace

std::shared_ptr<GtkWindowBackend> GtkWindowBackend::create(
    const std::shared_ptr<detail::AppCore>& core, const WindowConfig& config,
    WebKitWebContext* web_context, bool controlled_by_automation) {
  // Every handler below gets `self.get()` as a raw pointer. This is only sound because
  // `on_destroy` and the destructor disconnect all handlers carrying that pointer.
  auto self = std::make_shared<GtkWindowBackend>(config.label, core);

  self->content_manager_ = webkit_user_content_manager_new();
  // The bridge script is injected only into top-level documents whose URI matches the origin with
  // any path. It runs at document start, before the page's own scripts.
  std::string allowed = std::string(detail::kOrigin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  std::string source = detail::bridge_script(core->bridge_token, config.label);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(self->content_manager_, script);
  webkit_user_script_unref(script);
  std::string handler(detail::kMessageHandler);
  webkit_user_content_manager_register_script_message_handler(self->content_manager_,
                                                              handler.c_str());
  // The handler name is used as the signal detail, so only messages posted to that one channel
  // reach `on_script_message`.
  std::string signal = "script-message-received::" + handler;
  g_signal_connect(self->content_manager_, signal.c_str(), G_CALLBACK(on_script_message),
                   self.get());

  // The context, content manager and automation flag are construction-time properties, so they are
  // passed to `g_object_new` rather than set afterwards.
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
      self->content_manager_, "is-controlled-by-automation", controlled_by_automation, nullptr));
  // The page is plain HTML and CSS, drawn well on the CPU (a few per cent of one core at rest).
  // With GL compositing on a machine whose GL is rendered in software (no GPU driver, a virtual
  // machine), its animations and the dialog's blurred backdrop kept several cores busy, and
  // frames stalled while the extraction used every core.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(self->view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(self->view_, "create", G_CALLBACK(on_create), self.get());
  g_signal_connect(self->view_, "close", G_CALLBACK(on_close), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self.get());

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  self->window_ = GTK_WIDGET(window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, window_dimension(config.size.width),
                              window_dimension(config.size.height));
  // Geometry hints are applied only when a minimum or maximum size is configured; the mask tells
  // GTK which fields of `hints` are meaningful.
  GdkGeometry hints{};
  int hint_mask = 0;
  if (config.min_size) {
    hints.min_width = window_dimension(config.min_size->width);
    hints.min_height = window_dimension(config.min_size->height);
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_size) {
    hints.max_width = window_dimension(config.max_size->width);
    hints.max_height = window_dimension(config.max_size->height);
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (hint_mask) {
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
  }
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_focus_on_map(window, config.focused);
  if (core->context.window_icon) set_icon(window, *core->context.window_icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), self.get());

  // The page starts loading before the window is shown. Maximize and fullscreen are requested
  // first so a visible window appears in its final state.
  webkit_web_view_load_uri(self->view_, page_uri(config.url).c_str());
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) gtk_widget_show_all(self->window_);
  return self;
}

// Reached while the widgets still exist only if `on_destroy` never ran. Handlers are disconnected
// first, so destroying the widget here does not call `on_destroy` on an object that is being
// destructed.
GtkWindowBackend::~GtkWindowBackend() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  // `on_destroy` clears `content_manager_`, so this reference is released exactly once on either
  // path.
  if (content_manager_) {
    g_signal_handlers_disconnect_by_data(content_manager_, this);
    g_object_unref(content_manager_);
  }
}

void GtkWindowBackend::destroy() {
  if (window_) gtk_widget_destroy(window_);  // runs on_destroy, which clears window_
}

void GtkWindowBackend::on_destroy(GtkWidget*, gpointer self) {
  GtkWindowBackend* window = backend(self);
  // Disconnecting first stops any later WebKit or GTK signal from reaching this object through the
  // raw pointer.
  g_signal_handlers_disconnect_by_data(window->window_, self);
  g_signal_handlers_disconnect_by_data(window->view_, self);
  g_signal_handlers_disconnect_by_data(window->content_manager_, self);
  // Null widget pointers are what make the public methods return their "closed" error.
  window->window_ = nullptr;
  window->view_ = nullptr;
  // GTK objects end here, on the main thread, even if a handle elsewhere outlives the window.
  g_clear_object(&window->content_manager_);
  // Keep this object alive until the handler returns; the core lets go of it.
  auto keep = window->weak_from_this().lock();
  // The core may hold the only owning pointer, so the lock above keeps this object alive through
  // `remove_window`. The main loop quits when the last window goes, but only if one is running.
  window->mark_closed();
  if (auto core = window->core()) {
    core->remove_window(window->label());
    if (core->window_count() == 0 && gtk_main_level() > 0) gtk_main_quit();
  }
}

gboolean GtkWindowBackend::on_configure(GtkWidget* widget, GdkEventConfigure* event,
                                        gpointer self) {
  GtkWindowBackend* window = backend(self);
  // Event sizes are logical; multiplying by the scale gives device pixels. Example: 800×600 at
  // scale 2 is reported as 1600×1200.
  int scale = gtk_widget_get_scale_factor(widget);
  int width = event->width * scale;
  int height = event->height * scale;
  // Moves and repeated configure events with an unchanged size send nothing.
  if (width != window->last_width_ || height != window->last_height_) {
    window->last_width_ = width;
    window->last_height_ = height;
    window->send_event(detail::kResizedEvent, detail::script_safe_json(nlohmann::json{
                                                  {"width", width}, {"height", height}}));
  }
  // FALSE lets GTK continue its own handling of the event.
  return FALSE;
}

bool GtkWindowBackend::our_page_is_shown() const {
  return view_ && is_our_uri(webkit_web_view_get_uri(view_));
}

void GtkWindowBackend::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                         gpointer self) {
  GtkWindowBackend* window = backend(self);
  // Only our own page is answered; anything else that reaches the channel is dropped.
  if (!window->our_page_is_shown()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only string messages are accepted; any other JavaScript value is ignored.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  auto core = window->core();
  if (!core) return;
  // If no owner remains, the backend is being torn down and the message is dropped.
  if (auto keep = window->weak_from_this().lock()) core->receive_message(message, keep);
}

gboolean GtkWindowBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer) {
  // Response decisions and any other kinds get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The view stays on the embedded page: a file dropped on it or a link without a target
    // must not replace the application. Blank pages are harmless.
    if (is_our_uri(uri) || std::string_view(uri).rfind("about:", 0) == 0) return FALSE;
    // Ignoring the decision and returning TRUE marks it as handled, so the view never leaves the
    // page.
    webkit_policy_decision_ignore(decision);
    hand_to_desktop(uri);
    return TRUE;
  }
  // New-window requests are always refused; foreign ones go to the desktop, while the origin's own
  // URIs are simply dropped.
  webkit_policy_decision_ignore(decision);
  if (!is_our_uri(uri)) hand_to_desktop(uri);
  return TRUE;
}

GtkWidget* GtkWindowBackend::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && !is_our_uri(uri)) hand_to_desktop(uri);
  // Returning null tells WebKit no view was created for the request.
  return nullptr;  // never a second view
}

// A page calling window.close() tears the window down through the same path as the user closing
// it.
void GtkWindowBackend::on_close(WebKitWebView*, gpointer self) { backend(self)->destroy(); }

void GtkWindowBackend::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document: replies and events queued for the one before it have no reader.
  if (event == WEBKIT_LOAD_COMMITTED) backend(self)->discard_pending();
}

gboolean GtkWindowBackend::on_web_process_terminated(WebKitWebView* view,
                                                     WebKitWebProcessTerminationReason reason,
                                                     gpointer) {
  std::fprintf(stderr, "The web process ended unexpectedly (reason %d); reloading the page\n",
               static_cast<int>(reason));
  // Returning FALSE lets any other handlers of the signal run as well.
  webkit_web_view_reload(view);
  return FALSE;
}

void GtkWindowBackend::evaluate_script(std::string script, std::function<void()> done) {
  // With no view there is nothing to evaluate, so `done` runs at once and the caller does not wait
  // for a callback that would never come.
  if (!view_) {
    done();
    return;
  }
  // The script's source URI sits under the origin; the static string is built once on first use.
  static const std::string kSource = std::string(detail::kOrigin) + "/__bridge__";
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, kSource.c_str(), nullptr, on_evaluated,
                                      new Evaluation{std::move(done)});
}

tl::expected<void, std::string> GtkWindowBackend::set_size(LogicalSize size) {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  // Sizes pass through the same clamping as at creation, so NaN or tiny values become 1 pixel.
  gtk_window_resize(GTK_WINDOW(window_), window_dimension(size.width),
                    window_dimension(size.height));
  return {};
}

tl::expected<void, std::string> GtkWindowBackend::maximize() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

tl::expected<void, std::string> GtkWindowBackend::set_always_on_top(bool on_top) {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
  return {};
}

tl::expected<std::optional<Monitor>, std::string> GtkWindowBackend::current_monitor() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* surface = gtk_widget_get_window(window_);
  // A window that is not yet realized has no surface, so the primary monitor is used. If there is
  // none either, the result is an empty optional rather than an error.
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface)
                                : gdk_display_get_primary_monitor(display);
  if (!monitor) return std::optional<Monitor>();
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor result;
  const char* model = gdk_monitor_get_model(monitor);
  result.name = model ? model : "";
  // Monitor geometry is logical, so it is scaled to device pixels: 1920×1080 at scale 2 becomes
  // 3840×2160.
  result.position = {geometry.x * scale, geometry.y * scale};
  result.size = {static_cast<std::uint32_t>(geometry.width * scale),
                 static_cast<std::uint32_t>(geometry.height * scale)};
  result.scale_factor = scale;
  return std::optional<Monitor>(result);
}

tl::expected<double, std::string> GtkWindowBackend::scale_factor() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

tl::expected<bool, std::string> GtkWindowBackend::is_maximized() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_)));
}

tl::expected<void, std::string> GtkWindowBackend::minimize() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  gtk_window_iconify(GTK_WINDOW(window_));
  return {};
}

tl::expected<void, std::string> GtkWindowBackend::toggle_maximize() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  return {};
}

tl::expected<void, std::string> GtkWindowBackend::start_dragging() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return tl::unexpected(std::string("There is no pointer to drag the window with"));
  int x = 0;
  int y = 0;
  // Passing a null screen gives the pointer's position in root coordinates, which
  // `begin_move_drag` expects along with button 1.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
  return {};
}

tl::expected<void, std::string> GtkWindowBackend::close() {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  // This asks GTK to close the window as the title-bar button would, rather than destroying it
  // outright.
  gtk_window_close(GTK_WINDOW(window_));
  return {};
}

tl::expected<std::optional<std::string>, std::string> GtkWindowBackend::pick_folder(
    const std::optional<std::string>& initial_dir) {
  if (!window_) return tl::unexpected("Window \"" + label() + "\" is closed");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  if (initial_dir)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), initial_dir->c_str());
  // Blocks in a nested main loop until the user answers, so callbacks may run before this returns.
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) {
      // The file name is forced into valid UTF-8 before it reaches JSON. A cancel, or an accept
      // without a name, gives an empty optional.
      char* text = g_utf8_make_valid(name, -1);
      chosen = std::string(text);
      g_free(text);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return chosen;
}

}  // namespace veltrane::shell::gtk
