// Host substitute of the platform's reference counting: RefBase with strong
// and weak counts, the strong pointer sp<T> and the weak pointer wp<T>.
//
// An object derived from RefBase is destroyed when its last strong
// reference goes; its count block lives on while weak references remain,
// so wp<T>::promote() safely answers null afterwards.
#ifndef HOST_UTILS_REFBASE_H
#define HOST_UTILS_REFBASE_H
#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

namespace android {

class RefBase {
 public:
  void incStrong(const void* id = nullptr) const;
  void decStrong(const void* id = nullptr) const;
  int32_t getStrongCount() const;

  class weakref_type {
   public:
    RefBase* refBase() const;
    void incWeak(const void* id = nullptr);
    void decWeak(const void* id = nullptr);
    // Takes a strong reference when the object still lives.
    bool attemptIncStrong(const void* id = nullptr);
  };
  weakref_type* createWeak(const void* id = nullptr) const;
  weakref_type* getWeakRefs() const;

 protected:
  RefBase();
  virtual ~RefBase();

 private:
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;
  class weakref_impl;
  weakref_impl* const mRefs;
};

template <typename T>
class wp;

template <typename T>
class sp {
 public:
  sp() = default;
  sp(std::nullptr_t) {}
  sp(T* other) : m_ptr(other) {
    if (m_ptr) m_ptr->incStrong(this);
  }
  sp(const sp<T>& other) : m_ptr(other.m_ptr) {
    if (m_ptr) m_ptr->incStrong(this);
  }
  sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sp(const sp<U>& other) : m_ptr(other.get()) {
    if (m_ptr) m_ptr->incStrong(this);
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sp(sp<U>&& other) : m_ptr(other.get()) {
    other.release_without_dec();
  }
  ~sp() {
    if (m_ptr) m_ptr->decStrong(this);
  }
  sp& operator=(const sp<T>& other) {
    T* old = m_ptr;
    m_ptr = other.m_ptr;
    if (m_ptr) m_ptr->incStrong(this);
    if (old) old->decStrong(this);
    return *this;
  }
  sp& operator=(sp<T>&& other) noexcept {
    if (this != &other) {
      T* old = m_ptr;
      m_ptr = other.m_ptr;
      other.m_ptr = nullptr;
      if (old) old->decStrong(this);
    }
    return *this;
  }
  sp& operator=(T* other) { return *this = sp<T>(other); }
  sp& operator=(std::nullptr_t) {
    clear();
    return *this;
  }
  template <typename U>
  sp& operator=(const sp<U>& other) {
    return *this = sp<T>(other);
  }
  void clear() {
    T* old = m_ptr;
    m_ptr = nullptr;
    if (old) old->decStrong(this);
  }
  T* get() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  // Used by the converting move constructor only.
  void release_without_dec() { m_ptr = nullptr; }

 private:
  T* m_ptr = nullptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) {
  return a.get() == b.get();
}
template <typename T, typename U>
bool operator==(const sp<T>& a, const U* b) {
  return a.get() == b;
}
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) {
  return a.get() == nullptr;
}
template <typename T, typename U>
bool operator<(const sp<T>& a, const sp<U>& b) {
  return a.get() < b.get();
}

template <typename T>
class wp {
 public:
  wp() = default;
  wp(T* other) : m_ptr(other) {
    if (m_ptr) m_refs = m_ptr->createWeak(this);
  }
  wp(const sp<T>& other) : wp(other.get()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  wp(const sp<U>& other) : wp(static_cast<T*>(other.get())) {}
  wp(const wp<T>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
    if (m_ptr) m_refs->incWeak(this);
  }
  ~wp() {
    if (m_ptr) m_refs->decWeak(this);
  }
  wp& operator=(const wp<T>& other) {
    if (other.m_ptr) other.m_refs->incWeak(this);
    if (m_ptr) m_refs->decWeak(this);
    m_ptr = other.m_ptr;
    m_refs = other.m_refs;
    return *this;
  }
  wp& operator=(const sp<T>& other) { return *this = wp<T>(other); }
  // A strong reference when the object still lives, else null.
  sp<T> promote() const {
    sp<T> result;
    if (m_ptr && m_refs->attemptIncStrong(&result)) {
      result = m_ptr;             // takes a second strong reference
      m_ptr->decStrong(&result);  // drops the one attemptIncStrong took
    }
    return result;
  }
  T* unsafe_get() const { return m_ptr; }
  void clear() { *this = wp<T>(); }
  bool operator==(const wp<T>& o) const { return m_ptr == o.m_ptr; }
  bool operator==(const T* o) const { return m_ptr == o; }

 private:
  T* m_ptr = nullptr;
  RefBase::weakref_type* m_refs = nullptr;
};

}  // namespace android

#endif  // HOST_UTILS_REFBASE_H
