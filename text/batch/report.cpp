/*
 * Turns the results of a batch into text: JSON for the report, and plain lines for the summary and
 * the progress. Text from outside passes through ForEachCharacter, which splits it into valid
 * characters and invalid bytes, so that JsonString and XmlSafeUtf8 put out valid UTF-8 whatever
 * they are given. JsonEntry makes one input's object, and JsonReport joins such finished objects
 * with the counts of a Tally, which Add has filled before. Nothing here writes to a file or
 * terminal; the strings go back to the caller.
 */
#include "batch/report.h"

#include <cinttypes>
#include <cstdio>

#include <unicode/utf8.h>

namespace zamwp::batch {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls each(c, piece) for the characters of bytes in order, piece the
// bytes of c; c is negative for a byte that is not part of valid UTF-8.
template <typename Each>
void ForEachCharacter(std::string_view bytes, Each each) {
  // U8_NEXT reads unsigned bytes and moves i past what it read, at least one byte, so the loop
  // ends. The offsets are 32-bit: bytes has to be shorter than 2 GiB.
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    each(c, bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

// The format must take exactly one double. The decimal mark follows the process's numeric locale,
// and JsonReport needs a point.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Duration(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounding comes before the split, so the seconds never show as 60: 59.6 gives "1:00", and 3725
  // gives "1:02:05". Negative input is made 0 first, as its conversion to an unsigned type would
  // be undefined.
  const auto total = static_cast<std::uint64_t>(seconds + 0.5);
  char text[48];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", total / 3600, static_cast<unsigned>(total / 60 % 60),
                  static_cast<unsigned>(total % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(total / 60), static_cast<unsigned>(total % 60));
  }
  return text;
}

}  // namespace

std::string XmlSafeUtf8(std::string_view bytes) {
  std::string out;
  // Only a first guess: a forbidden control of one byte grows to the three bytes of the
  // replacement.
  out.reserve(bytes.size());
  ForEachCharacter(bytes, [&](UChar32 c, std::string_view piece) {
    // Only characters XML cannot hold are replaced; &, < and quotes pass unchanged, so whoever
    // writes the attribute still has to escape them.
    const bool forbidden = c < 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
    out.append(forbidden ? kReplacement : piece);
  });
  return out;
}

std::string JsonString(std::string_view bytes, bool* exact) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  bool valid = true;
  ForEachCharacter(bytes, [&](UChar32 c, std::string_view piece) {
    if (c < 0) {
      // Only a replaced byte makes the result inexact; the escapes below can be read back without
      // loss.
      valid = false;
      out.append(kReplacement);
      return;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out.append(escape);
        } else {
          out.append(piece);
        }
    }
  });
  out.push_back('"');
  if (exact != nullptr) *exact = valid;
  return out;
}

std::string JsonPathFields(std::string_view name, std::string_view path) {
  bool exact = true;
  // The name goes in unescaped, so it must hold nothing JSON would escape.
  std::string out = "\"" + std::string(name) + "\": " + JsonString(path, &exact);
  if (!exact) {
    out += ", \"" + std::string(name) + "_hex\": \"";
    char digits[3];
    for (const char c : path) {
      // The cast to unsigned char comes first because char may be signed: the byte E9 would
      // otherwise widen to ffffffe9 and be cut to "ff". The bytes 61 E9 give "61e9".
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += digits;
    }
    out += '"';
  }
  return out;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Converted: return "converted";
    case Outcome::Failed: return "failed";
    case Outcome::Skipped: return "skipped";
    case Outcome::Interrupted: return "interrupted";
  }
  // Reached only by a value without a case above.
  return "failed";
}

std::string JsonEntry(const ReportEntry& entry) {
  std::string out = "{" + JsonPathFields("input", entry.input);
  out += ", ";
  out += entry.output.empty() ? std::string("\"output\": null") : JsonPathFields("output", entry.output);
  out += ", \"status\": \"";
  out += OutcomeName(entry.outcome);
  out += "\", \"messages\": [";
  for (std::size_t i = 0; i < entry.messages.size(); ++i) {
    if (i != 0) out += ", ";
    out += "{\"number\": " + std::to_string(entry.messages[i].number) +
           ", \"text\": " + JsonString(entry.messages[i].text) + "}";
  }
  out += "]";
  // Without a verdict both fields are left out, even if untravelled holds codes.
  if (!entry.verdict.empty()) {
    out += ", \"verdict\": " + JsonString(entry.verdict) + ", \"untravelled\": [";
    for (std::size_t i = 0; i < entry.untravelled.size(); ++i) {
      const ReportCode& code = entry.untravelled[i];
      if (i != 0) out += ", ";
      out += "{\"code\": " + JsonString(code.name) + ", \"count\": " + std::to_string(code.count) +
             ", \"reason\": " + JsonString(code.reason) + "}";
    }
    out += "]";
  }
  out += "}";
  return out;
}

