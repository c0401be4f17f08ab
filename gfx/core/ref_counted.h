// Reference counting of the graphics interfaces, and a small owning pointer
// so that code never pairs AddRef and Release by hand.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>

namespace gfx {

// Root of every graphics interface. AddRef and Release return the new count;
// the object deletes itself when the count reaches zero.
class IRefCounted {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IRefCounted() = default;
};

// The shared implementation of the count; objects start with one reference.
template <class Interface>
class RefCountedImpl : public Interface {
 public:
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~RefCountedImpl() override = default;

 private:
  std::atomic<uint32_t> count_{1};
};

// Owns one reference on T.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already holds.
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& o) : p_(o.Get()) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller (an interface out-parameter).
  T* Detach() { return std::exchange(p_, nullptr); }
  // Gives up the current reference and returns the slot for an out-parameter.
  T** Put() {
    Reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace gfx
