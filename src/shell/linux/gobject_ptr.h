#pragma once
// Owning handles for GLib and GObject references, so that every ref taken is
// dropped exactly once.
#include <glib-object.h>
#include <glib.h>

#include <utility>

namespace shell::gtk {

// Holds one reference to a GObject (or a GObject-derived instance).
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* p) {
    GObjectPtr r;
    r.p_ = p;
    return r;
  }
  // Takes a new reference of its own.
  static GObjectPtr ref(T* p) { return adopt(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  ~GObjectPtr() { reset(); }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() {
    if (p_) g_object_unref(std::exchange(p_, nullptr));
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T>
GObjectPtr<T> adopt_object(T* p) {
  return GObjectPtr<T>::adopt(p);
}

// A GError owned until it goes out of scope: pass `out()` to the call.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  ~GErrorPtr() { g_clear_error(&e_); }
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  GError** out() {
    g_clear_error(&e_);
    return &e_;
  }
  GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }
  const char* message() const { return e_ ? e_->message : ""; }

 private:
  GError* e_ = nullptr;
};

// Frees a g_malloc'ed string.
class GCharPtr {
 public:
  explicit GCharPtr(gchar* s = nullptr) : s_(s) {}
  ~GCharPtr() { g_free(s_); }
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  const gchar* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  gchar* s_;
};

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};

}  // namespace shell::gtk