// Only converted inputs add to the bytes, so the size in the summary leaves out failed, skipped
// and interrupted ones. The seconds are left to the caller.
void Tally::Add(Outcome outcome, std::uint64_t inputBytes) {
  switch (outcome) {
    case Outcome::Converted:
      ++converted;
      bytes += inputBytes;
      break;
    case Outcome::Failed: ++failed; break;
    case Outcome::Skipped: ++skipped; break;
    case Outcome::Interrupted: ++interrupted; break;
  }
}

std::string Size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const double value = static_cast<double>(bytes);
  // The unit is chosen before rounding: 1536 gives "1.5 KiB", and one byte under a MiB gives
  // "1024.0 KiB".
  if (bytes < (1u << 20)) return Format("%.1f KiB", value / 1024.0);
  if (bytes < (1ull << 30)) return Format("%.1f MiB", value / (1024.0 * 1024.0));
  return Format("%.1f GiB", value / (1024.0 * 1024.0 * 1024.0));
}

std::string SummaryLine(const Tally& tally) {
  std::string line = std::to_string(tally.converted) + " converted, " + std::to_string(tally.failed) + " failed, " +
                     std::to_string(tally.skipped) + " skipped";
  if (tally.interrupted != 0) line += ", " + std::to_string(tally.interrupted) + " interrupted";
  // The rate counts failed files too, but not skipped or interrupted ones: 12 converted and 1
  // failed in 0.84 s give 15.5. With no time measured it is 0.
  const std::size_t files = tally.converted + tally.failed;
  line += ", " + Size(tally.bytes) + " in " + Format("%.2f s", tally.seconds);
  const double rate = tally.seconds > 0 ? static_cast<double>(files) / tally.seconds : 0;
  line += " (" + Format("%.1f", rate) + " files per second)";
  return line;
}

std::string JsonReport(std::string_view command, const Tally& tally, const std::vector<std::string>& entries) {
  std::string out =
      "{\"command\": " + JsonString(command) + ",\n \"converted\": " + std::to_string(tally.converted) +
      ", \"failed\": " + std::to_string(tally.failed) + ", \"skipped\": " + std::to_string(tally.skipped) +
      ", \"interrupted\": " + std::to_string(tally.interrupted) + ", \"bytes\": " + std::to_string(tally.bytes) +
      ", \"seconds\": " + Format("%.3f", tally.seconds) + ",\n \"files\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The entries go in as they are, so each must already be a complete JSON object. The comma
    // comes before every entry but the first, so none trails.
    out += i == 0 ? "\n  " : ",\n  ";
    out += entries[i];
  }
  out += "\n ]}\n";
  return out;
}

std::string ProgressLine(std::size_t done, std::size_t total, std::uint64_t bytesDone, std::uint64_t bytesTotal,
                         double seconds) {
  std::string line =
      std::to_string(done) + " of " + std::to_string(total) + " files, " + Size(bytesDone) + " of " + Size(bytesTotal);
  if (seconds > 0 && done > 0) {
    line += ", " + Format("%.1f files/s", static_cast<double>(done) / seconds);
    // The check keeps the unsigned subtraction from wrapping and the division from dividing by
    // zero.
    if (bytesDone > 0 && bytesTotal >= bytesDone) {
      // Estimated from bytes, not files, as sizes differ: 25 of 100 MiB in 10 s leaves 10 * 75 /
      // 25 = 30 s, shown as "0:30 left".
      const double left = seconds * static_cast<double>(bytesTotal - bytesDone) / static_cast<double>(bytesDone);
      line += ", " + Duration(left) + " left";
    }
  }
  return line;
}

}  // namespace zamwp::batch
