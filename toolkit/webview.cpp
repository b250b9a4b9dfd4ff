#include "toolkit/webview.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "base/i18n.h"
#include "base/units.h"
#include "toolkit/controls.h"
#include "toolkit/events.h"
#include "toolkit/internal.h"

std::map<int, GtkWidget*> WebViews;

namespace {

std::map<int, void (*)()> CrashHandlers;

// A view made ready beside a control's view, to take its place (CreateWebViewSuccessor).
struct Successor {
  GtkWidget* widget = nullptr;
  unsigned serial = 0;  // which of the control's successors it is
  std::shared_ptr<bool> held = std::make_shared<bool>(true);  // its messages dropped until then
  bool ended = false;                                         // its web process ended
};
std::map<int, Successor> Successors;

// Views that a successor replaced, heard a moment longer (OverlapMs), while the successor's sound
// reaches the sound server: its muting is undone in its own process, as soon as that process
// gets to it, and a moment of both is never heard as a gap. Each with the timer that ends it.
constexpr guint OverlapMs = 250;
std::map<GtkWidget*, guint> Leaving;

constexpr int LoadTimeoutMs = 10000;

// The engine starts its content process through bubblewrap, and gives it the session bus through
// xdg-dbus-proxy, by the paths it was built with (Debian's).
constexpr const char* SandboxLauncher = "/usr/bin/bwrap";
constexpr const char* SandboxBusProxy = "/usr/bin/xdg-dbus-proxy";

// Whether the engine's sandbox can start on this machine. When it cannot (bubblewrap missing, the
// kernel refusing it new namespaces, or a folder it mounts into every sandbox missing, as /sys is
// in a chroot), the engine does not fall back: it aborts the whole program when its bus proxy
// does not start, or its content process dies at once and nothing plays. So bubblewrap is tried
// first, once, with the namespaces and the system folders the engine gives each of its
// sandboxes, running the bus proxy inside; if that fails the player says so once and runs its
// engine unsandboxed.
bool SandboxUsable() {
  static int usable = -1;
  if (usable >= 0) return usable == 1;
  const char* argv[] = {SandboxLauncher,
                        "--unshare-pid",
                        "--unshare-uts",
                        "--unshare-ipc",
                        "--unshare-net",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "--proc",
                        "/proc",
                        "--dev",
                        "/dev",
                        "--tmpfs",
                        "/tmp",
                        "--ro-bind",
                        "/sys/block",
                        "/sys/block",
                        "--ro-bind",
                        "/sys/bus",
                        "/sys/bus",
                        "--ro-bind",
                        "/sys/class",
                        "/sys/class",
                        "--ro-bind",
                        "/sys/dev",
                        "/sys/dev",
                        "--ro-bind",
                        "/sys/devices",
                        "/sys/devices",
                        "--",
                        SandboxBusProxy,
                        "--version",
                        nullptr};
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                   nullptr, nullptr, &errors, &status, &error);
  usable = ran && g_spawn_check_wait_status(status, nullptr) ? 1 : 0;
  if (!usable) {
    std::string why = error ? error->message : errors ? errors : "";
    why = why.substr(0, why.find('\n'));
    std::fprintf(stderr,
                 _("%s: the web engine's sandbox cannot start on this machine%s%s%s; "
                   "playing without it\n"),
                 g_get_application_name(), why.empty() ? "" : " (", why.c_str(),
                 why.empty() ? "" : ")");
  }
  g_free(errors);
  if (error) g_error_free(error);
  return usable == 1;
}

// A new load cancels one still running (a page with an endless stream never finishes): that one
// reports its failure and end after the new load was asked for, so only reports after the new
// load's start count.
struct LoadWait {
  bool started = false;
  bool committed = false;
  bool finished = false;
  bool failed = false;
};

