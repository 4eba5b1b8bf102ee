// Shared ownership of bitmaps and views: a new object holds one reference,
// remember adds one, forget drops one and deletes the object with the last.
// Used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <utility>

namespace qorv::gui {

class CReferenceCounter {
 public:
  CReferenceCounter() = default;
  virtual ~CReferenceCounter() = default;
  CReferenceCounter(const CReferenceCounter&) = delete;
  CReferenceCounter& operator=(const CReferenceCounter&) = delete;

  void remember() { ++references; }
  void forget() {
    if (--references == 0) delete this;
  }
  std::int32_t getNbReference() const { return references; }

 private:
  std::int32_t references = 1;
};

// Holds one reference to a reference-counted object and drops it when it
// goes: code that builds several objects releases what it built on any way
// out, without flags or cleanup blocks.
template <class T>
class Owned {
 public:
  Owned() = default;
  // A new object: takes over the reference it was made with.
  static Owned adopt(T* object) noexcept { return Owned(object); }
  // Throws what T's constructor or operator new throws; nothing is left.
  template <class... Args>
  static Owned make(Args&&... args) {
    return Owned(new T(std::forward<Args>(args)...));
  }

  Owned(const Owned& other) noexcept : object(other.object) {
    if (object != nullptr) object->remember();
  }
  Owned(Owned&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  Owned& operator=(Owned other) noexcept {
    std::swap(object, other.object);
    return *this;
  }
  ~Owned() {
    if (object != nullptr) object->forget();
  }

  T* get() const noexcept { return object; }
  T* operator->() const noexcept { return object; }
  T& operator*() const noexcept { return *object; }
  explicit operator bool() const noexcept { return object != nullptr; }
  // Hands the reference to the caller.
  [[nodiscard]] T* release() noexcept { return std::exchange(object, nullptr); }

 private:
  explicit Owned(T* adopted) noexcept : object(adopted) {}
  T* object = nullptr;
};

}  // namespace qorv::gui
