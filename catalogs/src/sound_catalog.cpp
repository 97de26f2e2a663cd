// "myinstants_list": argument checks, the result cache and the fetch of one list page.
#include "catalogs/sound_catalog.hpp"

#include "common/blocking.hpp"
#include "common/http_client.hpp"
#include "common/text.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>

namespace gantrove::catalogs {
namespace {

using Clock = std::chrono::steady_clock;

// The sentences returned as error text by list and fetch_page. The last five are followed by
// detail or describe what the site sent.
constexpr std::string_view kBadPage = "Page must be between 1 and 200.";
constexpr std::string_view kBadSearch = "Enter a search of up to 100 characters.";
constexpr std::string_view kUnsupportedList = "Unsupported MyInstants list.";
constexpr std::string_view kInvalidPage = "Invalid MyInstants page.";
constexpr std::string_view kUnreachable = "Could not reach MyInstants: ";
constexpr std::string_view kErrorStatus = "MyInstants returned an error: ";
constexpr std::string_view kUnreadable = "Could not read MyInstants results: ";
constexpr std::string_view kTooLarge = "MyInstants returned an unexpectedly large page.";
constexpr std::string_view kBadEncoding = "MyInstants returned an invalid page encoding.";

// Pages 1 through 200 are accepted. Page 0 or 201 is rejected before any cache or network access.
constexpr std::uint32_t kLastPage = 200;
constexpr std::size_t kQueryLimit = 100;  // bytes of the trimmed query
// A redirect is followed only to https on the site's own host, and only twice per request.
constexpr unsigned kRedirectsFollowed = 2;

// A list kind as callers name it, and the site path its pages live under.
struct SoundList {
  std::string_view kind;
  std::string_view path;
};
constexpr std::array<SoundList, 4> kLists{{
    {"popular", "/en/best_of_all_time/gb/"},
    {"trending", "/en/index/gb/"},
    {"recent", "/en/recent/"},
    {"search", "/en/search/"},
}};

// A linear search of kLists. An unknown kind gives null, and list then answers kUnsupportedList.
const SoundList* list_named(std::string_view kind) {
  for (const SoundList& list : kLists)
    if (list.kind == kind) return &list;
  return nullptr;
}

// The page's address: the list's path and its form-encoded query ("name" for a search, then
// "page" above the first page).
std::string list_url(std::string_view root, const SoundList& list, std::string_view query, std::uint32_t page) {
  // For example, "popular" page 1 gives root + "/en/best_of_all_time/gb/", "recent" page 3 gives
  // root + "/en/recent/?page=3", and "search" for "cat" page 2 gives root +
  // "/en/search/?name=cat&page=2".
  std::string pairs;
  if (list.kind == "search") pairs = "name=" + form_urlencode(query);
  if (page > 1) pairs += (pairs.empty() ? "page=" : "&page=") + std::to_string(page);
  return std::string(root) + std::string(list.path) + (pairs.empty() ? "" : "?" + pairs);
}

// Every lookup first drops entries at least kSoundPageLifetime old, so an expired page is never
// returned. A poisoned lock counts as a miss, and the page is fetched again.
std::optional<SoundPage> cached_page(SoundPageCache& cache, const std::string& key, Clock::time_point now) {
  auto entries = cache.lock();
  if (entries.poisoned()) return std::nullopt;
  std::erase_if(*entries, [now](const auto& entry) { return now - entry.second.fetched_at >= kSoundPageLifetime; });
  auto found = entries->find(key);
  if (found == entries->end()) return std::nullopt;
  return found->second.page;
}

// A full cache is emptied entirely rather than trimmed, then the page is stored, replacing any
// entry with the same key.
void store_page(SoundPageCache& cache, const std::string& key, const SoundPage& page, Clock::time_point now) {
  auto entries = cache.lock();
  if (entries.poisoned()) return;
  if (entries->size() >= kSoundPageCacheEntries) entries->clear();
  entries->insert_or_assign(key, SoundPageEntry{now, page});
}

// A body that is too large or unreadable gets its own message. No reply, an aborted transfer and
// any other kind are all reported as the site being unreachable.
std::string transfer_failure(const http_client::Failure& failure) {
  switch (failure.kind) {
    case http_client::FailureKind::TooLarge: return std::string(kTooLarge);
    case http_client::FailureKind::Body: return std::string(kUnreadable) + failure.text;
    case http_client::FailureKind::NoReply:
    case http_client::FailureKind::Aborted: break;
  }
  return std::string(kUnreachable) + failure.text;
}

}  // namespace

// Absent page counts are written as null, and the keys stay in the order page, totalPages,
// hasNext, data.
std::string write_sound_page(const SoundPage& page) {
  using Json = nlohmann::ordered_json;  // keys in the order they are added
  Json sounds = Json::array();
  for (const MyInstantsSound& s : page.data) sounds.push_back({{"id", s.id}, {"title", s.title}, {"url", s.url}, {"mp3", s.mp3}});
  Json out = Json::object();
  out["page"] = page.page;
  out["totalPages"] = page.total_pages ? Json(*page.total_pages) : Json();
  out["hasNext"] = page.has_next ? Json(*page.has_next) : Json();
  out["data"] = std::move(sounds);
  // The page's texts are valid UTF-8 (the page was checked before it was parsed).
  return compact_json_text(out);
}

// root_ stays empty when the site's root does not parse or has no host. Every list call that
// misses the cache then fails with kInvalidPage.
SoundCatalog::SoundCatalog(MyInstantsSite site) : site_(std::move(site)) {
  if (auto root = parse_url(site_.root); root && root->host) root_ = std::move(*root);
}

boost::asio::awaitable<std::expected<SoundPage, std::string>> SoundCatalog::list(
    SoundPageCache& cache, std::string kind, std::string query, std::uint32_t page) const {
  auto fail = [](std::string_view sentence) { return std::unexpected(std::string(sentence)); };
  // The checks run in this order, so a bad page is reported before a bad query or list kind.
  if (page < 1 || page > kLastPage) co_return fail(kBadPage);
  const std::string trimmed(text::trim_white_space(query));
  // The limit counts bytes, not characters, after white space is trimmed.
  if (trimmed.size() > kQueryLimit) co_return fail(kBadSearch);
  const SoundList* list = list_named(kind);
  if (!list) co_return fail(kUnsupportedList);
  if (list->kind == "search" && trimmed.empty()) co_return fail(kBadSearch);

  // Every kind keys its query, even one whose address leaves it out.
  const std::string key = kind + ":" + trimmed + ":" + std::to_string(page);
  if (auto hit = cached_page(cache, key, site_.now())) co_return std::move(*hit);

  const std::string url = list_url(site_.root, *list, trimmed, page);
  // This also guards fetch_page, whose redirect rule dereferences root_.
  if (!root_ || !parse_url(url)) co_return fail(kInvalidPage);
  auto fetched = co_await fetch_page(url, page);
  // Only successes are cached, so a failure is tried again by the next call.
  if (fetched) store_page(cache, key, *fetched, site_.now());
  co_return fetched;
}

boost::asio::awaitable<std::expected<SoundPage, std::string>> SoundCatalog::fetch_page(std::string url,
                                                                                      std::uint32_t page) const {
  http_client::Request request;
  request.url = std::move(url);
  request.headers = {{"User-Agent", std::string(kSoundCatalogUserAgent)}};
  request.timeout = std::chrono::seconds(10);
  request.max_body_bytes = kMyInstantsPageLimit;
  request.stop_at_error_status = true;
  request.trust_anchor_file = site_.trust_anchor_file;
  request.client = client_;
  request.redirects.max_follow = kRedirectsFollowed;
  request.redirects.fail_when_not_followed = false;
  // The root's host is copied into the rule, so a redirect to another host, or to any scheme but
  // https, is not followed.
  request.redirects.allow = [host = *root_->host](const Url& target) {
    return target.scheme == "https" && target.host == host;
  };

  auto reply = co_await http_client::fetch(std::move(request));
  if (!reply) co_return std::unexpected(transfer_failure(reply.error()));
  // Any 4xx or 5xx status is an error, worded by status_error_text from the status and the reply's
  // URL.
  if (reply->status >= 400 && reply->status <= 599) {
    co_return std::unexpected(std::string(kErrorStatus) + http_client::status_error_text(reply->status, reply->url));
  }
  // Invalid UTF-8 is refused before parsing, because write_sound_page relies on the page's texts
  // being valid.
  if (!text::valid_utf8(reply->body)) co_return std::unexpected(std::string(kBadEncoding));

  // A parse of a large page takes a while: it runs beside the runtime's workers, not on one.
  std::function<std::expected<SoundPage, std::string>()> parse =
      [html = std::make_shared<const std::string>(std::move(reply->body)), page, root = *root_,
       limit = site_.parse_time_limit] { return parse_myinstants_page(*html, page, root, limit); };
  co_return co_await run_on_own_thread("gantrove-scrape", std::move(parse));
}

}  // namespace gantrove::catalogs
