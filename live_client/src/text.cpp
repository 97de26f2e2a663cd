/*
 * Turns bytes in any encoding of the WHATWG Encoding Standard into UTF-8, and supplies
 * case-mapping and percent-encoding helpers. decode_body takes the charset parameter from a
 * Content-Type, maps its label to a canonical name through the static encodings table, and passes
 * that name to decode. decode lets a byte-order mark win, decodes UTF-8, UTF-16, replacement,
 * x-user-defined and ISO-8859-16 itself, and sends every other encoding to an ICU converter.
 * Malformed input becomes U+FFFD rather than an error.
 */
#include "live_client/text.hpp"

#include "common/text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gantrove::live::text {
namespace {

// Writes one code point as 1 to 4 UTF-8 bytes, chosen by its range; e.g. U+00E9 is below 0x800, so
// it becomes 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9. Callers pass only values up to
// U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// The UTF-8 decoder of the Encoding Standard (maximal subparts become one U+FFFD each).
std::string decode_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    // decode_utf8_at reports whether the sequence at i is valid and how many bytes it spans; a
    // valid sequence is copied through unchanged, and an invalid span of any length yields a
    // single U+FFFD.
    const gantrove::text::Decoded d = gantrove::text::decode_utf8_at(in, i);
    if (d.valid) {
      out.append(in.substr(i, d.size));
    } else {
      append_utf8(out, kReplacement);
    }
    i += d.size;
  }
  return out;
}

// Reads 2-byte code units in the given byte order, pairs surrogates, and turns each unpaired
// surrogate into U+FFFD. The BOM, if any, must already be stripped.
std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  std::optional<char16_t> lead;
  std::size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(in[i]), b1 = static_cast<unsigned char>(in[i + 1]);
    const char16_t unit = big_endian ? static_cast<char16_t>((b0 << 8) | b1)
                                     : static_cast<char16_t>((b1 << 8) | b0);
    // A pending lead takes a trail to form one code point, e.g. D83D then DE00 gives 0x10000 +
    // (0x3D<<10) + 0x200 = U+1F600; any other unit turns the lead into U+FFFD and is then handled
    // as a fresh unit below.
    if (lead) {
      char16_t l = *lead;
      lead.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(l) - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      append_utf8(out, kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  // A lead surrogate left open or a last odd byte at the end of input gives one U+FFFD, and only
  // one even when both happen.
  if (lead || i < in.size()) append_utf8(out, kReplacement);
  return out;
}

// ISO-8859-16 is missing from the ICU data of the platform; its upper half is small enough.
constexpr std::array<char16_t, 96> kIso8859_16High{
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218,
    0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D,
    0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB,
    0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6,
    0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1,
    0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC,
    0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};

// One row of the encodings table: name is the canonical name that encoding_for_label returns and
// that find_encoding and decode match exactly.
struct Encoding {
  std::string_view name;
  const char* icu;  // ICU converter, or null when decoded here
  // Lowercase labels, matched against a label after it is trimmed and lowercased.
  std::vector<std::string_view> labels;
};

// The encodings and labels of the WHATWG Encoding Standard.
const std::vector<Encoding>& encodings() {
  static const std::vector<Encoding> table{
      {"UTF-8", nullptr,
       {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", "ibm-866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2", "ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
        "iso_8859-2:1987", "l2", "latin2"}},
      {"ISO-8859-3", "ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
        "iso_8859-3:1988", "l3", "latin3"}},
      {"ISO-8859-4", "ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
        "iso_8859-4:1988", "l4", "latin4"}},
      {"ISO-8859-5", "ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
        "iso_8859-5", "iso_8859-5:1988"}},
      {"ISO-8859-6", "ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
        "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
        "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7", "ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
        "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8", "ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
        "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10", "ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", "ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", nullptr, {"iso-8859-16"}},
      {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", "windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252", "windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
        "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
        "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254", "windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
        "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK", "gb18030",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
        "iso-ir-58", "x-gbk"}},
      {"gb18030", "gb18030", {"gb18030"}},
      {"Big5", "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS", "windows-31j",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
        "x-sjis"}},
      {"EUC-KR", "windows-949",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
        "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement", nullptr,
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
        "replacement"}},
      {"UTF-16BE", nullptr, {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", nullptr,
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", nullptr, {"x-user-defined"}},
  };
  return table;
}

