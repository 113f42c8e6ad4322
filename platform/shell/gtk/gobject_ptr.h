#pragma once
// Ownership of GLib objects. Two ways of taking a GObject, named at the call: adopt (the call
// gave us a reference) and ref (it lent us one); ref_sink for floating widgets.
// Linux only: the Windows shell owns its COM objects and handles with com_object.h and
// win32_handles.h.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quillane::shell::gtk {

template <class T>
class gobject_ptr {
 public:
  gobject_ptr() noexcept = default;
  gobject_ptr(const gobject_ptr& other) noexcept : m_object(other.m_object) {
    if (m_object != nullptr) {
      g_object_ref(m_object);
    }
  }
  gobject_ptr(gobject_ptr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  gobject_ptr& operator=(gobject_ptr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~gobject_ptr() {
    if (m_object != nullptr) {
      g_object_unref(m_object);
    }
  }

  static gobject_ptr adopt(T* object) noexcept { return gobject_ptr(object); }
  static gobject_ptr ref(T* object) noexcept {
    if (object != nullptr) {
      g_object_ref(object);
    }
    return gobject_ptr(object);
  }
  static gobject_ptr ref_sink(T* object) noexcept {
    if (object != nullptr) {
      g_object_ref_sink(object);
    }
    return gobject_ptr(object);
  }

  T* get() const noexcept { return m_object; }
  explicit operator bool() const noexcept { return m_object != nullptr; }

 private:
  explicit gobject_ptr(T* object) noexcept : m_object(object) {}
  T* m_object = nullptr;
};

struct g_free_deleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, g_free_deleter>;

struct g_error_deleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using gerror_ptr = std::unique_ptr<GError, g_error_deleter>;

struct g_variant_deleter {
  void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};
using gvariant_ptr = std::unique_ptr<GVariant, g_variant_deleter>;

}  // namespace quillane::shell::gtk
