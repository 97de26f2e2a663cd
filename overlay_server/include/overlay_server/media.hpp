// The media store that OBS pages play sounds and images from, and the generated test tone.
#pragma once

#include "overlay_server/state.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::overlay {

// The refusals of storing an upload (each answered with 415).
inline constexpr std::string_view kStoreUnsupportedType = "This media format is not supported by OBS output.";
inline constexpr std::string_view kStoreUnavailable = "OBS output storage is unavailable.";
inline constexpr std::string_view kStoreMoveFailed = "Could not save media for OBS output on this PC.";
inline constexpr std::string_view kStoreLockUnusable = "Sound output cache is unavailable.";

// True for the eight content types that OBS output accepts (exact, lower case, no parameters).
bool allowed_media_type(std::string_view content_type);

// Moves the received file at `temp_path` into the store under `id` and records it. Call with the
// store locked. Returns the refusal text, or nothing when stored.
std::optional<std::string_view> store_cached_audio(AudioCache& store, const std::string& id,
                                                   const std::string& content_type,
                                                   const std::filesystem::path& temp_path,
                                                   std::uint64_t size);

// The stored entry for `id`, or null. Call with the store locked.
std::shared_ptr<const CachedAudio> find_cached_audio(const AudioCache& store, const std::string& id);

// Creates the store's directory if needed and checks that it is ours alone: a real directory
// owned by this user that nobody else can write to.
bool ensure_private_directory(const std::filesystem::path& dir);

// A 660 Hz tone of 0.33325 s as a 5,376-byte WAVE file (8 kHz, mono, 16-bit).
std::string test_tone_wav();

}  // namespace gantrove::overlay
