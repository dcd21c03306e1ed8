/*
 * Shows the pet's page in a transparent, undecorated GTK window and connects the page to the app.
 * Run builds the window and web view, then stays in the GTK loop until Quit or the window's
 * destruction ends it. Page files are answered through the "velmar" URI scheme, while script calls
 * go through a message handler to worker threads and their answers come back to the GTK thread.
 * The window methods take the opposite way, from other threads through onMain. A mutex and a
 * condition variable tie the two sides together, so that no caller is left waiting once the loop
 * has ended.
 */
#include "cmd/velmar-pet/gtk_pet_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "cmd/velmar-pet/pet_methods.h"
#include "cmd/velmar-pet/x_pointer.h"
#include "internal/base/json.h"
#include "internal/base/wait_group.h"

namespace velmar::pet {

namespace {

// The script below spells this name out in messageHandlers.velmarPet, so the two must change
// together.
constexpr char kBridgeName[] = "velmarPet";
// The scheme is the one newWebContext registers and the host the one answerPage accepts. The
// microphone check compares against this text as well.
constexpr char kPageOrigin[] = "velmar://localhost";

// Gives the page its calls into the service; a method's {"error": text} becomes a rejection marked
// answeredByMethod, so the page can tell a method that ran and failed from a call that found none.
constexpr char kBridgeScript[] = R"JS((() => {
  const post = (message) => window.webkit.messageHandlers.velmarPet.postMessage(message).then((answer) => {
    if (answer && typeof answer.error === "string") {
      const failure = new Error(answer.error);
      failure.answeredByMethod = true;
      throw failure;
    }
    return answer ? answer.result : null;
  });
  Object.defineProperty(window, "velmarPet", {
    value: Object.freeze({
      callByID: (id, args) => post({ id: id, args: Array.from(args || []) }),
      callByName: (name, args) => post({ name: String(name), args: Array.from(args || []) }),
    }),
  });
})();)JS";

}  // namespace

// State shared by the shell's methods and the GTK callbacks. The callbacks hold it as a raw
// pointer, so it must outlive the window and the web view.
struct GtkPetShell::Impl {
  std::mutex mu;  // guards loop_running and loop_ended; cv waits on it
  std::condition_variable cv;
  bool loop_running = false;
  bool loop_ended = false;
  // Read and written under mu as well. It is never cleared, so a Quit that comes before Run makes
  // Run return at once.
  bool quit_requested = false;

  XPointer pointer;

  // The GTK thread only, while Run runs.
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  // Borrowed from Run's caller. Worker threads use it too, which is why Run must not return while
  // calls are under way.
  PetApp* app = nullptr;
  PetAssetHandler pages;

  base::WaitGroup calls;  // the page's calls under way; Run waits for them once the loop has ended

  // Runs f on the GTK thread and gives its result; on that thread it runs at once. Once the loop
  // has ended (or before it runs) nothing runs and fallback is the answer.
  template <class R>
  R onMain(std::function<R()> f, R fallback) {
    // A closure queued from the loop's own thread could not run while that thread waited for it,
    // so it is called directly.
    if (g_main_context_is_owner(g_main_context_default())) return f();
    struct Call {
      std::function<R()> f;
      std::optional<R> result;
      Impl* impl;
    };
    // Shared between the waiting caller and the queued closure: the caller may give up when the
    // loop ends, and the closure must still find its data.
    auto call = std::make_shared<Call>(Call{std::move(f), std::nullopt, this});
    {
      // The lock ends with this block, before the invoke. GLib may run the closure right in that
      // call, and the closure locks mu itself.
      std::lock_guard lock(mu);
      if (!loop_running || loop_ended) return fallback;
    }
    // GLib carries one plain pointer, so a copy of the shared pointer lives on the heap. The
    // destroy callback deletes it, whether the closure ran or not.
    auto* held = new std::shared_ptr<Call>(call);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& c = *static_cast<std::shared_ptr<Call>*>(data);
          // f runs without the lock, so other threads can use mu in the meantime; only storing the
          // result is guarded.
          R value = c->f();
          std::lock_guard lock(c->impl->mu);
          c->result = std::move(value);
          c->impl->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    std::unique_lock lock(mu);
    // loop_ended has to wake the caller too. A closure queued just as the loop stops may never
    // run, and without this the wait would not end.
    cv.wait(lock, [&] { return call->result.has_value() || loop_ended; });
    return call->result.value_or(fallback);
  }

  void answerPage(WebKitURISchemeRequest* request);
  void receiveCall(JSCValue* value, WebKitScriptMessageReply* reply);
  WebKitWebContext* newWebContext();
};

GtkPetShell::GtkPetShell() : impl_(std::make_unique<Impl>()) {}

GtkPetShell::~GtkPetShell() = default;

