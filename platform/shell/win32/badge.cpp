#include "badge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "timer_wait.h"
#include "wide_text.h"

namespace quillane::shell::win32 {

namespace {

struct gdi_deleter {
  void operator()(HGDIOBJ object) const noexcept { ::DeleteObject(object); }
};
using unique_gdi = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, gdi_deleter>;

struct dc_deleter {
  void operator()(HDC dc) const noexcept { ::DeleteDC(dc); }
};
using unique_dc = std::unique_ptr<std::remove_pointer_t<HDC>, dc_deleter>;

// A top-down 32-bit section, its pixels as BGRA words.
unique_gdi make_section(int size, std::uint32_t*& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  unique_gdi section(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  pixels = static_cast<std::uint32_t*>(bits);
  return section;
}

// How much of each pixel the text covers, 0 to 255: drawn in white on black, greyscale
// antialiased, and read back from the red channel.
std::vector<std::uint8_t> text_coverage(const std::wstring& text, int size) {
  const auto side = static_cast<std::size_t>(size);
  std::vector<std::uint8_t> coverage(side * side, 0);
  if (text.empty()) {
    return coverage;
  }
  std::uint32_t* pixels = nullptr;
  unique_gdi section = make_section(size, pixels);
  unique_dc dc(::CreateCompatibleDC(nullptr));
  if (!section || !dc || pixels == nullptr) {
    return coverage;
  }
  // Three characters need a smaller face than one or two to fit the disc.
  const int height = text.size() > 2 ? size * 9 / 16 : size * 13 / 16;
  unique_gdi font(::CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  const HGDIOBJ old_bitmap = ::SelectObject(dc.get(), section.get());
  const HGDIOBJ old_font = font ? ::SelectObject(dc.get(), font.get()) : nullptr;
  ::SetTextColor(dc.get(), RGB(255, 255, 255));
  ::SetBkMode(dc.get(), TRANSPARENT);
  RECT box{0, 0, size, size};
  ::DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  ::GdiFlush();
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    coverage[i] = static_cast<std::uint8_t>((pixels[i] >> 16) & 0xff);
  }
  if (old_font != nullptr) ::SelectObject(dc.get(), old_font);
  ::SelectObject(dc.get(), old_bitmap);
  return coverage;
}

// How much of the pixel at (x, y) the disc filling the square covers, sampled 4 by 4.
int disc_coverage(int x, int y, int size) {
  const double centre = size / 2.0;
  const double radius = size / 2.0;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double dx = x + (sx + 0.5) / 4 - centre;
      const double dy = y + (sy + 0.5) / 4 - centre;
      if (dx * dx + dy * dy <= radius * radius) ++inside;
    }
  }
  return inside * 255 / 16;
}

}  // namespace

UINT taskbar_button_created_message() {
  static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

unique_icon draw_badge_icon(const app_badge& badge, int size) {
  if (badge.shown == app_badge::kind::none || size <= 0) {
    return {};
  }
  const std::vector<std::uint8_t> text = text_coverage(to_wide(badge_overlay_text(badge)), size);
  std::uint32_t* pixels = nullptr;
  unique_gdi colour = make_section(size, pixels);
  unique_gdi mask(::CreateBitmap(size, size, 1, 1, nullptr));
  if (!colour || !mask || pixels == nullptr) {
    return {};
  }
  // Premultiplied BGRA: the disc in the badge red, the text blended white over it.
  constexpr int red = 0xC4, green = 0x2B, blue = 0x1C;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x);
      const int alpha = disc_coverage(x, y, size);
      const int t = text[i] * alpha / 255;
      const auto channel = [&](int c) { return (c * (255 - t) + 255 * t) / 255 * alpha / 255; };
      pixels[i] = (static_cast<std::uint32_t>(alpha) << 24) | (static_cast<std::uint32_t>(channel(red)) << 16) |
                  (static_cast<std::uint32_t>(channel(green)) << 8) | static_cast<std::uint32_t>(channel(blue));
    }
  }
  // With a 32-bit colour bitmap the alpha channel decides; the mask must still be there.
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((size + 15) / 16 * 2 * size), 0);
  ::SetBitmapBits(static_cast<HBITMAP>(mask.get()), static_cast<DWORD>(zeros.size()), zeros.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  info.hbmColor = static_cast<HBITMAP>(colour.get());
  return unique_icon(::CreateIconIndirect(&info));
}

taskbar_badge::taskbar_badge(HWND window, ComPtr<ITaskbarList3> taskbar) : m_window(window) {
  // ITaskbarList::HrInit: "This method must be called before any other ITaskbarList methods can
  // be called" (Microsoft Learn).
  if (taskbar && SUCCEEDED(taskbar->HrInit())) {
    m_taskbar = std::move(taskbar);
  }
}

taskbar_badge::~taskbar_badge() {
  if (m_timer) {
    ::KillTimer(m_window, timer_id);
  }
}

void taskbar_badge::request(const app_badge& badge) {
  carry_out(m_pacer.request(badge, badge_pacer::clock::now()));
}

void taskbar_badge::wake() {
  if (m_timer) {
    ::KillTimer(m_window, timer_id);
    m_timer = false;
  }
  carry_out(m_pacer.wake(badge_pacer::clock::now()));
}

void taskbar_badge::button_created() {
  m_button = true;
  if (m_wanted != app_badge{}) {
    show();
  }
}

void taskbar_badge::carry_out(const badge_pacer::step& step) {
  if (step.show) {
    m_wanted = *step.show;
    show();
  }
  if (step.wake_at && !m_timer) {
    m_timer =
        ::SetTimer(m_window, timer_id, std::max<UINT>(USER_TIMER_MINIMUM, milliseconds_until(*step.wake_at)), nullptr) != 0;
  }
}

void taskbar_badge::show() const {
  // Before the button exists the call does nothing; the wanted badge waits for the message.
  if (!m_taskbar || !m_button) {
    return;
  }
  const unique_icon icon = draw_badge_icon(m_wanted, ::GetSystemMetrics(SM_CXSMICON));
  const std::wstring description = to_wide(badge_description(m_wanted));
  // "The taskbar makes and uses its own copy of the icon" (Microsoft Learn, SetOverlayIcon): ours
  // goes when this returns. A null icon takes the overlay away.
  m_taskbar->SetOverlayIcon(m_window, icon.get(), description.empty() ? nullptr : description.c_str());
}

}  // namespace quillane::shell::win32
