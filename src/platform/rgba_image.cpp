#include "platform/rgba_image.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vantrel {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// In whole huge pages, which the kernel may back with 2 MB pages: a 4K screen then
// costs 16 page faults instead of 8100.
std::uint8_t* allocate_pages(std::size_t size) {
  const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
  void* storage = std::aligned_alloc(huge_page, rounded);
  if (storage == nullptr) {
    throw std::bad_alloc();
  }
  ::madvise(storage, rounded, MADV_HUGEPAGE);
  return static_cast<std::uint8_t*>(storage);
}

}  // namespace

PixelStore::~PixelStore() {
  std::free(kept_);
}

std::uint8_t* PixelStore::take(std::size_t size) {
  std::uint8_t* stale = nullptr;
  {
    const std::lock_guard lock(mutex_);
    wanted_ = size;
    if (kept_ != nullptr && kept_size_ == size) {
      return std::exchange(kept_, nullptr);
    }
    stale = std::exchange(kept_, nullptr);
  }
  std::free(stale);
  return allocate_pages(size);
}

void PixelStore::give_back(std::uint8_t* storage, std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    if (kept_ == nullptr && size == wanted_) {
      kept_ = storage;
      kept_size_ = size;
      return;
    }
  }
  std::free(storage);
}

}  // namespace vantrel