// Looks up by canonical name only, case-sensitively, not by label; a label passed here gives null,
// which decode treats as UTF-8.
const Encoding* find_encoding(std::string_view name) {
  for (const Encoding& e : encodings()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Where the Encoding Standard's tables differ from the platform's ICU data.
struct ByteOverride {
  unsigned char byte;
  char16_t code_point;
};
constexpr std::array<ByteOverride, 2> kKoi8UOverrides{{{0xAE, 0x045E}, {0xBE, 0x040E}}};
constexpr std::array<ByteOverride, 1> kWindows1255Overrides{{{0xCA, 0x05BA}}};

// The callback's context: non-null for the gb18030 decoder, which reads a lone 0x80 as U+20AC.
void substitute_fffd(const void* context, UConverterToUnicodeArgs* args, const char* units,
                     int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  // The callback runs once per malformed sequence; clearing err lets ucnv_toUnicode continue after
  // writing the one replacement unit.
  UChar replacement = 0xFFFD;
  if (context && length == 1 && static_cast<unsigned char>(units[0]) == 0x80) replacement = 0x20AC;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// Runs an ICU converter over the whole input in one flushing call, replacing bad sequences through
// substitute_fffd, then patches the bytes listed in the override tables.
std::string decode_icu(std::string_view in, const char* converter) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(converter, &err), &ucnv_close);
  // A converter that fails to open falls back to UTF-8 decoding rather than reporting an error.
  if (U_FAILURE(err) || !conv) return decode_utf8(in);
  // Only the pointer's null or non-null state is read by the callback; being static, it outlives
  // the converter.
  static const bool gb18030 = true;
  // GBK's row also names the gb18030 converter, so GBK input gets the lone-0x80 handling too.
  const bool is_gb18030 = std::string_view(converter) == "gb18030";
  ucnv_setToUCallBack(conv.get(), &substitute_fffd, is_gb18030 ? &gb18030 : nullptr, nullptr,
                      nullptr, &err);
  icu::UnicodeString u;
  // Twice the input plus 16 units, at least 64; if ICU still reports overflow, the loop below
  // keeps converting into the same buffer and appending each chunk.
  std::vector<UChar> buffer(std::max<std::size_t>(64, in.size() * 2 + 16));
  const char* source = in.data();
  const char* const limit = in.data() + in.size();
  for (;;) {
    UChar* target = buffer.data();
    err = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, buffer.data() + buffer.size(), &source, limit, nullptr,
                   true, &err);
    u.append(buffer.data(), static_cast<int32_t>(target - buffer.data()));
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
  }
  // Single-byte encodings give one UTF-16 unit per byte, so a byte's unit sits at its index.
  std::span<const ByteOverride> overrides;
  if (std::string_view(converter) == "KOI8-U") overrides = kKoi8UOverrides;
  if (std::string_view(converter) == "windows-1255") overrides = kWindows1255Overrides;
  // A length mismatch means some byte did not give exactly one unit, so indexes no longer line up
  // and the overrides are skipped; e.g. 3 bytes giving 3 units lets byte 1's override replace unit
  // 1.
  if (!overrides.empty() && static_cast<std::size_t>(u.length()) == in.size()) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      for (const ByteOverride& o : overrides) {
        if (static_cast<unsigned char>(in[i]) == o.byte) {
          u.setCharAt(static_cast<int32_t>(i), o.code_point);
        }
      }
    }
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

