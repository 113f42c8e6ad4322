#pragma once
// A test double of the taskbar's list interface (ITaskbarList3), as far as the badge uses it,
// modelling what Microsoft Learn documents:
// - ITaskbarList::HrInit: "This method must be called before any other ITaskbarList methods can
//   be called." Before it, every call is refused.
// - ITaskbarList3, Remarks: the system creates a window's taskbar button when the window is
//   displayed and then sends it the registered message "TaskbarButtonCreated"; "That message
//   must be received by your application before it calls any ITaskbarList3 method." A call for
//   a window whose button does not exist yet is refused and shows nothing (the documentation
//   names no code; the double answers E_FAIL). When Explorer restarts, the buttons are made
//   anew, without their overlays, and the message comes again.
// - SetOverlayIcon: a null icon removes the overlay; "the taskbar makes and uses its own copy of
//   the icon", so the caller may destroy it once the call returns: the double reads the icon's
//   pixels during the call, and a destroyed or invalid handle reads as nothing.
// The object belongs to the test (made with make_com, held by a ComPtr).

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "com_object.h"

namespace quillane::shell::win32::testing {

// An icon as the taskbar copies it: its size and its pixels, BGRA with premultiplied alpha.
struct icon_copy {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  static int alpha(std::uint32_t p) { return static_cast<int>(p >> 24); }
};

inline std::optional<icon_copy> copy_icon(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || ::GetIconInfo(icon, &info) == FALSE) return std::nullopt;
  icon_copy copy;
  BITMAP bitmap{};
  if (info.hbmColor != nullptr && ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) != 0) {
    copy.width = bitmap.bmWidth;
    copy.height = bitmap.bmHeight;
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = copy.width;
    request.bmiHeader.biHeight = -copy.height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    copy.pixels.resize(static_cast<std::size_t>(copy.width * copy.height));
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(copy.height), copy.pixels.data(), &request, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
  }
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  return copy;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class taskbar_list final : public com_object<taskbar_list, ITaskbarList3> {
 public:
  struct overlay_call {
    HWND window;
    std::optional<icon_copy> icon;  // nothing: the overlay removed
    std::wstring description;
    bool described = false;  // a description was given
  };

  bool initialised = false;
  std::set<HWND> buttons;
  std::vector<overlay_call> shown;  // calls that took effect, in order
  int refused = 0;                  // calls made too early

  // The system makes the window's button and tells the window, as it does when the window is
  // shown (and again after Explorer restarts).
  void make_button(HWND window) {
    buttons.insert(window);
    ::SendMessageW(window, ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  }
  void explorer_restarts(HWND window) {
    buttons.erase(window);
    make_button(window);
  }
  // What the button shows now.
  std::optional<overlay_call> current(HWND window) const {
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
      if (it->window == window) return *it;
    }
    return std::nullopt;
  }

  HRESULT STDMETHODCALLTYPE HrInit() override {
    initialised = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND hwnd, HICON icon, LPCWSTR description) override {
    if (!initialised || buttons.count(hwnd) == 0) {
      ++refused;
      return E_FAIL;
    }
    overlay_call call{hwnd, copy_icon(icon), description != nullptr ? description : L"", description != nullptr};
    shown.push_back(std::move(call));
    return S_OK;
  }

  // Nothing else is the badge's business.
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }
};

#pragma GCC diagnostic pop

}  // namespace quillane::shell::win32::testing
