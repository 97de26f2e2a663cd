// What an update needs, made at test time: minisign keys and signatures from Debian's minisign,
// gzip packages, and an https server with a test certificate authority serving the manifest
// and the packages. The updater trusts that authority and installs into a temporary folder.
#pragma once

#include "desktop/context.hpp"
#include "desktop/plugins/updater_testing.hpp"
#include "fake_server.hpp"
#include "gzip.hpp"
#include "support/base64.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace gantrove::desktop::plugins::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using test::gzip;

class UpdateFixture {
 public:
  UpdateFixture()
      : dir_(make_dir()), server_([this](const test::Request& r) { return answer(r); }, &ca_) {
    // The TLS server writes with SSL_write, which raises SIGPIPE when the updater hangs up early
    // (an oversized manifest): the test process must outlive that.
    std::signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directory(dir_ / "install");
    write_file(target(), "old program");
    std::filesystem::permissions(target(), std::filesystem::perms(0755));
    plugins::testing::set_updater_trust_anchor_file(ca_.ca_file());
    plugins::testing::set_updater_install_path(target());
  }
  ~UpdateFixture() {
    plugins::testing::set_updater_trust_anchor_file(std::nullopt);
    plugins::testing::set_updater_install_path(std::nullopt);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path target() const { return dir_ / "install" / "gantrove"; }
  std::string url(const std::string& path) const { return server_.base_url() + path; }
  const test::FakeServer& server() const { return server_; }

  // A key pair named `name`; answers the configured form of its public key.
  std::string make_key(const std::string& name) {
    run("minisign -G -f -W -p " + (dir_ / (name + ".pub")).string() + " -s " + (dir_ / (name + ".key")).string());
    return base64_encode(read_file(dir_ / (name + ".pub")));
  }

  // The manifest form of a signature of `bytes` by the key `name`.
  std::string sign(const std::string& name, std::string_view bytes, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1 file:gantrove.gz") {
    const auto file = dir_ / "package.gz";
    write_file(file, bytes);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / (name + ".key")).string() +
        " -m " + file.string() + " -t '" + trusted_comment + "'");
    return base64_encode(read_file(dir_ / "package.gz.minisig"));
  }

  // What the server answers at `path` ("Gantrove/latest.json", "gantrove.gz", ...).
  void serve(const std::string& path, std::string body) {
    std::lock_guard g(mutex_);
    files_["/" + path] = std::move(body);
  }

  // The context an application with this update configuration would run with.
  Context context(const std::string& pubkey, const std::string& version = "1.9.12") const {
    Context c;
    c.version = version;
    Capability main;
    main.windows = {"main"};
    for (const char* command : {"check", "download", "install", "download_and_install"})
      main.permissions.push_back(Permission{std::string("plugin:updater|") + command, {}, false});
    c.permissions = PermissionAuthority({main});
    c.plugin_settings["updater"] = {{"endpoints", Json::array({url("Gantrove/latest.json")})}, {"pubkey", pubkey}};
    return c;
  }

  // Files in the install folder besides the target (left-overs of a failed install).
  std::size_t strays() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "install")) n += entry.path() != target();
    return n;
  }

  // A program of `size` bytes that is not all alike.
  static std::string program(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& b : bytes) b = static_cast<char>(random() % 16);
    return bytes;
  }

 private:
  static std::filesystem::path make_dir() {
    char path[] = "/tmp/gantrove-update-test-XXXXXX";
    if (!mkdtemp(path)) throw std::runtime_error("temporary folder");
    return path;
  }
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
      throw std::runtime_error("failed: " + command);
  }
  test::Response answer(const test::Request& r) {
    std::lock_guard g(mutex_);
    auto it = files_.find(r.path());
    if (it == files_.end()) {
      test::Response missing;
      missing.status = 404;
      return missing;
    }
    test::Response found;
    found.body = it->second;
    // Pieces, so that a package arrives in more than one chunk.
    found.piece_size = 64 * 1024;
    return found;
  }

  std::filesystem::path dir_;
  test::TestCa ca_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  test::FakeServer server_;
};

}  // namespace gantrove::desktop::plugins::testing
