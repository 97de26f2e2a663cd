/*
 * Reads whole regular files under a size cap, and writes files through an exclusively created
 * temporary that is renamed over its target. Each system call goes through `retrying`, which
 * repeats it while it fails with EINTR. Errors are read from errno right after the failing call. A
 * TempFile owns both its descriptor and its path: write_all closes the descriptor, move_to clears
 * the path, and the destructor closes or unlinks whatever is still held, so a TempFile dropped
 * before move_to leaves no file behind.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace gantrove::catalogs::files {
namespace {

// Must be called right after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Interrupted calls are retried here, in one place.
template <class Call>
auto retrying(Call call) {
  // The result type is whatever the call returns (int for open, ssize_t for read and write). A
  // negative result with EINTR repeats the call; any other result is handed back with errno left
  // as the call set it.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Closes the descriptor on every return path of read_regular_file; a negative fd from a failed
// open is left alone.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Each of the six characters is drawn from 62 letters and digits with std::random_device, giving
// 62^6 (about 5.7e10) possible names.
std::string random_name() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(device)];
  return name;
}

// Name collisions are drawn again; this many in a row means something else is wrong.
constexpr int kNameAttempts = 100;

}  // namespace

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path, std::size_t cap) {
  Descriptor file{retrying([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); })};
  if (file.fd < 0) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(last_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // The size from fstat is only a first guess; the loop below enforces the cap again on what is
  // actually read.
  if (static_cast<std::uint64_t>(info.st_size) > cap) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  // The file may grow while it is read: one byte beyond the cap is enough to know.
  for (;;) {
    // For example, with a cap of 10 and a 10-byte file read whole, the buffer grows to 11. If one
    // more byte arrives, have becomes 11, and the next turn refuses the file.
    if (have == bytes.size()) {
      if (have > cap) return std::unexpected(std::make_error_code(std::errc::file_too_large));
      bytes.resize(std::min(cap + 1, have + 65536));
    }
    const ssize_t n = retrying([&] { return ::read(file.fd, bytes.data() + have, bytes.size() - have); });
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Drops the unread tail of the buffer, so a file that shrank while it was read is returned at
  // the length actually read.
  bytes.resize(have);
  return bytes;
}

std::expected<TempFile, std::error_code> TempFile::create(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path path = dir / random_name();
    // O_EXCL makes an existing name fail with EEXIST, which draws a new name. O_NOFOLLOW refuses a
    // symbolic link at the name.
    const int fd = retrying([&] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd >= 0) return TempFile(fd, std::move(path));
    // Any error other than a name collision ends the attempts at once.
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// The moved-from object is left with fd -1 and an empty path, so its destructor does nothing.
TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
  other.path_.clear();
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  // A non-empty path means move_to never succeeded, so the temporary is removed.
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, std::error_code> TempFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retrying([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (n < 0) return std::unexpected(last_error());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A deferred write error (a full disk on a network file system) shows up at close.
  const int closed = ::close(fd_);
  // Set whatever close returned, so the destructor never closes the descriptor a second time; a
  // close interrupted with EINTR is taken as success.
  fd_ = -1;
  if (closed != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> TempFile::move_to(const std::filesystem::path& target) {
  // The source and target must be on one file system for rename to work.
  if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  // Clearing the path keeps the destructor from unlinking the file that now lives at `target`.
  path_.clear();
  return {};
}

}  // namespace gantrove::catalogs::files
