// Time to scrape a 5 MB MyInstants list page (the largest the catalogue reads), against gumbo's
// own parse and clean-up of the same bytes with its default allocator, measured in the same run.
#include "catalogs/sound_catalog.hpp"

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Cards as the site writes them, with the usual surrounding markup, up to `size` bytes.
std::string list_page(std::size_t size) {
  std::string html = "<!DOCTYPE html><html><head><title>Best sounds - Page 1 of 3</title></head><body><div id=\"instants_container\">";
  for (int i = 0; html.size() < size - 200; ++i) {
    const std::string id = "sound-number-" + std::to_string(i);
    html += "<div class=\"instant\"><div class=\"circle small-button-background\" style=\"background-color:#1E8E3E\"></div>"
            "<button class=\"small-button\" onclick=\"play('/media/sounds/" + id + ".mp3', 'loader-" + std::to_string(i) +
            "', '" + id + "')\" title=\"Play " + id + " sound\" type=\"button\"></button>"
            "<a href=\"/en/instant/" + id + "/\" class=\"instant-link link-secondary\">Sound &amp; number " +
            std::to_string(i) + "</a></div>\n";
  }
  html += "</div></body></html>";
  html.resize(size, ' ');
  return html;
}

template <class Run>
double best_ms(int rounds, Run run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string html = list_page(5'242'880);
  const auto root = *gantrove::parse_url("https://www.myinstants.com");
  std::size_t sounds = 0;
  const double ours = best_ms(5, [&] { sounds = gantrove::catalogs::parse_myinstants_page(html, 1, root)->data.size(); });
  const double gumbo = best_ms(5, [&] {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
    gumbo_destroy_output(&options, out);
  });
  std::printf("sound page parse, 5 MiB page, %zu sounds: %.1f ms; gumbo parse and clean-up alone: %.1f ms; ratio %.2f\n",
              sounds, ours, gumbo, ours / gumbo);
}
