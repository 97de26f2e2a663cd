// The media store: uploads to "/cache-audio/<id>", downloads from "/audio/<id>", the test tone.
#include "overlay_server/media.hpp"

#include "internal.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gantrove::overlay {

using namespace detail;

namespace {

// Each type is compared whole and case-sensitively against the Content-Type value, which the head
// parser has already lowercased. A value with parameters such as "audio/wav; codecs=1" matches
// none of them.
constexpr std::array<std::string_view, 8> kMediaTypes{
    "audio/mpeg", "audio/wav", "audio/x-wav", "audio/ogg",
    "image/png",  "image/jpeg", "image/webp", "image/gif",
};

// An absent or blank Origin header passes. Any other value must equal a listed origin exactly once
// it is trimmed.
bool upload_origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
  origin = trim_white_space(origin);
  return origin.empty() || std::ranges::find(allowed, origin) != allowed.end();
}

// Creates the upload's temporary file, private to this user and never through a link. The name
// carries the process id and the clock in nanoseconds; a name already taken is retried with a
// fresh clock reading.
Fd create_upload_file(std::filesystem::path& path) {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  // Without a temporary directory no name can be built, so creation fails before any attempt.
  if (ec) return Fd();
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    long long nanos = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    path = temp / ("gantrove-upload-" + std::to_string(::getpid()) + "-" + std::to_string(nanos));
    // O_EXCL makes a taken name fail with EEXIST instead of opening the existing file, and
    // O_NOFOLLOW refuses a symbolic link at that name. Only EEXIST earns another of the eight
    // attempts.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return Fd(fd);
    if (errno != EEXIST) return Fd();
  }
  return Fd();
}

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    // A zero return counts as failure, so the loop cannot spin without progress.
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// When the body must be in by, having received `received` bytes since `start`: the grace, plus
// the time those bytes are worth at the minimum pace.
Clock::time_point pace_deadline(Clock::time_point start, const ClientPace& pace, std::uint64_t received) {
  // The pace is floored at one byte per second, so the division never divides by zero. Example: at
  // 1000 bytes per second with 5000 bytes received, the deadline is start plus the grace plus 5 s.
  double per_second = static_cast<double>(std::max<std::uint64_t>(pace.upload_bytes_per_second, 1));
  std::chrono::duration<double> worth(static_cast<double>(received) / per_second);
  return start + pace.upload_grace + std::chrono::duration_cast<Clock::duration>(worth);
}

// Copies exactly `length` bytes of the body into the file, in pieces of at most 64 KiB, as long as
// the client keeps up the minimum pace.
bool receive_body(RequestReader& reader, int file, std::uint64_t length, const ClientPace& pace) {
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  const auto start = Clock::now();
  std::uint64_t received = 0;
  while (length > 0) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece));
    std::size_t filled = 0;
    while (filled < piece) {
      // The deadline is recomputed before every read, so it moves forward with each byte received.
      // A client that falls below the pace runs into it, and the read fails.
      reader.set_deadline(pace_deadline(start, pace, received));
      long n = reader.read_some(buffer.get() + filled, piece - filled);
      // Zero means the client closed before sending length bytes; a negative value covers
      // time-outs and errors.
      if (n <= 0) return false;
      filled += static_cast<std::size_t>(n);
      received += static_cast<std::uint64_t>(n);
    }
    if (!write_all(file, buffer.get(), piece)) return false;
    length -= piece;
  }
  return true;
}

void discard_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

bool allowed_media_type(std::string_view content_type) {
  for (auto type : kMediaTypes)
    if (content_type == type) return true;
  return false;
}

bool ensure_private_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  // Parent directories get default permissions, and their errors are left to the checks below;
  // only the last component is made private.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat rather than stat, so a symbolic link at the path fails S_ISDIR instead of being
  // followed. Only write bits for group and others are checked, not read bits.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string_view> store_cached_audio(AudioCache& store, const std::string& id,
                                                   const std::string& content_type,
                                                   const std::filesystem::path& temp_path,
                                                   std::uint64_t size) {
  // The checks come before the rename, so a refused upload leaves its temporary file for the
  // caller to discard. The caller holds the store's lock.
  if (!allowed_media_type(content_type)) return kStoreUnsupportedType;
  if (!ensure_private_directory(store.dir)) return kStoreUnavailable;
  auto target = store.dir / id;
  // rename replaces an earlier file of this id in one step, but only when the temporary directory
  // and the store share a filesystem; otherwise the result is kStoreMoveFailed.
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return kStoreMoveFailed;
  auto entry = std::make_shared<const CachedAudio>(CachedAudio{content_type, target, size});
  auto [it, inserted] = store.entries.insert_or_assign(id, std::move(entry));
  // A repeated id replaces its entry but keeps its first place in order, so order lists each id
  // once.
  if (inserted) store.order.push_back(id);
  return std::nullopt;
}

