/*
 * Reads and writes small files by UTF-8 path through Win32. Each path first becomes UTF-16, and
 * both writing functions create missing parent folders before they open anything. Reading stops at
 * a size limit, replacing goes through a temporary file renamed over the target, and appending
 * keeps one handle open in an object the caller owns. Handles sit in a unique_ptr, so each return
 * closes them, and failures come back as values: nullopt, null, false or a failure with the
 * system's error number.
 */
#include "small_file.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "random_bytes.h"
#include "unicode_text.h"

namespace quillane {

namespace {

struct handle_closer {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using unique_file = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

unique_file open_file(const std::wstring& path, DWORD access, DWORD disposition) {
  HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; turned into null here,
  // a failed open tests false and the closer never runs on it.
  return unique_file(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::wstring wide(const std::string& utf8) {
  const std::u16string units = utf8_to_utf16_lossy(utf8);
  // wchar_t is 16 bits on Windows, so the units carry over one for one and surrogate pairs stay
  // whole.
  return std::wstring(units.begin(), units.end());
}

// Each missing folder of the path's parent, from the top.
void make_parents(const std::wstring& path) {
  // The search starts at index 3 to step over a drive root: for C:\a\b.txt the first separator
  // found is at 4, which creates C:\a. The last component is never created, as no separator
  // follows it. Results are ignored because a folder that already exists also counts as a failure;
  // a real one shows when the file is opened.
  for (std::size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos; at = path.find_first_of(L"\\/", at + 1)) {
    ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}

failure last_error(const char* what, const std::string& path) {
  return make_error(error_code::io_failure,
                    std::string(what) + " " + path + " (error " + std::to_string(::GetLastError()) + ")");
}

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  const unique_file file = open_file(wide(path), GENERIC_READ, OPEN_EXISTING);
  // Anything but a disk file, such as a pipe or a console, is turned away before a read could
  // block on it.
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  // One byte more than the limit is asked for, so a longer file can be told from one that just
  // fits: with a limit of 4, a file of 10 bytes gives 5.
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (::ReadFile(file.get(), text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr) == FALSE) {
      return std::nullopt;
    }
    // Success with zero bytes is the end of the file.
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

namespace {

// A file made now under a fresh random name beside `target` (CREATE_NEW fails on any name that
// is taken, a link included, so nothing that stands there is opened or written through).
unique_file new_temporary_file(const std::wstring& target, std::wstring& name) {
  // Only a name already taken leads to another try; any other error would meet the next name too.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::array<std::uint8_t, 8> bytes{};
    if (!fill_random(bytes).ok()) {
      return nullptr;
    }
    name = target + L".nuevo-";
    for (const std::uint8_t byte : bytes) {
      // High half first, two digits a byte: 0x3f adds "3f", so 8 bytes give 16 digits.
      name += L"0123456789abcdef"[byte >> 4];
      name += L"0123456789abcdef"[byte & 0xf];
    }
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return unique_file(handle);
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

result<success> replace_small_file(const std::string& path, std::string_view text) {
  const std::wstring target = wide(path);
  std::wstring temporary;
  make_parents(target);
  {
    // The block ends before the move so that the handle is closed by then: the file is opened
    // without sharing, and renaming it while open would fail.
    const unique_file file = new_temporary_file(target, temporary);
    if (!file) {
      return last_error("cannot write beside", path);
    }
    DWORD written = 0;
    // The flush comes before the rename, so the target's name is not given to data still waiting
    // in the cache. A text too long for a DWORD has its length cut by the cast and fails the
    // comparison with the full size.
    const bool ok = ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
                    written == text.size() && ::FlushFileBuffers(file.get()) != FALSE;
    if (!ok) {
      const failure error = last_error("cannot write beside", path);
      ::DeleteFileW(temporary.c_str());
      return error;
    }
  }
  if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    // The message is made first, since DeleteFileW may overwrite the error number it reads.
    const failure error = last_error("cannot replace", path);
    ::DeleteFileW(temporary.c_str());
    return error;
  }
  return success{};
}

namespace {

class appended_handle final : public appended_file {
 public:
  appended_handle(unique_file file, std::uint64_t size) : m_file(std::move(file)), m_size(size) {}

  // Writes at most 1 MiB at a time, so the length fits a DWORD. After false, earlier chunks may
  // already be in the file; empty input is true without a write.
  bool append(std::string_view bytes) override {
    std::size_t written = 0;
    while (written < bytes.size()) {
      DWORD n = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1U << 20));
      if (::WriteFile(m_file.get(), bytes.data() + written, chunk, &n, nullptr) == FALSE || n == 0) {
        return false;
      }
      written += n;
    }
    return true;
  }

  [[nodiscard]] std::uint64_t size_at_open() const override { return m_size; }

 private:
  unique_file m_file;
  // Taken once at opening; append does not change it.
  std::uint64_t m_size;
};

}  // namespace

std::unique_ptr<appended_file> open_appended_file(const std::string& path) {
  const std::wstring target = wide(path);
  make_parents(target);
  // With append access alone every write lands at the end. FILE_FLAG_OPEN_REPARSE_POINT opens a
  // link (symbolic link, junction) itself rather than what it points to, which is then refused
  // below, as is a file with another name elsewhere (a hard link). Shared for deletion too: the
  // user may delete the file to start it again while the program runs, as the README says.
  HANDLE handle = ::CreateFileW(target.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Owned before the checks below, so a refused file is closed on return.
  unique_file file(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK || ::GetFileInformationByHandle(file.get(), &info) == FALSE ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks > 1) {
    return nullptr;
  }
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. A file just created
  // gives 0.
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return std::make_unique<appended_handle>(std::move(file), size);
}

}  // namespace quillane
