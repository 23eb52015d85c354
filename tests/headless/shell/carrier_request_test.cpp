/*
 * Checks read_carrier_request, which takes a WebKit user message holding a JSON header and a
 * buffer count, with one file descriptor per buffer, and yields the header and the buffers' bytes
 * or refuses with a message. The helpers build sealed or unsealed memory files, ordinary temporary
 * files and headers listed as the carrier lists them, then hand the descriptors to the message.
 * Each case checks either the refusal text or the header and buffers taken. It also checks that
 * the process has as many descriptors open afterward as before. The first test checks that a
 * request refused by its header raises the peak resident memory by less than 64 MiB.
 */
#include "shell/carrier_request.h"

#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "shell/carrier_wire.h"

namespace vantrel {
namespace {

constexpr int all_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// A memory file as a web process could make it: `size` long, the first bytes
// written, then the seals it chose.
int memory_file(std::uint64_t size, const std::vector<std::uint8_t>& written, int seals) {
  // Without MFD_ALLOW_SEALING a memory file starts with F_SEAL_SEAL set, and the F_ADD_SEALS below
  // would fail.
  const int file = memfd_create("hand-made", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(file, 0);
  EXPECT_EQ(ftruncate(file, static_cast<off_t>(size)), 0);
  EXPECT_EQ(pwrite(file, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
  // Seals come last, because once growing or writing is sealed the ftruncate and pwrite above
  // would fail.
  EXPECT_EQ(fcntl(file, F_ADD_SEALS, seals), 0);
  return file;
}

int sealed(const std::vector<std::uint8_t>& bytes) {
  return memory_file(bytes.size(), bytes, all_seals);
}

int ordinary_file(const std::vector<std::uint8_t>& bytes) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  // The copy keeps the unnamed temporary file open after fclose closes the stream's own
  // descriptor.
  const int copy = dup(fileno(file));
  fclose(file);
  EXPECT_EQ(pwrite(copy, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return copy;
}

std::size_t open_files() {
  // The iterator holds a descriptor of its own while it counts. It does so on every count alike,
  // so a comparison of two counts is unaffected.
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// A carrier request made by hand: its parameters, and its files (taken over).
WebKitUserMessage* request(GVariant* parameters, const std::vector<int>& files) {
  GUnixFDList* list = g_unix_fd_list_new();
  for (int file : files) {
    // GLib appends a duplicate of the descriptor, so the original is closed here and only the
    // list's copy remains.
    EXPECT_GE(g_unix_fd_list_append(list, file, nullptr), 0);
    close(file);
  }
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(carrier_wire::request_message, parameters, list);
  g_object_unref(list);
  // Sinks the message's floating reference if it has one, so the caller owns a reference to drop
  // with g_object_unref.
  return static_cast<WebKitUserMessage*>(g_object_ref_sink(message));
}

// A request for images of these sizes, listed as the carrier lists them.
std::string images_header(const std::vector<std::size_t>& sizes) {
  // For sizes {3, 0} this gives
  // {"cmd":"set_multi_pending","args":{"images":[null,null]},"bytes":[{"at":["args","images",0],"size":3},{"at":["args","images",1],"size":0}]}.
  std::string places;
  std::string listed;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    places += (i ? ",null" : "null");
    listed += (i ? "," : "") + std::string(R"({"at":["args","images",)") + std::to_string(i) +
              R"(],"size":)" + std::to_string(sizes[i]) + "}";
  }
  return R"({"cmd":"set_multi_pending","args":{"images":[)" + places + R"(]},"bytes":[)" + listed +
         "]}";
}

// The count travels beside the header in a (su) tuple, so a test can make it disagree with the
// header's list.
GVariant* header(const std::vector<std::size_t>& sizes, guint32 count) {
  return g_variant_new("(su)", images_header(sizes).c_str(), count);
}

GVariant* header(const std::vector<std::size_t>& sizes) {
  return header(sizes, static_cast<guint32>(sizes.size()));
}

std::vector<std::size_t> sizes_of(const std::vector<Bytes>& buffers) {
  std::vector<std::size_t> sizes;
  for (const Bytes& buffer : buffers) {
    sizes.push_back(buffer.size());
  }
  return sizes;
}

// ru_maxrss is the peak resident size so far, in KiB on Linux. It never falls, so only a rise can
// be measured.
long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// First in the file, so that no request read before has raised the peak already.
TEST(CarrierRequest, ARequestRefusedByItsHeaderReadsNoneOfItsBuffers) {
  const long before = peak_memory_kib();
  // The header declares one byte while the file holds max_carried_bytes of zeros. The refusal
  // names both sizes, and the rise must stay under 64 * 1024 KiB.
  WebKitUserMessage* message =
      request(header({1}), {memory_file(max_carried_bytes, {}, all_seals)});
  auto taken = read_carrier_request(message);
  g_object_unref(message);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "byte value 0 declared as 1 bytes, 536870912 sent");
  EXPECT_LT(peak_memory_kib() - before, 64 * 1024) << "KiB taken for a refused request";
}

TEST(CarrierRequest, TakesOnlyWhatTheCarrierItselfWouldSend) {
  struct Case {
    const char* name;
    std::function<WebKitUserMessage*()> make;
    std::vector<Bytes> buffers;  // when taken
    const char* error;           // when refused
  };
  // 2^40 bytes. The memory file is sparse, so stretching it to this size costs nothing.
  const std::uint64_t tebibyte = std::uint64_t{1} << 40;
  // What the exact-bound case expects: max_carried_bytes zero bytes with the first set to 7, as
  // that case's file is written.
  Bytes at_the_bound(max_carried_bytes);
  at_the_bound[0] = 7;
  const Case cases[] = {
      {"no buffers", [] { return request(header({}), {}); }, {}, nullptr},
      {"two sealed buffers",
       [] {
         return request(header({3, 0}), {sealed({1, 2, 3}), sealed({})});
       },
       {{1, 2, 3}, {}},
       nullptr},
      {"fewer files than listed",
       [] {
         return request(header({1, 1}), {sealed({1})});
       },
       {},
       "the request lists 2 byte buffers and brings 1"},
      {"more files than listed",
       [] { return request(header({}), {sealed({1})}); },
       {},
       "the request lists 0 byte buffers and brings 1"},
      {"no seals",
       [] {
         return request(header({3}), {memory_file(3, {1, 2, 3}, 0)});
       },
       {},
       "byte buffer 0 is not a sealed memory file"},
      {"free to grow",
       [] {
         return request(header({1, 3}),
                        {sealed({1}), memory_file(3, {1, 2, 3}, F_SEAL_SHRINK | F_SEAL_WRITE)});
       },
       {},
       "byte buffer 1 is not a sealed memory file"},
      {"free to be written",
       [] {
         return request(header({3}), {memory_file(3, {1, 2, 3}, F_SEAL_SHRINK | F_SEAL_GROW)});
       },
       {},
       "byte buffer 0 is not a sealed memory file"},
      {"an ordinary file",
       [] {
         return request(header({2}), {ordinary_file({1, 2})});
       },
       {},
       "byte buffer 0 is not a sealed memory file"},
      {"stretched to a tebibyte, never written",
       [tebibyte] { return request(header({tebibyte}), {memory_file(tebibyte, {}, all_seals)}); },
       {},
       "byte buffer 0 holds 1099511627776 bytes, more than the 512 MiB a request may carry"},
      {"exactly the bound",
       [] {
         return request(header({max_carried_bytes}),
                        {memory_file(max_carried_bytes, {7}, all_seals)});
       },
       {at_the_bound},
       nullptr},
      {"one byte above the bound",
       [] {
         return request(header({max_carried_bytes + 1}),
                        {memory_file(max_carried_bytes + 1, {}, all_seals)});
       },
       {},
       "byte buffer 0 holds 536870913 bytes, more than the 512 MiB a request may carry"},
      {"no count beside the header",
       [] { return request(g_variant_new("(s)", "{}"), {}); },
       {},
       "not a header with byte buffers"},
      // Each within the bound, all three far beyond it, and never written: sparse
      // files cost the sender nothing, and the reader as much as they claim.
      {"three sparse buffers of the bound each",
       [] {
         // Three files of 536870912 bytes make 1610612736 in all, so the total is checked as well
         // as each buffer's own size.
         return request(header({max_carried_bytes, max_carried_bytes, max_carried_bytes}),
                        {memory_file(max_carried_bytes, {}, all_seals),
                         memory_file(max_carried_bytes, {}, all_seals),
                         memory_file(max_carried_bytes, {}, all_seals)});
       },
       {},
       "the byte buffers hold 1610612736 bytes in all, more than the 512 MiB a request may carry"},
      {"a header that lists other sizes than the files have",
       [] {
         return request(header({3, 5}), {sealed({1, 2, 3}), sealed({1, 2, 3, 4})});
       },
       {},
       "byte value 1 declared as 5 bytes, 4 sent"},
      {"a header that lists fewer buffers than it brings",
       [] {
         // The count says 2 and two files come, but the header lists only one buffer, so the
         // refusal comes from the header's list.
         return request(header({3}, 2), {sealed({1, 2, 3}), sealed({1})});
       },
       {},
       "1 byte values declared, 2 sent"},
      {"a header that is no request",
       [] { return request(g_variant_new("(su)", "[]", 1), {sealed({1})}); },
       {},
       "the arguments are not a JSON object"},
  };
  for (const Case& c : cases) {
    // Counted before the message is made, because the helpers open descriptors. After the unref
    // below, every descriptor the request used must be closed again.
    const std::size_t files_before = open_files();
    WebKitUserMessage* message = c.make();
    auto taken = read_carrier_request(message);
    g_object_unref(message);
    // Whether taken or refused, a request leaves no file of its own open.
    EXPECT_EQ(open_files(), files_before) << c.name;
    if (c.error) {
      ASSERT_FALSE(taken) << c.name;
      EXPECT_EQ(taken.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(taken) << c.name << ": " << taken.error();
      // The header taken must equal the text the request was built from, because sizes_of gives
      // back the sizes of the expected buffers.
      EXPECT_EQ(taken->header, images_header(sizes_of(c.buffers))) << c.name;
      EXPECT_EQ(taken->buffers, c.buffers) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantrel
