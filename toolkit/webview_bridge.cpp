// Talking with the page: messages it posts and scripts started without waiting.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <utility>

#include "toolkit/internal.h"
#include "toolkit/webview.h"

namespace {

// Each signal connection owns one channel, which FreeChannel deletes when that connection goes
// away.
struct MessageChannel {
  void (*handler)(const std::string& message) = nullptr;
  std::shared_ptr<const bool> held;  // while it holds true, the page's messages are dropped
};

// The names and handlers each control's view was given, for a successor of the view.
std::map<int, std::map<std::string, void (*)(const std::string&)>> MessageHandlers;

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                     gpointer channel_pointer) {
  auto* channel = static_cast<MessageChannel*>(channel_pointer);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  // The flag is read anew for each message, so one change to the shared bool opens or closes every
  // channel holding it; a null `held` always delivers. The handler gets a temporary string, so it
  // must copy what it keeps.
  if (text && channel->handler && !(channel->held && *channel->held)) channel->handler(text);
  g_free(text);
}

void FreeChannel(gpointer channel, GClosure*) {
  delete static_cast<MessageChannel*>(channel);
}

void ConnectMessageHandler(WebKitWebView* view, const std::string& name,
                           void (*handler)(const std::string& message),
                           std::shared_ptr<const bool> held) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  auto* channel = new MessageChannel{handler, std::move(held)};
  std::string signal = "script-message-received::" + name;
  // Connected before the name is registered, so that no message can arrive without a listener.
  gulong id = g_signal_connect_data(content, signal.c_str(), G_CALLBACK(OnScriptMessage), channel,
                                    FreeChannel, GConnectFlags(0));
  // Registration fails when the name is already taken on this content manager; disconnecting then
  // also frees the new channel.
  if (!webkit_user_content_manager_register_script_message_handler(content, name.c_str()))
    g_signal_handler_disconnect(content, id);
}

}  // namespace

// All of the successor's channels share `held`, so its owner releases them together.
void CopyMessageHandlers(int control, WebKitWebView* successor, std::shared_ptr<const bool> held) {
  for (const auto& [name, handler] : MessageHandlers[control])
    ConnectMessageHandler(successor, name, handler, held);
}

// Connected channels carry their own handler pointer and keep working.
void ForgetMessageHandlers() {
  MessageHandlers.clear();
}

void SetWebViewMessageHandler(int control, const std::string& name,
                              void (*handler)(const std::string& message)) {
  WebKitWebView* view = FindView(control);
  if (!view) return;
  // Recorded so that CopyMessageHandlers can repeat the connection on a successor.
  MessageHandlers[control][name] = handler;
  ConnectMessageHandler(view, name, handler, nullptr);
}

void PostWebViewScript(int control, const std::string& script) {
  // The length -1 means the script ends at its first NUL; without a callback the result is
  // dropped.
  if (WebKitWebView* view = FindView(control))
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}
