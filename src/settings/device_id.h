#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/dispatcher.h"

// The device's lasting identity: the device_id file in the data folder.
namespace vantrel {

// The text of the data folder's device_id file, made once with a new random id.
std::expected<std::string, std::string> get_device_id();

std::vector<Command> device_id_commands();

}  // namespace vantrel
