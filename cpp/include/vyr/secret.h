// Secrets in memory: the one buffer type that holds every key, key schedule, combined text, digest
// of secret input and decrypted plaintext the layer makes, and the comparisons of secrets.
//
// A SecretBuffer wipes every byte it held when it is released, and the storage it leaves when it
// grows, with `cleanse`: zeros no optimisation can drop (the C library's memset followed by a
// compiler barrier on GCC and clang, OPENSSL_cleanse elsewhere). It keeps up to kInline bytes
// inside itself, on the stack for a local, and moves to the heap beyond; a move wipes the inline
// bytes it leaves behind. Only the bytes ever in use are wiped, so a short secret in a large
// buffer costs only its own size.
//
// The comparisons take time that depends on the lengths alone, never on the contents: they read
// every unit, and neither branch nor index memory on the values read.
//
// Errors: std::bad_alloc when the heap cannot hold a buffer. Thread safety: a buffer is a value;
// the functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace vyr {

// Overwrites `size` bytes at `data` with zeros; never optimised away.
void cleanse(void* data, std::size_t size) noexcept;

template <std::size_t kInline>
class SecretBuffer {
 public:
  SecretBuffer() noexcept = default;
  // `size` bytes, their values unspecified until written.
  explicit SecretBuffer(std::size_t size) { resize(size); }
  ~SecretBuffer() { release(); }

  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  SecretBuffer(SecretBuffer&& other) noexcept { take(other); }
  SecretBuffer& operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }

  std::uint8_t* data() noexcept { return heap_ != nullptr ? heap_ : inline_; }
  const std::uint8_t* data() const noexcept { return heap_ != nullptr ? heap_ : inline_; }
  char* chars() noexcept { return reinterpret_cast<char*>(data()); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data()), size_}; }

  // Makes the buffer `size` bytes long, keeping the bytes it had up to that size; bytes beyond
  // them are unspecified until written.
  void resize(std::size_t size) {
    reserve(size);
    size_ = size;
    if (size > used_) used_ = size;
  }

  // Room for `capacity` bytes without another allocation.
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    std::size_t grown = capacity_ * 2 > capacity ? capacity_ * 2 : capacity;
    auto* larger = new std::uint8_t[grown];
    std::memcpy(larger, data(), size_);
    wipe_storage();
    delete[] heap_;
    heap_ = larger;
    capacity_ = grown;
    used_ = size_;
  }

  void append(std::string_view bytes) {
    const std::size_t at = size_;
    resize(size_ + bytes.size());
    if (!bytes.empty()) std::memcpy(data() + at, bytes.data(), bytes.size());
  }

  // Wipes what the buffer held and makes it empty.
  void clear() noexcept {
    wipe_storage();
    size_ = 0;
    used_ = 0;
  }

  friend bool operator==(const SecretBuffer& left, const SecretBuffer& right) noexcept {
    return left.view() == right.view();
  }
  friend bool operator==(const SecretBuffer& left, std::string_view right) noexcept {
    return left.view() == right;
  }

 private:
  void wipe_storage() noexcept {
    if (used_ != 0) cleanse(data(), used_);
  }

  void release() noexcept {
    wipe_storage();
    delete[] heap_;
    heap_ = nullptr;
    capacity_ = kInline;
    size_ = 0;
    used_ = 0;
  }

  void take(SecretBuffer& other) noexcept {
    if (other.heap_ != nullptr) {
      heap_ = std::exchange(other.heap_, nullptr);
      capacity_ = std::exchange(other.capacity_, kInline);
    } else if (other.used_ != 0) {
      std::memcpy(inline_, other.inline_, other.used_);
      cleanse(other.inline_, other.used_);
    }
    size_ = std::exchange(other.size_, 0);
    used_ = std::exchange(other.used_, 0);
  }

  std::uint8_t inline_[kInline];  // written before it is read
  std::uint8_t* heap_ = nullptr;
  std::size_t capacity_ = kInline;
  std::size_t size_ = 0;
  std::size_t used_ = 0;  // the most bytes ever in use in the current storage: what is wiped
};

// Whether `count` units at `left` equal `count` units at `right` (of any unsigned widths up to 32
// bits, so a str's one-, two- and four-byte forms compare by code point), in time that depends on
// `count` and the widths only.
template <class Left, class Right>
bool equal_in_constant_time(const Left* left, const Right* right, std::size_t count) noexcept {
  static_assert(sizeof(Left) <= 4 && sizeof(Right) <= 4);
  std::uint32_t difference = 0;
  for (std::size_t i = 0; i < count; ++i) {
    difference |= static_cast<std::uint32_t>(left[i]) ^ static_cast<std::uint32_t>(right[i]);
  }
  // 1 when every unit matched: the borrow of 0 - 1 reaches bit 32, that of any other value not.
  return static_cast<bool>(((static_cast<std::uint64_t>(difference) - 1) >> 32) & 1);
}

// Compiled once, in the core: the code the constant-time proof checks is the code callers run.
extern template bool equal_in_constant_time(const std::uint8_t*, const std::uint8_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint8_t*, const std::uint16_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint8_t*, const std::uint32_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint16_t*, const std::uint8_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint16_t*, const std::uint16_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint16_t*, const std::uint32_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint32_t*, const std::uint8_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint32_t*, const std::uint16_t*,
                                            std::size_t) noexcept;
extern template bool equal_in_constant_time(const std::uint32_t*, const std::uint32_t*,
                                            std::size_t) noexcept;

// Whether two texts are equal: their lengths compared as such, their bytes in constant time.
inline bool equal_in_constant_time(std::string_view left, std::string_view right) noexcept {
  return left.size() == right.size() &&
         equal_in_constant_time(reinterpret_cast<const std::uint8_t*>(left.data()),
                                reinterpret_cast<const std::uint8_t*>(right.data()), left.size());
}

}  // namespace vyr
