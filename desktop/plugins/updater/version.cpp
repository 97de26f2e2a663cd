/*
 * Parses semantic version text into a Version and orders versions by precedence. parse_version
 * splits off build metadata after the first "+", then pre-release identifiers after the first "-",
 * and requires what remains to be exactly three dot-separated numbers. Helpers check each piece.
 * operator<=> compares major, minor and patch numerically, then pre-release identifiers pairwise
 * through compare_identifier, and never looks at build.
 */
#include "version.hpp"

#include <charconv>

namespace gantrove::desktop::plugins::updater {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A numeric part: digits without a leading zero (0 itself is fine).
std::optional<unsigned long long> number(std::string_view s) {
  // all_digits rejects the empty string, and the second test rejects a leading zero, so "01" fails
  // while "0" passes.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  // from_chars reports result_out_of_range for values past unsigned long long, such as
  // "18446744073709551616", which then yields nullopt.
  if (std::from_chars(s.data(), s.data() + s.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

// Identifiers of [0-9A-Za-z-], none empty; numeric ones of the pre-release without leading zeros.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    // An empty identifier catches an empty input and leading, trailing or doubled dots, as in
    // "alpha..1".
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
        return std::nullopt;
    // Build identifiers (pre_release false) may keep leading zeros, so "+001" is accepted.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::weak_ordering compare_identifier(const std::string& a, const std::string& b) {
  // Numeric identifiers rank below alphanumeric ones. For example, "9" against "10" compares
  // lengths 1 and 2, so it is less, while "alpha" against "beta" compares as ASCII text.
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Without leading zeros, a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::weak_ordering::less : std::weak_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::weak_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (pre_release.empty() || other.pre_release.empty())
    return pre_release.empty() <=> other.pre_release.empty();
  for (std::size_t i = 0; i < pre_release.size() && i < other.pre_release.size(); ++i)
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  // When the shared identifiers are equal, the shorter list ranks lower: "alpha" is below
  // "alpha.1".
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // Searched only after build is cut off, so a "-" inside build metadata is not taken as a
  // pre-release.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  // Both dots are needed, and a third dot leaves "." in the patch part, which number() then
  // rejects.
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, first));
  // For "1.2.3", first is 1 and second is 3, so minor is substr(2, 1), which is "2".
  auto minor = number(text.substr(first + 1, second - first - 1));
  auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace gantrove::desktop::plugins::updater