// Callable at three stages: before Run, which then returns at once; while the window is being
// made, when Run sees the flag later; and with the loop running, when an idle callback stops it on
// the GTK thread.
void GtkPetShell::Quit() {
  std::lock_guard lock(impl_->mu);
  impl_->quit_requested = true;
  if (impl_->loop_running) {
    g_idle_add(
        [](gpointer) -> gboolean {
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
}

// Gives (0, 0) both when the loop is not running and when the window is gone, so a caller cannot
// tell these from a window in the corner.
WindowState GtkPetShell::Position() {
  return impl_->onMain<WindowState>(
      [this] {
        int x = 0, y = 0;
        if (impl_->window != nullptr) gtk_window_get_position(GTK_WINDOW(impl_->window), &x, &y);
        return WindowState{x, y};
      },
      WindowState{});
}

void GtkPetShell::SetPosition(int x, int y) {
  // The bool carries no meaning; onMain just needs a result type to know that the closure has run.
  impl_->onMain<bool>(
      [this, x, y] {
        if (impl_->window != nullptr) gtk_window_move(GTK_WINDOW(impl_->window), x, y);
        return true;
      },
      false);
}

void GtkPetShell::SetIgnoreMouseEvents(bool ignore) {
  impl_->onMain<bool>(
      [this, ignore] {
        if (impl_->window == nullptr) return false;
        GdkWindow* gdk_window = gtk_widget_get_window(impl_->window);
        if (gdk_window == nullptr) return false;
        if (ignore) {
          // An empty input region lets clicks fall through to whatever lies beneath, while the
          // window stays visible. The null region in the other branch removes the shape, so the
          // whole window takes input again.
          cairo_region_t* nothing = cairo_region_create();
          gdk_window_input_shape_combine_region(gdk_window, nothing, 0, 0);
          cairo_region_destroy(nothing);
        } else {
          gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
        }
        return true;
      },
      false);
}

std::vector<ScreenBounds> GtkPetShell::ScreenWorkAreas() {
  return impl_->onMain<std::vector<ScreenBounds>>(
      [] {
        std::vector<ScreenBounds> out;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return out;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
          GdkMonitor* monitor = gdk_display_get_monitor(display, i);
          if (monitor == nullptr) continue;
          GdkRectangle area{};
          gdk_monitor_get_workarea(monitor, &area);
          if (area.width > 0 && area.height > 0) out.push_back({area.x, area.y, area.width, area.height});
        }
        return out;
      },
      {});
}

std::optional<ScreenPoint> GtkPetShell::MousePosition() {
  int x = 0, y = 0;
  bool down = false;
  // Asks the pointer object directly instead of going through onMain, so the answer does not
  // depend on the loop running.
  if (!impl_->pointer.Query(x, y, down)) return std::nullopt;
  return ScreenPoint{x, y};
}

bool GtkPetShell::LeftMouseDown() {
  int x = 0, y = 0;
  bool down = false;
  return impl_->pointer.Query(x, y, down) && down;
}

namespace {
// The primary screen's work area, or 1440 × 900 at (0, 0) without one.
ScreenBounds primaryWorkArea(bool* found) {
  *found = false;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);  // X servers without a primary output name none
  }
  if (monitor == nullptr) return {0, 0, 1440, 900};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  *found = true;
  return {area.x, area.y, area.width, area.height};
}
}  // namespace

// The caller owns the returned context. The scheme handler keeps this Impl as its data, with
// nothing to release.
WebKitWebContext* GtkPetShell::Impl::newWebContext() {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, "velmar",
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->answerPage(request); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "velmar");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmar");
  return context;
}

void GtkPetShell::Impl::answerPage(WebKitURISchemeRequest* request) {
  PetAsset asset{404, "text/plain; charset=utf-8", "404 page not found"};
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
    const char* host = g_uri_get_host(uri);
    if (host != nullptr && std::string_view(host) == "localhost") asset = pages(g_uri_get_path(uri));
    g_uri_unref(uri);
  }
  const gsize size = asset.body.size();
  // The body is copied because asset dies with this function, while WebKit may read the stream
  // later. g_free releases the copy with the stream.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(asset.body.data(), size), size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  if (!asset.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Runs the call on a thread of its own (a method may wait for this thread or the network) and
// answers on the GTK thread.
void GtkPetShell::Impl::receiveCall(JSCValue* value, WebKitScriptMessageReply* reply) {
  gchar* json = jsc_value_to_json(value, 0);
  // A value without a JSON form, such as undefined, gives a null pointer and is passed on as
  // "null".
  std::string text = json != nullptr ? json : "null";
  g_free(json);
  // Reply and context are only lent for the signal, so each gets a reference here, which the idle
  // callback drops after answering.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  calls.Go([this, text = std::move(text), reply, context] {
    std::string answer;
    std::string failure;
    // A result here means the message was answered, even if it holds a method's "error". Otherwise
    // the failure text rejects the page's promise directly, without the answeredByMethod mark.
    if (auto result = CallPetMessage(*app, text)) {
      answer = base::EncodeJson(*result);
    } else {
      failure = result.error().Text();
    }
    struct Answer {
      WebKitScriptMessageReply* reply;
      JSCContext* context;
      std::string answer, failure;
    };
    // The script value and the reply are handled on the GTK thread only. The callback takes
    // ownership of the Answer and frees it on return.
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<Answer> a(static_cast<Answer*>(data));
          if (a->failure.empty()) {
            JSCValue* result = jsc_value_new_from_json(a->context, a->answer.c_str());
            webkit_script_message_reply_return_value(a->reply, result);
            g_object_unref(result);
          } else {
            webkit_script_message_reply_return_error_message(a->reply, a->failure.c_str());
          }
          webkit_script_message_reply_unref(a->reply);
          g_object_unref(a->context);
          return G_SOURCE_REMOVE;
        },
        new Answer{reply, context, std::move(answer), std::move(failure)});
  });
}

