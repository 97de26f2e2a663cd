/*
 * Writes a gzip package out as an executable beside the target and swaps it in by rename.
 * install_package creates a randomly named temporary file in the target's directory, unpacks into
 * it while hashing every byte written, syncs and rereads the file to compare hashes, copies the
 * old file's mode and renames over the target. TempFile owns the descriptor and unlinks the
 * temporary on every early return; only a successful rename calls keep(). The directory is synced
 * last so the new entry is flushed too.
 */
#include "install.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace gantrove::desktop::plugins::updater {
namespace {

// The unpacked executable may not grow past this (a bound on a hostile package's expansion).
constexpr std::uint64_t kMaxExecutableBytes = 1ULL << 30;
// Size of the inflate output buffer and of the read-back buffer, each a 256 KiB std::array on the
// stack.
constexpr std::size_t kPiece = 256 * 1024;

std::string system_error(int error) { return std::strerror(error); }

// The file being written; removed unless it was renamed into place.
class TempFile {
 public:
  // Takes ownership of an already open descriptor; the destructor closes it and, unless keep() was
  // called, unlinks the path.
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_;
  // Set only after the rename has succeeded; until then destruction removes the file.
  bool kept_ = false;
};

std::expected<std::unique_ptr<TempFile>, std::string> create_beside(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.parent_path();
  // Eight random bytes give sixteen hex digits plus the terminator, e.g. target /opt/g/gantrove
  // becomes /opt/g/.gantrove.update-<16 hex>; the same directory keeps the later rename on one
  // filesystem.
  std::array<unsigned char, 8> random{};
  randombytes_buf(random.data(), random.size());
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, random.data(), random.size());
  auto path = dir / ("." + target.filename().string() + ".update-" + hex);
  // O_EXCL fails if the name already exists and O_NOFOLLOW refuses a symlink, so only a newly
  // created file is opened; it stays 0600 until fchmod.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    // Permission and read-only-filesystem errors get a message naming the folder; any other errno
    // is reported as its strerror text.
    if (error == EACCES || error == EPERM || error == EROFS)
      return std::unexpected("Gantrove's folder " + dir.string() +
                             " is not writable, so the update cannot replace the program there");
    return std::unexpected("the update could not be written next to Gantrove: " + system_error(error));
  }
  return std::make_unique<TempFile>(path, fd);
}

// Loops because write may store fewer bytes than asked; EINTR retries, and a zero or negative
// return otherwise ends with the errno text.
std::expected<void, std::string> write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected("the update could not be written: " + system_error(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Unpacks the gzip stream into the file, hashing what is written.
std::expected<void, std::string> unpack(std::string_view package, int fd, crypto_generichash_state& hash) {
  z_stream z{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer instead of raw zlib data.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected("the update could not be unpacked");
  // Calls inflateEnd on every return path out of this function.
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, &inflateEnd);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(package.data()));
  z.avail_in = static_cast<uInt>(package.size());
  std::array<unsigned char, kPiece> out;
  std::uint64_t total = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    z.next_out = out.data();
    z.avail_out = out.size();
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return std::unexpected("the update package is damaged");
    const std::size_t produced = out.size() - z.avail_out;
    total += produced;
    // Checked before the piece is written, so the piece that crosses 1 GiB never reaches the file.
    if (total > kMaxExecutableBytes) return std::unexpected("the unpacked update is larger than 1 GiB");
    if (auto written = write_all(fd, out.data(), produced); !written) return written;
    // The hash covers exactly the bytes passed to write_all, which read_back later compares
    // against the file.
    crypto_generichash_update(&hash, out.data(), produced);
    // Input used up with no output and no stream end means the gzip data stops early; without this
    // the loop would keep calling inflate with nothing to feed it.
    if (status == Z_OK && produced == 0 && z.avail_in == 0) return std::unexpected("the update package is cut short");
  }
  // Only the first gzip member is read; any byte after its trailer, a second member included, is
  // an error.
  if (z.avail_in != 0) return std::unexpected("the update package has bytes after its end");
  return {};
}

// Reads the written file back and compares its hash with what was meant to be written.
std::expected<void, std::string> read_back(int fd, const std::filesystem::path& path,
                                           const std::array<unsigned char, 32>& expected) {
  // fsync first so the written data is on disk before it is reread through a second descriptor
  // opened by path.
  if (::fsync(fd) != 0) return std::unexpected("the update could not be saved: " + system_error(errno));
  int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return std::unexpected("the written update could not be read back: " + system_error(errno));
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, expected.size());
  std::array<unsigned char, kPiece> buffer;
  ssize_t n;
  // read returns 0 at end of file; EINTR retries, while any other error breaks out with n negative
  // and is reported below as a mismatch.
  while ((n = ::read(in, buffer.data(), buffer.size())) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    crypto_generichash_update(&hash, buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(in);
  std::array<unsigned char, 32> actual{};
  crypto_generichash_final(&hash, actual.data(), actual.size());
  if (n < 0 || actual != expected) return std::unexpected("the written update does not match the package");
  return {};
}

// The mode of the file being replaced (executable bits included), or 0755.
mode_t target_mode(const std::filesystem::path& target) {
  struct stat st {};
  // Keeps all permission bits of the old file, setuid, setgid and sticky included, and makes sure
  // the owner can read and run it: 0644 becomes 0744. A missing or non-regular target gives 0755.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return (st.st_mode & 07777) | S_IRUSR | S_IXUSR;
  return 0755;
}

void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure is ignored here: the rename has already happened by now.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> install_package(std::string_view package, const std::filesystem::path& target) {
  // sodium_init must succeed before randombytes_buf and the hash functions are used; calling it
  // again is harmless.
  if (sodium_init() < 0) return std::unexpected("the signature library could not start");
  auto file = create_beside(target);
  if (!file) return std::unexpected(file.error());
  crypto_generichash_state hash;
  std::array<unsigned char, 32> digest{};
  crypto_generichash_init(&hash, nullptr, 0, digest.size());
  if (auto unpacked = unpack(package, (*file)->fd(), hash); !unpacked) return unpacked;
  crypto_generichash_final(&hash, digest.data(), digest.size());
  if (auto same = read_back((*file)->fd(), (*file)->path(), digest); !same) return same;
  // fchmod acts on the open descriptor, so the mode lands on the file just written and verified.
  if (::fchmod((*file)->fd(), target_mode(target)) != 0)
    return std::unexpected("the update could not be made executable: " + system_error(errno));
  // rename within one directory replaces the target in one step; if it fails, TempFile's
  // destructor deletes the temporary and the old program stays as it was.
  if (::rename((*file)->path().c_str(), target.c_str()) != 0)
    return std::unexpected("the update could not replace " + target.string() + ": " + system_error(errno));
  (*file)->keep();
  sync_directory(target.parent_path());
  return {};
}

}  // namespace gantrove::desktop::plugins::updater
