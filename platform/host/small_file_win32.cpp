#include "small_file.h"

#include <windows.h>

#include <memory>
#include <type_traits>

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
  return unique_file(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::wstring wide(const std::string& utf8) {
  const std::u16string units = utf8_to_utf16_lossy(utf8);
  return std::wstring(units.begin(), units.end());
}

// Each missing folder of the path's parent, from the top.
void make_parents(const std::wstring& path) {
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
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (::ReadFile(file.get(), text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr) == FALSE) {
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

result<success> replace_small_file(const std::string& path, std::string_view text) {
  const std::wstring target = wide(path);
  const std::wstring temporary = target + L".nuevo";
  make_parents(target);
  {
    const unique_file file = open_file(temporary, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file) {
      return last_error("cannot write", path + ".nuevo");
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
                    written == text.size() && ::FlushFileBuffers(file.get()) != FALSE;
    if (!ok) {
      const failure error = last_error("cannot write", path + ".nuevo");
      ::DeleteFileW(temporary.c_str());
      return error;
    }
  }
  if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    const failure error = last_error("cannot replace", path);
    ::DeleteFileW(temporary.c_str());
    return error;
  }
  return success{};
}

}  // namespace quillane
