// UTF-8 decoding with the replacement of maximal ill-formed subsequences, and
// the display form built on it.
#include "diagnostics/display_text.h"

namespace plotweave::diagnostics {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Decoded decode_utf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  // The range the second byte must fall into, by lead byte (so that overlong
  // forms, surrogates and code points beyond U+10FFFF are ill-formed there).
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0FU;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return {0xFFFD, i, false};
    const unsigned char next = byte(at + i);
    const unsigned char from = i == 1 ? low : 0x80;
    const unsigned char to = i == 1 ? high : 0xBF;
    if (next < from || next > to) return {0xFFFD, i, false};
    code_point = (code_point << 6U) | (next & 0x3FU);
  }
  return {code_point, length, true};
}

void append_display_text(std::string& out, std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of printable ASCII go over as they are.
    std::size_t run = at;
    while (run < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[run]);
      if (c < 0x20 || c >= 0x7F) break;
      ++run;
    }
    out.append(bytes.substr(at, run - at));
    at = run;
    if (at == bytes.size()) break;
    const Decoded decoded = decode_utf8(bytes, at);
    if (!decoded.well_formed || is_control(decoded.code_point)) {
      out.append(kReplacement);
    } else {
      out.append(bytes.substr(at, decoded.length));
    }
    at += decoded.length;
  }
}

std::string to_display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_display_text(out, bytes);
  return out;
}

}  // namespace plotweave::diagnostics