// Blocks the calling thread, which becomes the GTK thread, until the loop ends. It fails only when
// the display cannot be opened.
base::Status GtkPetShell::Run(PetApp& app, PetAssetHandler pages) {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->quit_requested) return {};
  }
  // The checking form returns false without a display, where gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return base::Fail(std::string("cannot open display \"") + (display != nullptr ? display : "") + "\"");
  }
  g_set_application_name("Velmar Desktop Pet");
  // Set before the web view exists, because its callbacks read both.
  impl_->app = &app;
  impl_->pages = std::move(pages);

  WebKitWebContext* context = impl_->newWebContext();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered with replies, so that postMessage in the bridge script returns a promise that
  // receiveCall's answer settles.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->receiveCall(value, reply);
                     return TRUE;
                   }),
                   impl_.get());
  // Injected at document start, so window.velmarPet exists before the page's own scripts run, and
  // in the top frame only, so embedded frames do not get it.
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  // Both properties can be given only at construction, so the view is made with g_object_new.
  impl_->view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(impl_->view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(impl_->view), &clear);
  g_signal_connect(impl_->view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                  -> gboolean { return TRUE; }),
                   nullptr);
  // The microphone for the page's own origin only.
  g_signal_connect(impl_->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     const char* uri = webkit_web_view_get_uri(view);
                     const std::string page = uri != nullptr ? uri : "";
                     const bool own_page = page == kPageOrigin || page.starts_with(std::string(kPageOrigin) + "/");
                     // The type test comes first because the casts after it need a user media
                     // request. A request for microphone and camera together is refused as a
                     // whole, like any other kind.
                     if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && own_page &&
                         webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                         !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
                       webkit_permission_request_allow(request);
                     } else {
                       webkit_permission_request_deny(request);
                     }
                     return TRUE;
                   }),
                   nullptr);
  // Each finished load (a reload too) puts the window back at its start position.
  g_signal_connect(impl_->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     bool found = false;
                     const ScreenBounds area = primaryWorkArea(&found);
                     if (found) static_cast<Impl*>(self)->app->placeWindowAtStartup(area);
                   }),
                   impl_.get());

  bool found = false;
  const WindowState start = DefaultWindowState(primaryWorkArea(&found), kWindowWidth, kWindowHeight);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl_->window = window;
  gtk_widget_set_name(window, "desktop-pet");
  gtk_window_set_title(GTK_WINDOW(window), "董事长助理");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  // Equal minimum and maximum pin the size. A default size alone does not hold for a non-resizable
  // GTK window, which follows its content's request.
  GdkGeometry limits{};
  limits.min_width = limits.max_width = kWindowWidth;
  limits.min_height = limits.max_height = kWindowHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  // Must come before the window is shown, as a realized window keeps its visual. Without an RGBA
  // visual the default one stays, and the clear background cannot show the desktop.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_move(GTK_WINDOW(window), start.X, start.Y);
  gtk_container_add(GTK_CONTAINER(window), impl_->view);
  // Clearing the pointer makes later window calls do nothing and keeps Run from destroying the
  // window twice. The level test matters when Run itself destroys it, after the loop has returned.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Impl*>(self)->window = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   impl_.get());
  gtk_widget_show_all(window);
  {
    // Set before BindWindow hands the shell to the app, since onMain would answer calls with their
    // fallbacks until then.
    std::lock_guard lock(impl_->mu);
    impl_->loop_running = true;
  }
  app.BindWindow(this);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(impl_->view), (std::string(kPageOrigin) + "/").c_str());
  bool quit_early = false;
  {
    std::lock_guard lock(impl_->mu);
    quit_early = impl_->quit_requested;
  }
  // The earlier Quit only set the flag, as no loop was marked running; this one queues the
  // callback that stops gtk_main. It runs outside the block because Quit locks mu itself.
  if (quit_early) Quit();  // a Quit that came while the window was being made
  gtk_main();
  {
    // Has to come before the wait below: a page call blocked in onMain returns only once it sees
    // loop_ended, and Run would otherwise wait for it forever.
    std::lock_guard lock(impl_->mu);
    impl_->loop_ended = true;
    impl_->cv.notify_all();
  }
  impl_->calls.Wait();
  // Still set when Quit ended the loop; null when the window was destroyed first.
  if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
  g_object_unref(content);
  g_object_unref(context);
  return {};
}

}  // namespace velmar::pet