struct ScriptWait {
  bool done = false;
  bool ok = false;
  bool abandoned = false;  // the caller stopped waiting: the answer frees the record
  std::string result;
};

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer wait_pointer) {
  auto* wait = static_cast<LoadWait*>(wait_pointer);
  if (event == WEBKIT_LOAD_STARTED) wait->started = true;
  if (event == WEBKIT_LOAD_COMMITTED && wait->started) wait->committed = true;
  if (event == WEBKIT_LOAD_FINISHED && wait->started) wait->finished = true;
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer wait_pointer) {
  auto* wait = static_cast<LoadWait*>(wait_pointer);
  if (wait->started) wait->failed = true;
  return FALSE;
}

gboolean OnDeadline(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Runs the main loop until done() holds or the deadline passes.
template <typename Done>
bool DispatchUntil(Done done, int timeout_ms) {
  bool expired = false;
  guint deadline = g_timeout_add(timeout_ms, OnDeadline, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(deadline);
  return done();
}

void OnScriptFinished(GObject* view, GAsyncResult* result, gpointer wait_pointer) {
  auto* wait = static_cast<ScriptWait*>(wait_pointer);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (wait->abandoned) {
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    delete wait;
    return;
  }
  if (value) {
    gchar* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    wait->result = text ? text : "";
    g_free(text);
    wait->ok = true;
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  wait->done = true;
}

// The view shows the one document the program gives it: every other navigation and every new
// window is refused.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (g_strcmp0(uri, "about:blank") == 0) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Notifications, location, camera, microphone and the like: the player needs none of them.
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  return FALSE;  // the page decides (its player area refuses the menu)
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  for (auto& [control, successor] : Successors)
    if (WEBKIT_WEB_VIEW(successor.widget) == view) successor.ended = true;
  for (auto& [control, widget] : WebViews)
    if (WEBKIT_WEB_VIEW(widget) == view)
      if (auto handler = CrashHandlers.find(control); handler != CrashHandlers.end())
        handler->second();
}

// Starts a load with start() and waits until it is committed (or finished).
template <typename Start>
bool LoadAndWait(WebKitWebView* view, bool until_finished, Start start) {
  LoadWait wait;
  gulong changed = g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &wait);
  gulong failed = g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &wait);
  start();
  bool ok = DispatchUntil(
      [&] { return wait.failed || (until_finished ? wait.finished : wait.committed); },
      LoadTimeoutMs);
  g_signal_handler_disconnect(view, changed);
  g_signal_handler_disconnect(view, failed);
  return ok && !wait.failed;
}

// A view of the program's kind: its context's processes, the given policies and settings (the
// engine's defaults and the program's on top when none), a content manager of its own, and every
// navigation, window, permission and menu handled as the program wants.
GtkWidget* NewView(WebKitWebContext* context, WebKitWebsitePolicies* policies,
                   WebKitSettings* settings) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies",
                              policies, "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (settings) {
    webkit_web_view_set_settings(WEBKIT_WEB_VIEW(widget), settings);
  } else {
    settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget));
    g_object_set(settings, "enable-developer-extras", FALSE, "allow-file-access-from-file-urls",
                 FALSE, "allow-universal-access-from-file-urls", FALSE,
                 "javascript-can-open-windows-automatically", FALSE,
                 "media-playback-requires-user-gesture", FALSE, nullptr);
    // The page is one audio element and its controls, drawn the same either way: without the
    // GPU compositor its web process holds about a quarter less memory, at no cost in CPU.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(widget, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(widget, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  g_signal_connect(widget, "permission-request", G_CALLBACK(OnPermissionRequest), nullptr);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
  return widget;
}

// Makes `script` the one script of the view's documents from now on.
void SetUserScript(WebKitWebView* view, const std::string& script) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_scripts(manager);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
}

// A view ends: no more loads, its page closed, its widget (and with it its web process) gone.
void EndView(GtkWidget* widget) {
  webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(widget));
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(widget));
  gtk_widget_destroy(widget);
}