// Uses the root locale, so no language-specific rules apply; the result can differ in length from
// the input.
std::string to_lower(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::string out;
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string to_upper(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::string out;
  u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Keeps letters, digits and "-._~" and writes every other byte as %XX in uppercase hex; it works
// on bytes, so a space becomes "%20" and a two-byte UTF-8 character becomes two triplets.
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

namespace {
// ASCII whitespace of the WHATWG standards, which labels and parameters are trimmed of: narrower
// than White_Space (no vertical tab, nothing beyond ASCII).
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Returns a view into s, so the result lives only as long as the caller's string.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

// The label is trimmed and passed through ascii_lower before being searched in every row's labels;
// e.g. " Latin1 " becomes "latin1", which gives "windows-1252". The returned view points into the
// static table, so it stays valid.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const std::string key = gantrove::text::ascii_lower(trim_ascii(label));
  for (const Encoding& e : encodings()) {
    if (std::ranges::find(e.labels, std::string_view(key)) != e.labels.end()) return e.name;
  }
  return std::nullopt;
}

// Walks the parameters after the first ';' and returns the value of the first one named charset,
// matched after trimming and lowercasing; e.g. text/html; charset="utf\-8" gives utf-8.
std::optional<std::string> charset_parameter(std::string_view content_type) {
  std::size_t i = content_type.find(';');
  const std::size_t n = content_type.size();
  while (i != std::string_view::npos && i < n) {
    ++i;  // past ";"
    std::size_t name_start = i;
    while (i < n && content_type[i] != '=' && content_type[i] != ';') ++i;
    const std::string name = gantrove::text::ascii_lower(trim_ascii(content_type.substr(name_start, i - name_start)));
    // Input ending in a name with no '=' ends the search, even if no charset was seen.
    if (i >= n) return std::nullopt;
    // A parameter without '=' is skipped, and the next one is read.
    if (content_type[i] == ';') continue;
    ++i;  // past "="
    while (i < n && ascii_space(content_type[i])) ++i;
    std::string value;
    // Quoted values keep everything up to the closing quote, and a backslash makes the next
    // character literal; anything between the closing quote and the next ';' is dropped.
    if (i < n && content_type[i] == '"') {
      for (++i; i < n && content_type[i] != '"'; ++i) {
        if (content_type[i] == '\\' && i + 1 < n) ++i;
        value += content_type[i];
      }
      // With no later ';' this is npos, which ends the loop.
      i = content_type.find(';', i);
    } else {
      std::size_t end = content_type.find(';', i);
      value = std::string(trim_ascii(content_type.substr(i, end == std::string_view::npos ? n - i : end - i)));
      i = end;
    }
    // An empty value, as in charset=, is still returned, as an empty string.
    if (name == "charset") return value;
  }
  return std::nullopt;
}

// Takes a canonical name as given by encoding_for_label, not a raw label.
std::string decode(std::string_view bytes, std::string_view encoding) {
  // A byte-order mark takes precedence over the label.
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);

  const Encoding* e = find_encoding(encoding);
  // Unknown names fall back to UTF-8.
  if (!e || e->name == "UTF-8") return decode_utf8(bytes);
  if (e->name == "UTF-16BE") return decode_utf16(bytes, true);
  if (e->name == "UTF-16LE") return decode_utf16(bytes, false);
  // Any non-empty input becomes exactly one U+FFFD; empty input stays empty.
  if (e->name == "replacement") {
    std::string out;
    if (!bytes.empty()) append_utf8(out, kReplacement);
    return out;
  }
  if (e->name == "x-user-defined") {
    std::string out;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      // Bytes from 0x80 map into U+F780 to U+F7FF; e.g. 0x80 gives U+F780 and 0xFF gives U+F7FF.
      append_utf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
    }
    return out;
  }
  if (e->name == "ISO-8859-16") {
    std::string out;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      // Bytes below 0xA0 map to the same code point; higher bytes index the table from 0, e.g.
      // 0xA0 reads entry 0.
      append_utf8(out, b < 0xA0 ? b : kIso8859_16High[b - 0xA0]);
    }
    return out;
  }
  // Every row with a null converter is handled above, so e->icu is not null here.
  return decode_icu(bytes, e->icu);
}

// Defaults to UTF-8 when there is no charset parameter or its label is unknown; a byte-order mark
// still overrides either choice inside decode.
std::string decode_body(std::string_view bytes, std::string_view content_type) {
  std::string_view encoding = "UTF-8";
  if (auto label = charset_parameter(content_type)) {
    if (auto found = encoding_for_label(*label)) encoding = *found;
  }
  return decode(bytes, encoding);
}

}  // namespace gantrove::live::text
