// The floor of this player's design: a window with a web view whose page holds an audio element
// that plays the stream, with autoplay allowed, and nothing else. With no options the engine keeps
// its default settings (the reference); the options set one engine setting each, so that each
// candidate setting can be measured on its own beside the defaults.
//
// Usage: bare_page [OPTION]... [STREAM_URL]
//   --hw-never               hardware-acceleration policy "never"
//   --cache=document-viewer  the web context's cache model (or web-browser, document-browser)
//   --memory-limit=MB        memory-pressure settings of the web process: its memory limit
//   --off=SETTING            a boolean WebKitSettings property set to false (enable-webgl, ...)
//   --reload-every=SECONDS   the audio element loads its source afresh that often (a new media
//                            pipeline in the same web process)
//   --restart-every=SECONDS  the web process is ended that often and the page loaded into a new one
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string url = "http://localhost:8000/192kbps/;?type=http&nocache=7";
  bool hw_never = false;
  std::string cache;
  unsigned memory_limit = 0;
  std::vector<std::string> off;
  unsigned reload_every = 0;
  unsigned restart_every = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hw-never") {
      hw_never = true;
    } else if (arg.rfind("--cache=", 0) == 0) {
      cache = arg.substr(8);
    } else if (arg.rfind("--memory-limit=", 0) == 0) {
      memory_limit = static_cast<unsigned>(std::atoi(arg.c_str() + 15));
    } else if (arg.rfind("--reload-every=", 0) == 0) {
      reload_every = static_cast<unsigned>(std::atoi(arg.c_str() + 15));
    } else if (arg.rfind("--restart-every=", 0) == 0) {
      restart_every = static_cast<unsigned>(std::atoi(arg.c_str() + 16));
    } else if (arg.rfind("--off=", 0) == 0) {
      off.push_back(arg.substr(6));
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "bare_page: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      url = arg;
    }
  }
  g_set_prgname("bare-page");  // window class Bare-page
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 558, 40);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitWebContext* context = nullptr;
  if (memory_limit > 0) {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, memory_limit);
    context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
  } else {
    context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  }
  if (cache == "document-viewer")
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  else if (cache == "document-browser")
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  else if (cache == "web-browser")
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  if (hw_never)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  for (const std::string& name : off) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(settings), name.c_str())) {
      std::fprintf(stderr, "bare_page: no setting %s\n", name.c_str());
      return 2;
    }
    g_object_set(settings, name.c_str(), FALSE, nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  static std::string page;
  page = "<audio autoplay controls src='" + url + "'></audio>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  if (reload_every > 0)
    g_timeout_add_seconds(
        reload_every,
        +[](gpointer data) -> gboolean {
          webkit_web_view_evaluate_javascript(
              WEBKIT_WEB_VIEW(data), "var a = document.querySelector('audio'); a.load(); a.play();",
              -1, nullptr, nullptr, nullptr, nullptr, nullptr);
          return G_SOURCE_CONTINUE;
        },
        view);
  if (restart_every > 0) {
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* web, WebKitWebProcessTerminationReason) {
                       webkit_web_view_load_html(web, page.c_str(), "about:blank");
                     }),
                     nullptr);
    g_timeout_add_seconds(
        restart_every,
        +[](gpointer data) -> gboolean {
          webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(data));
          return G_SOURCE_CONTINUE;
        },
        view);
  }
  gtk_main();
  return 0;
}
