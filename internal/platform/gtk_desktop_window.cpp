/*
 * Shows a GTK window with a web view and runs the GTK loop until the window is destroyed or Quit
 * asks for the end. Run builds the web context, the view and the window in that order, then blocks
 * in gtk_main, while the static callbacks get the object back from their gpointer argument. The
 * view's callbacks log through the options of the current Run, and requests for the local scheme
 * are answered from its page function. Quit touches no GTK object: it sets a flag under the mutex
 * and queues the end of the loop for the main thread.
 */
#include "internal/platform/gtk_desktop_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <string>

#include "internal/logging/attr.h"

namespace velmar::platform {
namespace {

class GtkDesktopWindow final : public DesktopWindow {
 public:
  base::Status Run(const DesktopWindowOptions& options) override;
  void Quit() override;

 private:
  static void onDestroy(GtkWidget* widget, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                               gpointer self);
  static void onLocalPageRequest(WebKitURISchemeRequest* request, gpointer self);

  void answerLocalPage(WebKitURISchemeRequest* request) const;
  // The caller owns the returned reference; Run releases it at the end.
  WebKitWebContext* newWebContext();

  std::mutex mu_;  // guards quit_requested_ and running_, which Quit reads from any thread
  bool quit_requested_ = false;
  bool running_ = false;

  // Main thread only, while Run runs.
  GtkWidget* window_ = nullptr;
  // Borrowed from Run's caller and set before the view exists, because the callbacks read through
  // it.
  const DesktopWindowOptions* options_ = nullptr;
};

// Ends the loop from its own thread; queued by Quit from any thread.
gboolean quitLoop(gpointer) {
  // gtk_main_quit needs a running loop, so without one this does nothing. G_SOURCE_REMOVE makes it
  // run once for each time it is queued.
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

base::Status GtkDesktopWindow::Run(const DesktopWindowOptions& options) {
  {
    std::lock_guard lock(mu_);
    // A Quit that came first ends Run with success before GTK is started, so not even a display is
    // needed.
    if (quit_requested_) return {};
  }
  // Unlike gtk_init, this reports a missing display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return base::Fail(std::string("cannot open display \"") + (display != nullptr ? display : "") + "\"");
  }
  g_set_application_name(options.application_name.c_str());
  options_ = &options;

  WebKitWebContext* context = newWebContext();
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, options.name.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  // The hint flag names the minimum size alone, so the other, zeroed limits are ignored.
  GdkGeometry limits{};
  limits.min_width = options.min_width;
  limits.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  // The window takes over the view's floating reference, so destroying the window also releases
  // the view.
  gtk_container_add(GTK_CONTAINER(window_), view);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());
  gtk_widget_show_all(window_);

  {
    // Setting running_ and reading quit_requested_ under one lock leaves no gap. A Quit before
    // this point is seen here and queued; a later one finds running_ true and queues itself.
    // Either way the idle call waits until gtk_main runs it.
    std::lock_guard lock(mu_);
    running_ = true;
    // A Quit that came while the window was being made finds the loop through this.
    if (quit_requested_) g_idle_add(quitLoop, nullptr);
  }
  gtk_main();
  {
    std::lock_guard lock(mu_);
    running_ = false;
  }
  // When the user closed the window, onDestroy has already set window_ to null and it must not be
  // destroyed again.
  if (window_ != nullptr) gtk_widget_destroy(window_);  // Quit ended the loop with the window open
  g_object_unref(context);
  options_ = nullptr;
  return {};
}

void GtkDesktopWindow::Quit() {
  std::lock_guard lock(mu_);
  quit_requested_ = true;
  // g_idle_add may be called from any thread, so the loop is ended by its own thread. Before the
  // loop is ready, the flag alone is enough, since Run checks it.
  if (running_) g_idle_add(quitLoop, nullptr);
}

WebKitWebContext* GtkDesktopWindow::newWebContext() {
  WebKitWebContext* context = webkit_web_context_new();
  const std::string scheme(kShellLocalScheme);
  // Registered before the view is made, so the first URL may already be a local page. The null
  // last argument means that the context does not own this object.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), onLocalPageRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

// Also reached when Run destroys the window after Quit ended the loop: then there is no loop to end.
void GtkDesktopWindow::onDestroy(GtkWidget*, gpointer self) {
  static_cast<GtkDesktopWindow*>(self)->window_ = nullptr;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkDesktopWindow::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // The signal also fires when a load starts, is redirected or is committed; those stages are not
  // logged.
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<GtkDesktopWindow*>(self)->options_->logger.Debug("桌面窗口页面已加载",
                                                               {{"url", uri != nullptr ? uri : ""}});
}

gboolean GtkDesktopWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                        gpointer self) {
  static_cast<GtkDesktopWindow*>(self)->options_->logger.Warn(
      "桌面窗口页面加载失败", {{"url", uri != nullptr ? uri : ""}, {"error", error != nullptr ? error->message : ""}});
  return FALSE;  // the web view shows its own error page
}

void GtkDesktopWindow::onLocalPageRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkDesktopWindow*>(self)->answerLocalPage(request);
}

void GtkDesktopWindow::answerLocalPage(WebKitURISchemeRequest* request) const {
  std::optional<LocalPage> page;
  // An address that cannot be parsed gives null and leaves page empty, which is answered as 404
  // below.
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
    const char* host = g_uri_get_host(uri);
    if (host != nullptr && std::string_view(host) == kShellLocalHost && options_->local_pages) {
      page = options_->local_pages(g_uri_get_path(uri));
    }
    // Released only after the page function has returned, because the path it was given belongs to
    // uri.
    g_uri_unref(uri);
  }
  const bool found = page.has_value();
  if (!found) page = LocalPage{.content_type = "text/plain; charset=utf-8", .body = "404 page not found"};

  const gsize size = page->body.size();
  // The stream may be read after this function has returned and page is gone, so it gets its own
  // copy of the body, which g_free releases.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(page->body.data(), size), size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
  if (!found) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The finished request holds its own references, so the ones made here are dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::unique_ptr<DesktopWindow> NewGtkDesktopWindow() { return std::make_unique<GtkDesktopWindow>(); }

}  // namespace velmar::platform
