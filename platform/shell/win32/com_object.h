#pragma once
// Windows only: the runtime's handlers are COM objects; the Linux shell's callbacks are GObject signals.
// Minimal COM objects of the shell's own: a reference-counted base for one interface, and the
// event and completion handlers of the web view as objects around a std::function.

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "webview2.h"

namespace quillane::shell::win32 {

// COM interfaces have no virtual destructor: an object is only ever freed as its own class, by
// its last Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Implements IUnknown for an object exposing the interfaces listed; the first one answers for
// IUnknown. The object is owned by its references: made with make_com, freed by the last Release.
template <class Self, class First, class... Rest>
class com_object : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(First))) {
      *out = static_cast<First*>(this);
    } else {
      static_cast<void>(((IsEqualIID(riid, __uuidof(Rest)) ? (*out = static_cast<Rest*>(this), true) : false) || ...));
    }
    if (*out == nullptr) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) {
      const std::unique_ptr<Self> last(static_cast<Self*>(this));
    }
    return left;
  }

 protected:
  com_object() = default;
  virtual ~com_object() = default;

 private:
  std::atomic<ULONG> m_references{1};
};

// The object with its first reference owned by the returned pointer.
template <class Self, class Interface = Self, class... Args>
ComPtr<Interface> make_com(Args&&... args) {
  ComPtr<Interface> owned;
  owned.Attach(std::make_unique<Self>(std::forward<Args>(args)...).release());
  return owned;
}

namespace detail {
template <class Method>
struct invoke_signature;
template <class C, class... Args>
struct invoke_signature<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  using function = std::function<HRESULT(Args...)>;
  template <class Interface>
  class handler final : public com_object<handler<Interface>, Interface> {
   public:
    explicit handler(function fn) : m_fn(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_fn(args...); }

   private:
    function m_fn;
  };
};
}  // namespace detail

#pragma GCC diagnostic pop

// A handler object for one of the web view's handler interfaces (each has a single Invoke).
template <class Interface, class Fn>
ComPtr<Interface> make_handler(Fn&& fn) {
  using signature = detail::invoke_signature<decltype(&Interface::Invoke)>;
  using handler = typename signature::template handler<Interface>;
  return make_com<handler, Interface>(typename signature::function(std::forward<Fn>(fn)));
}

}  // namespace quillane::shell::win32
