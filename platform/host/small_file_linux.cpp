#include "small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quillane {

namespace {

class file_descriptor {
 public:
  explicit file_descriptor(int fd) : m_fd(fd) {}
  ~file_descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  [[nodiscard]] int get() const { return m_fd; }
  // Gives up ownership: the destructor then finds -1 and closes nothing.
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// Each missing folder of the path's parent, from the top.
void make_parents(const std::string& path) {
  // The search starts at index 1 so that a leading slash yields no empty name: /a/b/c makes /a and
  // /a/b. The results of mkdir go unchecked, because it also fails for folders that exist; one
  // still missing makes the later open fail.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  // Never blocks on a pipe or a device put in the file's place.
  const file_descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

result<success> replace_small_file(const std::string& path, std::string_view text) {
  make_parents(path);
  // A name of its own, made here and now (O_EXCL): whatever stands at any name in the folder, a
  // link to another file or a pipe, is never opened, followed or written through.
  std::string temporary = path + ".nuevo-XXXXXX";
  file_descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    return make_error(error_code::io_failure, std::string("cannot write beside ") + path + ": " + std::strerror(errno));
  }
  std::size_t written = 0;
  bool ok = true;
  while (ok && written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return make_error(error_code::io_failure, std::string("cannot replace ") + path + ": " + std::strerror(error));
  }
  return success{};
}

namespace {

class appended_descriptor final : public appended_file {
 public:
  appended_descriptor(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

  // When this returns false, part of the bytes may already be in the file; nothing is taken back.
  bool append(std::string_view bytes) override {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(m_fd.get(), bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      written += static_cast<std::size_t>(n);
    }
    return true;
  }

  [[nodiscard]] std::uint64_t size_at_open() const override { return m_size; }

 private:
  file_descriptor m_fd;
  std::uint64_t m_size;
};

}  // namespace

std::unique_ptr<appended_file> open_appended_file(const std::string& path) {
  make_parents(path);
  // O_NONBLOCK: a pipe put in the file's place never holds the open up (and is then refused).
  file_descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  struct stat info {};
  // A file with another name elsewhere (a hard link) is refused too.
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
    return nullptr;
  }
  return std::make_unique<appended_descriptor>(fd.release(), static_cast<std::uint64_t>(info.st_size));
}

}  // namespace quillane
