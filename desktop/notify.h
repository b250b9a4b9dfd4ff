// Desktop notifications: org.freedesktop.Notifications on the program's session bus, over GDBus.
// Each notification replaces the one sent before (the id the server returned for it) and stays
// as long as the server's default.
//
// Leaves out: actions, urgency, sounds, and closing a notification.
#pragma once

#include <cstddef>
#include <string>

// Sends them on the program's session bus connection: `app_name` names the program, `icon_name` its
// installed icon, and `picture` (encoded bytes: JPEG, PNG) is decoded once and sent with each
// notification as its image. False when there is no session bus. Further calls change nothing.
bool StartNotifications(const std::string& app_name, const std::string& icon_name,
                        const unsigned char* picture, size_t picture_size);

// Sends one notification, the summary in one line and the body as plain text (escaped for
// servers that read markup). Without a bus it goes nowhere.
void SendNotification(const std::string& summary, const std::string& body);
