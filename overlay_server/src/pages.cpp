// The two pages that OBS loads. They hold only their titles for now; the full pages come with
// the front end.
#include "internal.hpp"

namespace gantrove::overlay::detail {

std::string_view overlay_page() {
  static constexpr std::string_view kPage =
      "<!doctype html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>Gantrove overlay</title>\n"
      "<style>html,body{margin:0;background:transparent;overflow:hidden}</style>\n"
      "</head>\n"
      "<body></body>\n"
      "</html>\r\n";
  return kPage;
}

std::string_view sound_output_page() {
  static constexpr std::string_view kPage =
      "<!doctype html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>Gantrove sound output</title>\n"
      "<style>html,body{margin:0;background:transparent;overflow:hidden}</style>\n"
      "</head>\n"
      "<body></body>\n"
      "</html>\r\n";
  return kPage;
}

}  // namespace gantrove::overlay::detail
