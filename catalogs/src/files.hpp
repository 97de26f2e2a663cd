// File helpers of the catalogues: bounded reads and the temporary file that is moved over its
// target. Every descriptor is opened close-on-exec.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace gantrove::catalogs::files {

// The whole of a regular file of at most `cap` bytes. The file is opened without waiting, so a
// FIFO or a device is refused (invalid_argument) rather than blocked on; a larger file gives
// file_too_large.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path, std::size_t cap);

// A new file in a directory, named ".tmp" and six random ASCII letters and digits, created
// exclusively (mode 0600); removed when dropped unless it was moved over its target.
class TempFile {
 public:
  static std::expected<TempFile, std::error_code> create(const std::filesystem::path& dir);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  // Writes all of `bytes` and closes the file.
  std::expected<void, std::error_code> write_all(std::string_view bytes);
  // Renames the file over `target`, replacing it.
  std::expected<void, std::error_code> move_to(const std::filesystem::path& target);

 private:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;  // empty once moved into place
};

}  // namespace gantrove::catalogs::files
