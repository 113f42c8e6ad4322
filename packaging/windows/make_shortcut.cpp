// Writes the program's Start-menu shortcut for the setup, which runs it from its temporary
// folder and never installs it:
//   make_shortcut <link file> <target> <working directory> <icon file> <description> <identity>
//                 [<notification activator class id>]
// The file appears whole or not at all: the bytes go to a temporary file beside it, which then
// replaces the link. Exit status 0 on success, 1 on a bad argument, 2 when writing fails.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell_link.h"

namespace {

struct handle_closer {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using file_handle = std::unique_ptr<void, handle_closer>;

// Empty when the file cannot be created.
file_handle create_file(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_handle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

std::u16string text(const wchar_t* argument) { return std::u16string(reinterpret_cast<const char16_t*>(argument)); }

// The system's error code, or 0 once the link holds exactly these bytes.
DWORD write_whole(const std::wstring& path, const std::vector<std::uint8_t>& data) {
  const std::wstring partial = path + L".partial";
  DWORD error = 0;
  if (file_handle file = create_file(partial)) {
    DWORD written = 0;
    if (::WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) == FALSE ||
        ::FlushFileBuffers(file.get()) == FALSE) {
      error = ::GetLastError();
    } else if (written != data.size()) {
      error = ERROR_WRITE_FAULT;
    }
  } else {
    return ::GetLastError();
  }
  if (error == 0 &&
      ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    error = ::GetLastError();
  }
  if (error != 0) ::DeleteFileW(partial.c_str());
  return error;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7 && argc != 8) {
    std::fputs("usage: make_shortcut <link> <target> <working directory> <icon> <description> <identity> [<activator>]\n",
               stderr);
    return 1;
  }
  const quillane::shell_link link{text(argv[2]), text(argv[3]), text(argv[4]),
                                  text(argv[5]), text(argv[6]), argc == 8 ? text(argv[7]) : std::u16string()};
  auto bytes = quillane::shell_link_bytes(link);
  if (!bytes) {
    std::fprintf(stderr, "make_shortcut: %s\n", bytes.error().message.c_str());
    return 1;
  }
  if (const DWORD error = write_whole(argv[1], *bytes); error != 0) {
    std::fprintf(stderr, "make_shortcut: cannot write the link (error %lu)\n", error);
    return 2;
  }
  return 0;
}
