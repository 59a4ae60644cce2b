#pragma once

// The opening and the requests of the phone's backup service, spoken over one connection.

#include "ios_device/message_channel.h"

#include <string>

namespace backup_protocol {

/// Version exchange, "device ready" and hello. False when the hello was not answered as a process message.
bool prepare(message_channel &channel);

/// Sends a "Backup" or "ChangePassword" request; a password that is empty is left out.
void send_request(message_channel &channel, const std::string &name, const std::string &udid,
                  const std::string &newPassword = {}, const std::string &oldPassword = {});

/// Checks the first dictionary of a reply: true for "ErrorCode" 0, false without a dictionary, otherwise
/// 0xE4000009 with the phone's description.
bool check_response(const plist::Array &message);

} // namespace backup_protocol
