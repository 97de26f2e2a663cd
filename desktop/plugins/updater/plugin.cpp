// The "updater" plugin: settings from the context, the pending update, and the jobs that fetch,
// verify and install on a thread of their own.
#include "desktop/plugins/updater.hpp"

#include "common/url.hpp"
#include "desktop/context.hpp"
#include "download.hpp"
#include "hooks.hpp"
#include "install.hpp"
#include "manifest.hpp"
#include "minisign.hpp"

#include <pthread.h>

#include <mutex>
#include <thread>

namespace gantrove::desktop::plugins {
namespace {

using namespace updater;

constexpr const char* kNotConfigured = "updates are not configured";
// The manifest is fetched with a 1 MiB cap and a 30-second total limit; the package below with a
// 256 MiB cap and no total limit.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr auto kManifestTime = std::chrono::seconds(30);
constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;

// Page script: installs window.__GANTROVE__.updater once the bridge exists, retrying at
// DOMContentLoaded if it does not yet. check() wraps a non-null record into a frozen update with
// download, install and downloadAndInstall. Progress callbacks are kept in a map by rid and fed
// from one shared listener on the download event; a callback is removed when its command settles,
// unless a later call has replaced it.
constexpr const char* kPageScript = R"JS((() => {
  const EVENT = 'updater://download';
  const install = () => {
    const bridge = window.__GANTROVE__;
    if (!bridge) return false;
    if (bridge.updater) return true;
    const call = (command, args) => bridge.invoke('plugin:updater|' + command, args);
    const handlers = new Map();
    let listening = null;
    const ensureListening = () => listening || (listening = Promise.resolve(bridge.listen(EVENT, (event) => {
      const data = event && event.payload;
      const handler = data && handlers.get(data.rid);
      if (!handler) return;
      try {
        handler('data' in data ? { event: data.event, data: data.data } : { event: data.event });
      } catch (error) {
        console.error(error);
      }
    })));
    const withEvents = async (command, rid, onEvent) => {
      if (typeof onEvent === 'function') {
        await ensureListening();
        handlers.set(rid, onEvent);
      }
      try {
        return await call(command, { rid });
      } finally {
        if (handlers.get(rid) === onEvent) handlers.delete(rid);
      }
    };
    const update = (record) => Object.freeze({
      ...record,
      download: (onEvent) => withEvents('download', record.rid, onEvent),
      install: () => call('install', { rid: record.rid }),
      downloadAndInstall: (onEvent) => withEvents('download_and_install', record.rid, onEvent),
    });
    const api = Object.freeze({
      async check() {
        const record = await call('check', {});
        return record ? update(record) : null;
      },
    });
    Object.defineProperty(bridge, 'updater', { value: api, enumerable: true });
    return true;
  };
  if (!install()) document.addEventListener('DOMContentLoaded', install, { once: true });
})();
)JS";

// Built afresh by read_settings for every command, so a configuration change takes effect on the
// next call.
struct Settings {
  std::string endpoint;
  PublicKey key;
  Version current;
  std::string current_text;
};

// Fails closed: no key or no endpoint, no updates.
std::expected<Settings, std::string> read_settings(const App* app) {
  // A missing app or context is treated the same as missing updater settings.
  const Context* found = app ? app->context() : nullptr;
  if (!found) return std::unexpected(kNotConfigured);
  const Context& context = *found;
  const Json* updater = context.plugin_settings.contains("updater") ? &context.plugin_settings["updater"] : nullptr;
  if (!updater || !updater->is_object()) return std::unexpected(kNotConfigured);
  const Json endpoints = updater->value("endpoints", Json::array());
  const std::string pubkey = updater->value("pubkey", std::string());
  // Every one of these gaps gives the same not-configured message, e.g. {"pubkey": ""} or
  // {"endpoints": []}.
  if (pubkey.empty() || !endpoints.is_array() || endpoints.empty() || !endpoints[0].is_string())
    return std::unexpected(kNotConfigured);
  auto key = read_public_key(pubkey);
  if (!key) return std::unexpected(key.error());
  // Only the first endpoint is used; further entries are ignored.
  auto endpoint = parse_url(endpoints[0].get<std::string>());
  if (!endpoint || endpoint->scheme != "https") return std::unexpected("the update address is not an https URL");
  auto current = parse_version(context.version);
  if (!current) return std::unexpected("this build's version is not a semantic version");
  // The endpoint is stored normalised through href(); the version is kept both parsed, for
  // comparison, and as text, for the record.
  return Settings{endpoint->href(), *key, std::move(*current), context.version};
}

