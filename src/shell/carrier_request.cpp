/*
 * Turns one carrier request from a web process into its header and owned copies of its byte
 * buffers. read_carrier_request first checks that the parameters are `(su)` and that the message
 * brings as many files as the count says. It then checks that each file is sealed and within the
 * bound, that their total is too, and that read_bridge_header accepts the header with those sizes.
 * Only after all of that does read_buffer copy each file. Any failure returns a message naming the
 * buffer by its index, never a partial request.
 */
#include "shell/carrier_request.h"

#include <gio/gunixfdlist.h>

#include <new>

#include "shell_core/bridge_protocol.h"

namespace vantrel {
namespace {

// Without these seals the sender could still change the file's length or bytes while
// it is read, or claim a length it never wrote.
constexpr int required_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::string buffer_name(std::size_t index) {
  return "byte buffer " + std::to_string(index);
}

// Seals are checked first, so the size taken after them still holds when read_buffer later copies
// the file.
std::expected<std::size_t, std::string> sealed_size(int file, std::size_t index) {
  const int seals = fcntl(file, F_GET_SEALS);
  if (seals < 0 || (seals & required_seals) != required_seals) {
    return std::unexpected(buffer_name(index) + " is not a sealed memory file");
  }
  const auto size = carrier_wire::memory_file_size(file);
  if (!size) {
    return std::unexpected(buffer_name(index) + " cannot be read");
  }
  if (*size > max_carried_bytes) {
    return std::unexpected(buffer_name(index) + " holds " + std::to_string(*size) +
                           " bytes, more than the 512 MiB a request may carry");
  }
  return *size;
}

// A size near the bound may not fit in memory; bad_alloc becomes a message instead of escaping the
// request.
std::expected<Bytes, std::string> read_buffer(int file, std::size_t size, std::size_t index) {
  Bytes bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return std::unexpected("not enough memory for " + buffer_name(index) + " of " +
                           std::to_string(size) + " bytes");
  }
  if (!carrier_wire::read_memory_file(file, bytes.data(), bytes.size())) {
    return std::unexpected(buffer_name(index) + " cannot be read");
  }
  return bytes;
}

}  // namespace

std::expected<CarrierRequest, std::string> read_carrier_request(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)"))) {
    return std::unexpected("not a header with byte buffers");
  }
  const gchar* header = nullptr;
  guint32 count = 0;
  g_variant_get(parameters, "(&su)", &header, &count);
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  const gint sent = files ? g_unix_fd_list_get_length(files) : 0;
  // A count of 2 with 3 files, or a count above zero with no file list at all, is refused before
  // any file is looked at.
  if (sent < 0 || static_cast<guint32>(sent) != count) {
    return std::unexpected("the request lists " + std::to_string(count) +
                           " byte buffers and brings " + std::to_string(sent));
  }
  const gint* file = count > 0 ? g_unix_fd_list_peek_fds(files, nullptr) : nullptr;
  std::vector<std::size_t> sizes;
  std::size_t total = 0;  // each within the bound, so no sum of them overflows
  for (guint32 i = 0; i < count; ++i) {
    auto size = sealed_size(file[i], i);
    if (!size) {
      return std::unexpected(std::move(size.error()));
    }
    sizes.push_back(*size);
    total += *size;
  }
  // Three buffers of 200 MiB each pass sealed_size one by one, but 600 MiB in all is refused here.
  if (total > max_carried_bytes) {
    return std::unexpected("the byte buffers hold " + std::to_string(total) +
                           " bytes in all, more than the 512 MiB a request may carry");
  }
  if (auto listed = read_bridge_header(header, sizes); !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  CarrierRequest request{header, {}};
  request.buffers.reserve(count);
  for (guint32 i = 0; i < count; ++i) {
    auto bytes = read_buffer(file[i], sizes[i], i);
    if (!bytes) {
      return std::unexpected(std::move(bytes.error()));
    }
    request.buffers.push_back(std::move(*bytes));
  }
  return request;
}

}  // namespace vantrel
