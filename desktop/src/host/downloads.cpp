// Downloads pages start. Only files the application's own pages make are saved (blob: URLs of an
// app page, such as an exported profile file); every other download is cancelled. WebKit would
// save under the suggested name in the download directory and silently replace a file of that
// name, so the destination is decided here: the name's last component only, and a name that is
// taken gets " (1)", " (2)", ... before its extension, created exclusively so that nothing the
// user already has is ever overwritten.
#include "host_app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gantrove::desktop::host {
namespace {

// Enough for any real sequence of exports on one day; past it the download is refused rather
// than probing without end.
constexpr int kMaxNameTries = 1000;

std::string download_directory() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? dir : g_get_home_dir();  // where WebKit itself would save
}

// The suggested name without any directory part; empty when no usable name is left.
std::string last_component(std::string_view suggested) {
  if (auto slash = suggested.rfind('/'); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  if (suggested == "." || suggested == "..") return {};
  return std::string(suggested);
}

// "stem.ext" -> "stem (n).ext"; a leading dot is part of the stem (".hidden" -> ".hidden (1)").
std::string numbered(const std::string& name, int n) {
  if (n == 0) return name;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

// Creates the first free name in `dir` exclusively (never following a link) and answers its path.
std::expected<std::string, std::string> create_unique(const std::string& dir,
                                                      const std::string& name) {
  g_mkdir_with_parents(dir.c_str(), 0755);
  for (int n = 0; n < kMaxNameTries; ++n) {
    std::string path = dir + "/" + numbered(name, n);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::unexpected(std::strerror(errno));
  }
  return std::unexpected("no free file name");
}

// A blob: URL made by an app page, in a web view that shows an app page.
bool from_app_page(const HostApp& app, WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !g_str_has_prefix(uri, "blob:") || !app.allowed_page(uri + 5)) return false;
  WebKitWebView* view = webkit_download_get_web_view(download);
  return view && app.allowed_page(webkit_web_view_get_uri(view));
}

// A download that fails after its file was created leaves no empty file behind.
void on_failed(WebKitDownload* download, GError*, gpointer) {
  const char* destination = webkit_download_get_destination(download);
  gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
  struct stat info{};
  if (path && ::lstat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
    ::unlink(path);
  g_free(path);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const auto& app = *static_cast<const HostApp*>(data);
  std::string name = last_component(suggested ? suggested : "");
  if (!from_app_page(app, download) || name.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto path = create_unique(download_directory(), name);
  gchar* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
  if (!uri) {
    if (path) ::unlink(path->c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  // The file at the destination is the empty one just created for this download.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

void guard_downloads(HostApp& app, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace gantrove::desktop::host