// A view that no control has any more ends with its web process at once: no crash handler runs
// for it, and the engine keeps no process of it for later.
void EndViewAndProcess(GtkWidget* widget) {
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(widget));
  EndView(widget);
}

gboolean OnOverlapOver(gpointer widget_pointer) {
  auto* widget = static_cast<GtkWidget*>(widget_pointer);
  Leaving.erase(widget);
  EndViewAndProcess(widget);
  return G_SOURCE_REMOVE;
}

// A question to a control's successor: answered only while that successor is the control's.
struct Question {
  void (*answer)(const std::string& result) = nullptr;
  int control = 0;
  unsigned serial = 0;
};
unsigned SuccessorsMade = 0;

void OnQuestionAnswered(GObject* view, GAsyncResult* result, gpointer question_pointer) {
  auto* question = static_cast<Question*>(question_pointer);
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  std::string text;
  if (value) {
    gchar* json = jsc_value_to_json(value, 0);
    text = json ? json : "";
    g_free(json);
    g_object_unref(value);
  }
  auto asked = Successors.find(question->control);
  if (asked != Successors.end() && asked->second.serial == question->serial) question->answer(text);
  delete question;
}

}  // namespace

void SetWebEngineEnvironment() {
  // The engine's own allocator (bmalloc) keeps what the page and its media pipeline allocate in
  // reserves of its own; with Malloc set it hands every request to the C library's allocator:
  // the web process holds about 3 MiB less and the engine's processes spend less CPU while
  // playing (docs/robustness.md).
  g_setenv("Malloc", "1", FALSE);
  // The page is drawn in software in the web process (hardware acceleration "never"); the
  // DMA-BUF renderer would still set up a GL context in the program's own process (Mesa's
  // threads and their memory) to show it.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

WebKitWebView* FindView(int control) {
  auto found = WebViews.find(control);
  return found == WebViews.end() ? nullptr : WEBKIT_WEB_VIEW(found->second);
}

bool CreateWebView(int control, int64_t x, int64_t y, int64_t width, int64_t height,
                   const std::string& url) {
  WindowEntry* parent = ControlParent(ControlWindow());
  if (!parent || ControlExists(control)) return false;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, SandboxUsable());
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* widget = NewView(context, policies, nullptr);
  g_object_unref(context);
  g_object_unref(policies);
  WebViews[control] = widget;
  PlaceControl(parent, widget, ScaleBox(PlatformScale(), x, y, width, height));
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  LoadAndWait(view, true,
              [&] { webkit_web_view_load_uri(view, url.empty() ? "about:blank" : url.c_str()); });
  return true;
}

bool SetWebViewHtml(int control, const std::string& html) {
  WebKitWebView* view = FindView(control);
  if (!view) return false;
  // An endless media stream holds back the document's load event, so the document counts as
  // loaded once it is committed and parsed.
  if (!LoadAndWait(view, false,
                   [&] { webkit_web_view_load_html(view, html.c_str(), "about:blank"); }))
    return false;
  std::string state;
  for (int attempt = 0; attempt < LoadTimeoutMs / 50; ++attempt) {
    if (RunWebViewScript(control, "document.readyState", &state, 1000) && state != "loading")
      return true;
    WaitEvent(50);
  }
  return false;
}

void SetWebViewUserScript(int control, const std::string& script) {
  if (WebKitWebView* view = FindView(control)) SetUserScript(view, script);
}

bool RunWebViewScript(int control, const std::string& script, std::string* result, int timeout_ms) {
  WebKitWebView* view = FindView(control);
  if (!view) return false;
  auto* wait = new ScriptWait;
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      OnScriptFinished, wait);
  DispatchUntil([&] { return wait->done; }, timeout_ms);
  bool ok = wait->done && wait->ok;
  if (ok && result) *result = wait->result;
  // The engine answers every evaluation in the end (with an error when its page or process went),
  // so a late answer frees the record itself.
  if (wait->done)
    delete wait;
  else
    wait->abandoned = true;
  return ok;
}

