// ComRef: one counted reference to a COM object, added when it is made or
// copied and released when it goes. Enumerators hold their objects this way.
#pragma once

#include <utility>

namespace orv {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComRef(const ComRef& other) : ComRef(other.object_) {}
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() {
    if (object_ != nullptr) object_->Release();
  }

  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace orv