std::filesystem::path running_executable() {
  std::error_code ec;
  // Reads the Linux /proc link to the running file; on error the path is empty, which run_job
  // turns into an error.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// Runs `job` on a thread of its own; a thread that cannot start rejects the call.
void detach(const std::shared_ptr<Responder>& responder, std::function<void()> job) {
  // std::thread throws system_error when no thread can start; catching it rejects the call so it
  // still gets an answer. The job is moved into a detached thread and must hold everything it
  // needs.
  try {
    std::thread([job = std::move(job)] {
      // Linux thread names are limited to 15 characters, which this one exactly fills.
      pthread_setname_np(pthread_self(), "gantrove-update");
      job();
    }).detach();
  } catch (const std::system_error& e) {
    responder->reject(std::string("the update could not start: ") + e.what());
  }
}

// One update found by check, shared by the plugin and its running jobs through shared_ptr; rid,
// release and key are filled in before it is published and not written after.
struct Pending {
  std::uint32_t rid = 0;
  Release release;
  PublicKey key;
  std::mutex mutex;  // over the two below
  // Tested and set under the mutex by deliver before a job starts and cleared when the job ends,
  // so at most one job runs per update.
  bool busy = false;
  // Set only after the signature has been verified, so install only ever reads verified bytes.
  std::optional<std::string> package;  // downloaded and verified
};

// The object the page script turns into an update; date becomes null when the manifest has none,
// and rawJson carries the whole manifest.
Json record_of(const Pending& p, const std::string& current) {
  return Json{{"rid", p.rid},
              {"currentVersion", current},
              {"version", p.release.version_text},
              {"date", p.release.date ? Json(*p.release.date) : Json(nullptr)},
              {"body", p.release.notes},
              {"rawJson", p.release.raw}};
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  std::string page_script() const override { return kPageScript; }

  // Returns false for unknown commands. The delivery commands map to (download, install): download
  // gives (true, false), install (false, true), download_and_install (true, true).
  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "check") {
      check(inv);
    } else if (command == "download" || command == "install" || command == "download_and_install") {
      deliver(inv, command != "install", command != "download");
    } else {
      return false;
    }
    return true;
  }

 private:
  void check(Invocation& inv) {
    auto settings = read_settings(inv.app);
    if (!settings) return void(inv.responder->reject(settings.error()));
    // The job captures this, so the plugin must outlive it; the settings are moved in and the
    // responder shared.
    detach(inv.responder, [this, settings = std::move(*settings), responder = inv.responder] {
      auto text = https_get(settings.endpoint, {kMaxManifestBytes, kManifestTime});
      if (!text) return void(responder->reject("could not fetch the update manifest: " + text.error()));
      auto release = read_manifest(*text, platform_key());
      if (!release) return void(responder->reject(release.error()));
      // An equal or older version resolves with null, which the page script turns into no update.
      if (release->version <= settings.current) return void(responder->resolve(nullptr));
      if (!release->package)
        return void(responder->reject("the update has no package for this system (" +
                                      std::string(platform_key()) + ")"));
      auto pending = std::make_shared<Pending>();
      pending->release = std::move(*release);
      pending->key = settings.key;
      {
        // Each newer check replaces the pending update under a fresh rid, so a rid from an earlier
        // check is no longer found.
        std::lock_guard g(mutex_);
        pending->rid = next_rid_++;
        pending_ = pending;
      }
      responder->resolve(record_of(*pending, settings.current_text));
    });
  }

  void deliver(Invocation& inv, bool download, bool install) {
    // The key is checked again: an application without one never installs anything.
    if (auto settings = read_settings(inv.app); !settings) return void(inv.responder->reject(settings.error()));
    auto rid = take_argument<std::uint32_t>(inv, "rid");
    if (!rid) return void(inv.responder->reject(rid.error()));
    std::shared_ptr<Pending> pending;
    {
      std::lock_guard g(mutex_);
      // Only the latest pending update can be delivered; a stale rid leaves pending empty and is
      // rejected below.
      if (pending_ && pending_->rid == *rid) pending = pending_;
    }
    if (!pending) return void(inv.responder->reject("there is no pending update " + std::to_string(*rid) +
                                                    "; check for updates again"));
    {
      std::lock_guard g(pending->mutex);
      // busy is tested and set under one lock, so two commands for the same update cannot both
      // start; e.g. install while a download runs is turned away.
      if (pending->busy) return void(inv.responder->reject("the update is already being downloaded or installed"));
      if (!download && !pending->package) return void(inv.responder->reject("download the update before installing it"));
      pending->busy = true;
    }
    // Each event goes only to the calling window, tagged with the rid the page script uses to find
    // its callback; data is left out when null, matching the script's 'data' in check.
    auto events = [app = inv.app, window = inv.window_label, rid = *rid](const char* event, Json data) {
      Json payload = {{"rid", rid}, {"event", event}};
      if (!data.is_null()) payload["data"] = std::move(data);
      app->emit_to(window, std::string(kDownloadEvent), std::move(payload));
    };
    detach(inv.responder, [this, pending, download, install, events, responder = inv.responder] {
      auto done = run_job(*pending, download, install, events);
      {
        // busy is cleared before answering, so a command sent in reply to the answer is not turned
        // away as busy.
        std::lock_guard g(pending->mutex);
        pending->busy = false;
      }
      if (done) responder->resolve(nullptr);
      else responder->reject(done.error());
    });
  }

  using Events = std::function<void(const char*, Json)>;

  std::expected<void, std::string> run_job(Pending& pending, bool download, bool install, const Events& events) {
    if (download) {
      auto package = fetch_package(pending, events);
      if (!package) return package;
    }
    if (!install) return {};
    // A test install path, when set, takes the place of the running executable.
    std::filesystem::path target = detail::test_install_path().value_or(executable_);
    if (target.empty()) return std::unexpected("the update cannot find the running program");
    // The job is the only one at work on this update (busy), so the package stays as it is.
    return install_package(*pending.package, target);
  }

  // Downloads and verifies the package unless that was done before; reports its arrival.
  std::expected<void, std::string> fetch_package(Pending& pending, const Events& events) {
    {
      std::lock_guard g(pending.mutex);
      // A package already verified is not fetched again; the three events are still sent, with the
      // whole size as one chunk, so the page sees the usual sequence.
      if (pending.package) {
        const auto size = pending.package->size();
        events("Started", Json{{"contentLength", size}});
        events("Progress", Json{{"chunkLength", size}});
        events("Finished", nullptr);
        return {};
      }
    }
    DownloadProgress progress;
    // These callbacks capture by reference and are only called during the https_get below, while
    // the captured values are alive.
    progress.started = [&](std::optional<std::uint64_t> length) {
      events("Started", length ? Json{{"contentLength", *length}} : Json::object());
    };
    progress.chunk = [&](std::size_t length) { events("Progress", Json{{"chunkLength", length}}); };
    // No total time limit for the package: a slow download goes on as long as data keeps arriving,
    // up to the size cap.
    auto bytes = https_get(pending.release.package->url, {kMaxPackageBytes, std::nullopt}, progress);
    if (!bytes) return std::unexpected("could not download the update: " + bytes.error());
    // Finished is sent before verification, so a signature failure can follow a Finished event.
    events("Finished", nullptr);
    if (auto valid = verify_signature(pending.key, *bytes, pending.release.package->signature); !valid)
      return valid;
    std::lock_guard g(pending.mutex);
    pending.package = std::move(*bytes);
    return {};
  }

  std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::shared_ptr<Pending> pending_;
  // Resolved once, when the plugin is constructed.
  const std::filesystem::path executable_ = running_executable();
};

}  // namespace

// Each call creates an independent plugin with its own pending update and rid counter.
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace gantrove::desktop::plugins
