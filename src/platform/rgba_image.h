#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel {

// Keeps the storage of one screen-sized image, once its image is gone, for the next
// image of the same size. A resident program grabs the same screen again and again,
// and pages it has touched before spare the kernel's page faults and zeroing, which
// cost as much as the grab itself. An image owns its storage alone until it is
// destroyed, so no two images ever share pixels.
class PixelStore {
 public:
  PixelStore() = default;
  PixelStore(const PixelStore&) = delete;
  PixelStore& operator=(const PixelStore&) = delete;
  ~PixelStore();

  // `size` bytes whose contents are left as they were.
  std::uint8_t* take(std::size_t size);
  void give_back(std::uint8_t* storage, std::size_t size);

 private:
  std::mutex mutex_;
  std::size_t wanted_ = 0;  // the size last taken: storage of another size is let go
  std::uint8_t* kept_ = nullptr;
  std::size_t kept_size_ = 0;
};

// Leaves new elements uninitialised: every image buffer is written whole right after
// it is made, and zeroing a 33 MB screen first costs as much as filling it. Given a
// store, it draws storage from it and gives storage back to it; the allocator goes
// wherever its storage goes, so storage always returns where it came from.
template <typename T>
class PixelAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  PixelAllocator() = default;
  explicit PixelAllocator(std::shared_ptr<PixelStore> store) : store_(std::move(store)) {}
  template <typename U>
  PixelAllocator(const PixelAllocator<U>& other) noexcept : store_(other.store()) {}

  T* allocate(std::size_t count) {
    if (store_ && sizeof(T) == 1) {
      return reinterpret_cast<T*>(store_->take(count));
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* storage, std::size_t count) {
    if (store_ && sizeof(T) == 1) {
      store_->give_back(reinterpret_cast<std::uint8_t*>(storage), count);
    } else {
      std::allocator<T>().deallocate(storage, count);
    }
  }

  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }

  const std::shared_ptr<PixelStore>& store() const { return store_; }

  friend bool operator==(const PixelAllocator& a, const PixelAllocator& b) {
    return a.store_ == b.store_;
  }

 private:
  std::shared_ptr<PixelStore> store_;
};

using PixelBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// 8-bit RGBA pixels, rows top to bottom without padding: `pixels` holds
// width * height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBuffer pixels;
};

}  // namespace vantrel