void SetWebViewCrashHandler(int control, void (*handler)()) {
  CrashHandlers[control] = handler;
}

void RestartWebViewProcess(int control) {
  if (auto found = WebViews.find(control); found != WebViews.end())
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(found->second));
}

bool CreateWebViewSuccessor(int control, const std::string& script) {
  WebKitWebView* view = FindView(control);
  if (!view || Successors.count(control)) return false;
  GtkWidget* old = GTK_WIDGET(view);
  GtkWidget* fixed = gtk_widget_get_parent(old);
  if (!GTK_IS_FIXED(fixed)) return false;
  GtkWidget* widget =
      NewView(webkit_web_view_get_context(view), webkit_web_view_get_website_policies(view),
              webkit_web_view_get_settings(view));
  WebKitWebView* successor = WEBKIT_WEB_VIEW(widget);
  // Heard only once it takes over: the page's own volume and muting stay the listener's.
  webkit_web_view_set_is_muted(successor, TRUE);
  SetUserScript(successor, script);
  Successor& entry = Successors[control];
  entry.widget = widget;
  entry.serial = ++SuccessorsMade;
  CopyMessageHandlers(control, successor, entry.held);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_container_child_get(GTK_CONTAINER(fixed), old, "x", &x, "y", &y, nullptr);
  gtk_widget_get_size_request(old, &width, &height);
  gtk_widget_set_size_request(widget, width, height);
  gtk_fixed_put(GTK_FIXED(fixed), widget, x, y);  // not shown until it takes over
  return true;
}

bool LoadWebViewSuccessor(int control, const std::string& html) {
  auto found = Successors.find(control);
  if (found == Successors.end() || found->second.ended) return false;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(found->second.widget), html.c_str(), "about:blank");
  return true;
}

bool AskWebViewSuccessor(int control, const std::string& script,
                         void (*answer)(const std::string& result)) {
  auto found = Successors.find(control);
  if (found == Successors.end() || found->second.ended) return false;
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(found->second.widget), script.c_str(), -1,
                                      nullptr, nullptr, nullptr, OnQuestionAnswered,
                                      new Question{answer, control, found->second.serial});
  return true;
}

bool WebViewSuccessorLives(int control) {
  auto found = Successors.find(control);
  return found != Successors.end() && !found->second.ended;
}

bool PromoteWebViewSuccessor(int control) {
  auto found = Successors.find(control);
  auto view = WebViews.find(control);
  if (found == Successors.end() || found->second.ended || view == WebViews.end()) return false;
  GtkWidget* widget = found->second.widget;
  *found->second.held = false;
  Successors.erase(found);
  GtkWidget* old = view->second;
  view->second = widget;
  webkit_web_view_set_is_muted(WEBKIT_WEB_VIEW(widget), FALSE);
  gtk_widget_show(widget);  // over the old one: drawn after it
  Leaving[old] = g_timeout_add(OverlapMs, OnOverlapOver, old);
  return true;
}

void DropWebViewSuccessor(int control) {
  auto found = Successors.find(control);
  if (found == Successors.end()) return;
  GtkWidget* widget = found->second.widget;
  Successors.erase(found);
  EndViewAndProcess(widget);
}

void DestroyWebViews() {
  // The engine's processes end at once, before the program: a page closed in the usual way is
  // taken down by its process after the program has gone, and with it the bus proxy its process
  // talks through, and said so on the terminal. Their end is nobody's crash.
  CrashHandlers.clear();
  for (auto& [widget, timer] : Leaving) {
    g_source_remove(timer);
    EndViewAndProcess(widget);
  }
  Leaving.clear();
  for (auto& [control, successor] : Successors) EndViewAndProcess(successor.widget);
  Successors.clear();
  for (auto& [control, widget] : WebViews) EndViewAndProcess(widget);
  WebViews.clear();
  ForgetMessageHandlers();
}
