// The embedded web view: WebKitGTK, locked to the document it is given.
//
// It plays media without a user gesture, never navigates away from its document or opens
// windows, keeps no website data on disk and offers no developer tools. Its content runs in the
// engine's sandbox (bubblewrap) wherever the machine allows it, and every permission a page asks
// for (notifications, location, camera, microphone, ...) is refused.
#pragma once

#include <cstdint>
#include <string>

// Creates the web view with the given start address ("" = about:blank) and returns once that
// document has loaded, dispatching waiting events meanwhile.
bool CreateWebView(int control, int64_t x, int64_t y, int64_t width, int64_t height,
                   const std::string& url);

// Makes `html` the complete content of the web view's current document (base about:blank) and
// returns once it is committed and parsed, dispatching waiting events meanwhile. False when the
// control is no web view or the load failed.
bool SetWebViewHtml(int control, const std::string& html);

// Makes `script` the one script that runs in every document the web view loads from now on, in
// place of any set before, after the document has been parsed, without becoming part of the
// document's text.
void SetWebViewUserScript(int control, const std::string& script);

// Runs a script in the page and returns its result as text (JSON for non-strings), waiting at most
// timeout_ms while dispatching events. False when it failed or timed out.
bool RunWebViewScript(int control, const std::string& script, std::string* result,
                      int timeout_ms = 5000);

// Called after the web engine's process ended unexpectedly.
void SetWebViewCrashHandler(int control, void (*handler)());

// Ends the view's web process, as a crash would: its crash handler runs, and the next load starts
// a new process (with fresh connections, the sound server's among them).
void RestartWebViewProcess(int control);

// Messages from the page: in documents loaded from now on,
// `window.webkit.messageHandlers.<name>.postMessage(text)` calls handler(text) on the GUI thread.
// Call it once per name, before the document loads.
void SetWebViewMessageHandler(int control, const std::string& name,
                              void (*handler)(const std::string& message));

// Starts a script in the page and returns at once; its result and failure are not looked at.
void PostWebViewScript(int control, const std::string& script);

// A successor of web view `control`, made ready beside it to take its place without a break: a
// second view in a web process of its own (the view's context, policies and settings, `script`
// as its one user script, the view's message handlers, whose messages are dropped until it takes
// over), muted and not shown, at the view's place. Its document loads with LoadWebViewSuccessor
// (returning at once). False when the control is no web view or has a successor already.
bool CreateWebViewSuccessor(int control, const std::string& script);
bool LoadWebViewSuccessor(int control, const std::string& html);
// Starts a script in the successor's page; answer(result as JSON, "" when it failed) runs on the
// GUI thread once it is done, unless the successor was dropped or took over meanwhile. False when
// there is no successor or its web process ended.
bool AskWebViewSuccessor(int control, const std::string& script,
                         void (*answer)(const std::string& result));
// Whether the control has a successor whose web process still runs.
bool WebViewSuccessorLives(int control);
// The successor takes the view's place: heard, shown where the view was, its messages delivered,
// the control's crash handler its own; the old view and its web process end. False (nothing
// changed) when there is no living successor.
bool PromoteWebViewSuccessor(int control);
// Ends the successor, if any.
void DropWebViewSuccessor(int control);