std::shared_ptr<const CachedAudio> find_cached_audio(const AudioCache& store, const std::string& id) {
  auto it = store.entries.find(id);
  // The shared entry stays valid for the caller even if a later upload replaces it in the map.
  return it == store.entries.end() ? nullptr : it->second;
}

std::string test_tone_wav() {
  // At the 8000 samples per second written below, 2666 mono 16-bit samples last about a third of a
  // second and fill 5332 data bytes.
  constexpr std::uint32_t kSamples = 2666;
  constexpr std::uint32_t kData = kSamples * 2;
  std::string wav;
  wav.reserve(44 + kData);
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    wav.push_back(static_cast<char>(v & 0xFF));
    wav.push_back(static_cast<char>(v >> 8));
  };
  // A 44-byte RIFF header with little-endian numbers: the chunk size is 36 plus the data, then a
  // 16-byte PCM format block with one channel, 8000 Hz, 16000 bytes per second and 2-byte frames
  // of 16 bits.
  wav.append("RIFF");
  u32(36 + kData);
  wav.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  wav.append("data");
  u32(kData);
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    double product = static_cast<double>(i) * 4146.9023027385265;
    double sample = std::sin(product / 8000.0) * 8191.75;
    // The cast through int16_t keeps negative samples in two's complement before u16 writes the
    // low byte first.
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)));
  }
  return wav;
}

namespace detail {

void serve_upload(Fd fd, RequestReader& reader, const Request& request, const ServerSettings& settings,
                  const OverlayServerHandle& state) {
  // The router only sends paths with this prefix here, so the id is everything after the prefix.
  std::string id = request.path.substr(std::string_view("/cache-audio/").size());
  if (!valid_local_id(id))
    return write_http_response(std::move(fd), "404 Not Found", "text/plain", "Not found");
  if (!upload_origin_allowed(request.origin, settings.upload_origins))
    return write_http_response(std::move(fd), "403 Forbidden", "text/plain", "Forbidden");
  if (request.content_length == 0)
    return write_http_response(std::move(fd), "400 Bad Request", "text/plain", "Audio file is empty");

  std::filesystem::path temp_path;
  Fd file = create_upload_file(temp_path);
  if (!file)
    return write_http_response(std::move(fd), "507 Insufficient Storage", "text/plain",
                               "Could not open local OBS storage");
  bool received = receive_body(reader, file.get(), request.content_length, settings.pace);
  // release hands over the descriptor, so Fd does not close it a second time. A failing close can
  // report a write error that write_all did not see, so it also voids the upload.
  if (::close(file.release()) != 0) received = false;
  if (!received) {
    discard_file(temp_path);
    return write_http_response(std::move(fd), "400 Bad Request", "text/plain",
                               "Could not receive the complete audio file");
  }

  std::optional<std::string_view> refusal;
  {
    // The lock covers only the move and the map update, not the time the body takes to arrive.
    auto store = state->audio.lock();
    if (store.poisoned()) refusal = kStoreLockUnusable;
    else refusal = store_cached_audio(*store, id, request.content_type, temp_path, request.content_length);
  }
  if (refusal) {
    discard_file(temp_path);
    // Every refusal, including an unusable lock or store directory, is answered with 415 and the
    // refusal text as the body.
    return write_http_response(std::move(fd), "415 Unsupported Media Type", "text/plain", *refusal);
  }
  write_http_response(std::move(fd), "204 No Content", "text/plain", "");
}

void serve_download(Fd fd, const Request& request, const OverlayServerHandle& state) {
  std::string id = request.path.substr(std::string_view("/audio/").size());
  if (!valid_local_id(id))
    return write_http_response(std::move(fd), "404 Not Found", "text/plain", "Not found");
  std::shared_ptr<const CachedAudio> entry;
  Fd file;
  {
    auto store = state->audio.lock();
    if (!store.poisoned()) entry = find_cached_audio(*store, id);
    // Opened while the store is locked: a new upload of the id replaces file and entry under the
    // same lock, so the bytes sent always belong to the size and type announced.
    if (entry) file = Fd(::open(entry->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!entry) return write_http_response(std::move(fd), "404 Not Found", "text/plain", "Sound unavailable");

  // The head promises entry->size bytes. If anything fails after the head is sent, the early
  // return lets the Fd destructor close the socket with the body short.
  if (!send_all(fd.get(), plain_head("200 OK", entry->content_type, entry->size))) return;
  if (!file) return;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  std::uint64_t left = entry->size;  // never more than the head announced
  while (left > 0) {
    // Each read asks for no more than is still owed, so a file that grew after the upload still
    // sends only the announced size.
    ssize_t n = ::read(file.get(), buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!send_all(fd.get(), std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return;
    left -= static_cast<std::uint64_t>(n);
  }
  close_gracefully(std::move(fd));
}

}  // namespace detail
}  // namespace gantrove::overlay
