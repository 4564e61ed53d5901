// A growing sequence of large elements that never holds a second copy of
// them: for the findings of a run, which may be hundreds of thousands.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace brevix::core {

// Elements kept in chunks of 128 KB mapped straight from the system. Growing
// moves nothing (a vector's doubling holds its old and its new array at
// once: three times what it holds, at the moment it grows), and take()
// hands the elements to a vector of exactly their number, giving each chunk
// back to the system as soon as it is emptied (whatever malloc would keep),
// so the two never both hold everything. Mapping a chunk that the system
// refuses throws std::bad_alloc, like any allocation.
template <typename T>
class Chunked {
 public:
  Chunked() = default;
  Chunked(const Chunked&) = delete;
  Chunked& operator=(const Chunked&) = delete;
  ~Chunked() { truncate(0); }

  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return chunks_[i / kPer][i % kPer]; }
  const T& operator[](std::size_t i) const { return chunks_[i / kPer][i % kPer]; }

  void push_back(T&& value) {
    if (size_ == chunks_.size() * kPer) chunks_.push_back(map_chunk());
    new (&chunks_[size_ / kPer][size_ % kPer]) T(std::move(value));
    ++size_;
  }

  // Destroys the elements from `n` on.
  void truncate(std::size_t n) {
    for (std::size_t i = n; i < size_; ++i) std::destroy_at(&(*this)[i]);
    size_ = std::min(size_, n);
    while (chunks_.size() * kPer >= size_ + kPer) {
      unmap_chunk(chunks_.back());
      chunks_.pop_back();
    }
  }

  // Every element, moved out in order; leaves this empty.
  std::vector<T> take() {
    std::vector<T> out;
    out.reserve(size_);
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const std::size_t n = std::min(kPer, size_ - c * kPer);
      for (std::size_t k = 0; k < n; ++k) {
        out.push_back(std::move(chunks_[c][k]));
        std::destroy_at(&chunks_[c][k]);
      }
      unmap_chunk(chunks_[c]);
    }
    chunks_.clear();
    size_ = 0;
    return out;
  }

 private:
  static constexpr std::size_t kBytes = std::size_t{128} << 10;
  static constexpr std::size_t kPer = kBytes / sizeof(T);
  static_assert(kPer > 0);

  static T* map_chunk() {
    void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  static void unmap_chunk(T* chunk) { ::munmap(chunk, kBytes); }

  std::vector<T*> chunks_;
  std::size_t size_ = 0;
};

}  // namespace brevix::core
