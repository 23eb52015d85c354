#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantrel {

// Whether the pages may send the token to `address`, the web service's base URL:
// https to any host, plain http only to this computer (localhost, 127.0.0.0/8,
// ::1), with no user name or password and nothing else. Decided on the parsed
// address, after refusing every character a web address cannot hold, since a
// browser's URL parser drops spaces, tabs and line feeds where GUri would refuse
// them, and the two must agree. The refusal says what is wrong with the address.
std::expected<void, std::string> check_service_address(std::string_view address);

}  // namespace vantrel
