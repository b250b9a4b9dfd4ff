// Desktop notifications: org.freedesktop.Notifications on the program's session bus, over GDBus.
// Each notification replaces the one sent before (the id the server returned for it) and stays
// as long as the server's default. Action buttons go along where the server offers actions (its
// capabilities, asked once before the first notification); a chosen one is handed to the handler.
//
// Leaves out: urgency, sounds, and closing a notification.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Sends them on the program's session bus connection: `app_name` names the program, `icon_name` its
// installed icon, and `picture` (encoded bytes: JPEG, PNG) is decoded once and sent with each
// notification as its image. False when there is no session bus. Further calls change nothing.
bool StartNotifications(const std::string& app_name, const std::string& icon_name,
                        const unsigned char* picture, size_t picture_size);

// A button of a notification: `key` is what the handler hears when the listener chooses it.
struct NotificationAction {
  std::string key;
  std::string label;
};

// Sends one notification, the summary in one line and the body as plain text (escaped for
// servers that read markup), with the action buttons when the server shows actions. Without a
// bus it goes nowhere.
void SendNotification(const std::string& summary, const std::string& body,
                      const std::vector<NotificationAction>& actions = {});

// handler(key): the listener chose the button `key` of a notification this program sent (the
// server's ActionInvoked), whichever notification replaced it since.
using NotificationActionHandler = void (*)(const std::string& key);
void SetNotificationActionHandler(NotificationActionHandler handler);
