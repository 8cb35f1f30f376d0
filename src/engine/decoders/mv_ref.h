// MvRef<T>: one counted reference on a music source (or a sound or effect, which are sources
// too), held for as long as the handle lives. Copying takes another reference with Retain;
// destruction and reset give it back with Release, which disposes of the source when it was the
// last one. Every holder of a source keeps it in one of these, so that no reference can be
// forgotten or given back twice.
//
// Any thread may hold a handle; a single handle is not shared between threads without a lock
// (MvAtomicRef is the form the audio thread reads while the application replaces it).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

template <typename T>
class MvRef {
 public:
  MvRef() = default;
  MvRef(std::nullptr_t) {}  // NOLINT: a null handle converts from nullptr like a pointer
  // Takes a new reference on source (null holds nothing).
  explicit MvRef(T* source) : ptr_(source) {
    if (ptr_) ptr_->Retain();
  }
  // Takes over a reference that is already counted for the caller (one that Detach handed
  // out), without counting another.
  static MvRef Adopt(T* source) {
    MvRef ref;
    ref.ptr_ = source;
    return ref;
  }

  MvRef(const MvRef& other) : MvRef(other.ptr_) {}
  MvRef(MvRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  MvRef(const MvRef<U>& other) : MvRef(other.get()) {}  // NOLINT: like a pointer upcast
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  MvRef(MvRef<U>&& other) noexcept : ptr_(other.Detach()) {}  // NOLINT: like a pointer upcast

  // Copy and swap: the new reference is taken before the old one is given back, so assigning
  // a handle to the same source never disposes of it on the way.
  MvRef& operator=(MvRef other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }

  ~MvRef() { reset(); }

  void reset() {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }
  // Hands the reference to the caller, who must give it to Adopt; the handle is empty after.
  [[nodiscard]] T* Detach() { return std::exchange(ptr_, nullptr); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  friend bool operator==(const MvRef& a, const MvRef& b) { return a.ptr_ == b.ptr_; }
  friend bool operator==(const MvRef& a, std::nullptr_t) { return a.ptr_ == nullptr; }
  friend bool operator==(const MvRef& a, const T* b) { return a.ptr_ == b; }

 private:
  T* ptr_ = nullptr;
};
