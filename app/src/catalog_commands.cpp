#include "app/catalog_commands.hpp"

#include "app/commands.hpp"
#include "catalogs/gifts.hpp"
#include "catalogs/now_playing.hpp"
#include "catalogs/sound_catalog.hpp"
#include "overlay_server/state.hpp"

// The web service's address is the build's (GANTROVE_SERVICE_ROOT); without one the gift
// catalogue answers from its cache only.
#ifndef GANTROVE_SERVICE_ROOT
#define GANTROVE_SERVICE_ROOT ""
#endif

namespace gantrove::app {
namespace {

std::expected<std::filesystem::path, std::string> data_directory(const Invocation& inv) {
  if (!inv.app) return std::unexpected("the application is not running");
  std::string dir = inv.app->data_dir();
  if (dir.empty()) return std::unexpected("the user data directory is unknown");
  return std::filesystem::path(std::move(dir));
}

// One client for the whole process, made by the first call that needs it. It is never destroyed:
// its kept-alive TLS connections would otherwise be closed at exit, possibly after the TLS
// library's own exit handler has run.
const catalogs::SoundCatalog& sound_catalog() {
  static const catalogs::SoundCatalog* catalog = new catalogs::SoundCatalog();
  return *catalog;
}

}  // namespace

boost::asio::awaitable<void> get_gift_catalog(Invocation inv) {
  auto force_refresh = take_arg<bool>(inv, "forceRefresh");
  if (!force_refresh) co_return;
  catalogs::GiftFeed feed;
  feed.service_root = GANTROVE_SERVICE_ROOT;
  auto catalog = co_await catalogs::get_gift_catalog(std::move(feed), data_directory(inv), *force_refresh);
  if (!catalog) {
    inv.responder->reject(catalog.error());
    co_return;
  }
  inv.responder->resolve_json_text(catalogs::write_gift_catalog(*catalog));
}

boost::asio::awaitable<void> myinstants_list(Invocation inv) {
  auto* state = take_state<overlay::OverlayServerHandle>(inv, "state");
  if (!state) co_return;
  const overlay::OverlayServerHandle handle = *state;  // kept for the whole call
  auto kind = take_arg<std::string>(inv, "kind");
  if (!kind) co_return;
  auto query = take_arg<std::string>(inv, "query");
  if (!query) co_return;
  auto page = take_arg<std::uint32_t>(inv, "page");
  if (!page) co_return;
  auto sounds = co_await sound_catalog().list(handle->sound_pages, std::move(*kind), std::move(*query), *page);
  if (!sounds) {
    inv.responder->reject(sounds.error());
    co_return;
  }
  inv.responder->resolve_json_text(catalogs::write_sound_page(*sounds));
}

boost::asio::awaitable<void> now_playing(Invocation inv) {
  auto track = co_await catalogs::now_playing();
  if (!track) {
    inv.responder->reject(track.error());
    co_return;
  }
  inv.responder->resolve(*track ? catalogs::to_json(**track) : Json(nullptr));
}

}  // namespace gantrove::app
