// The two pages that OBS loads, built from overlay_server/pages/ into one self-contained text
// each (script and style inline) and sent unchanged.
#include "internal.hpp"
#include "overlay_server/page_texts.hpp"

namespace gantrove::overlay::detail {

std::string_view overlay_page() { return kOverlayPageText; }

std::string_view sound_output_page() { return kSoundOutputPageText; }

}  // namespace gantrove::overlay::detail
