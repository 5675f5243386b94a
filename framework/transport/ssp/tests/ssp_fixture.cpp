/*
 * Turns text transcripts into byte streams with expected results, and renders what the reader
 * delivers as text, so that tests compare plain strings. LoadFixtures decodes the stream lines
 * through UnescapeFixture but keeps expectation lines as written. They must therefore be spelled
 * exactly as RenderMessage and RenderError spell a result, with the escapes of EscapeFixture and
 * the shortened forms of Describe.
 */
#include "framework/transport/ssp/tests/ssp_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/transport/ssp/ssp_factory_setup.h"
#include "framework/testing/values_fixture.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::test {
namespace {

// Splits at runs of whitespace, so repeated blanks give no empty words and a blank line gives an
// empty list.
std::vector<std::string> SplitBlanks(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Hex(uint8_t byte) {
  // Five chars hold the backslash, the x, two digits and the terminating null.
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

// Up to 64 bytes in full; longer ones as their size and either the one
// byte they repeat ("2000*a") or a hash of them ("23456#1a2b3c4d").
std::string Describe(std::string_view bytes) {
  // An empty value returns here, so bytes[0] below always exists.
  if (bytes.size() <= 64) return EscapeFixture(bytes);
  std::string text = std::to_string(bytes.size());
  if (std::all_of(bytes.begin(), bytes.end(), [&](char b) { return b == bytes[0]; })) {
    return text + "*" + EscapeFixture(bytes.substr(0, 1));
  }
  uint32_t hash = 2166136261U;
  // 32-bit FNV-1a. The cast keeps a byte above 0x7F from being sign-extended into the upper bits
  // of the hash.
  for (const char b : bytes) hash = (hash ^ static_cast<uint8_t>(b)) * 16777619U;
  char hex[16];
  std::snprintf(hex, sizeof hex, "#%08x", hash);
  return text + hex;
}

}  // namespace

std::string UnescapeFixture(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and stands for itself.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out.push_back('\r');
    } else if (c == 'n') {
      out.push_back('\n');
    } else if (c == 't') {
      out.push_back('\t');
    } else if (c == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string EscapeFixture(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    // Blank and "=" separate the rendered items, so "a b=c" becomes "a\x20b\x3Dc".
    if (byte <= 0x20 || byte >= 0x7F || c == '\\' || c == '=') {
      out += Hex(byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<SspFixture> LoadFixtures(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests stable.
  std::sort(files.begin(), files.end());
  std::vector<SspFixture> fixtures;
  for (const auto& file : files) {
    SspFixture fixture;
    fixture.name = file.stem().string();
    std::ifstream in(file, std::ios::binary);
    // The dialects of the latest @ line, which apply to the expectations after it. Stream lines
    // ignore them: all dialects read the same bytes.
    std::vector<std::string> dialects;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
      if (line.starts_with(">* ")) {
        // ">* 3 ab" has its second blank at 4, so the count is "3" and the stream gains "ababab".
        const size_t blank = line.find(' ', 3);
        const int count = std::stoi(line.substr(3, blank - 3));
        const std::string piece = UnescapeFixture(line.substr(blank + 1));
        for (int i = 0; i < count; ++i) fixture.stream += piece;
      } else if (line.starts_with("> ")) {
        fixture.stream += UnescapeFixture(rest);
      } else if (line.starts_with("@ ")) {
        dialects = SplitBlanks(rest);
        if (dialects == std::vector<std::string>{"all"}) dialects = {"framing", "tcp-ssp", "codec"};
        // Indexing creates the entry, so a dialect named without further lines expects no messages
        // and no errors, and still counts in the size check below.
        for (const auto& d : dialects) fixture.expected[d];
      } else if (line[0] == '=' || line[0] == '!' || line[0] == '~') {
        if (dialects.empty()) throw std::runtime_error(fixture.name + ": expectation before any @ line");
        for (const auto& d : dialects) {
          SspExpected& e = fixture.expected[d];
          if (line[0] == '=') e.messages.push_back(rest);
          if (line[0] == '!') e.errors.push_back(rest);
          if (line[0] == '~') e.incomplete = true;
        }
      } else {
        throw std::runtime_error(fixture.name + ": cannot read line: " + line);
      }
    }
    if (fixture.expected.size() != AllDialects().size()) {
      throw std::runtime_error(fixture.name + ": every dialect needs its expectations");
    }
    fixtures.push_back(std::move(fixture));
  }
  return fixtures;
}

std::string RenderMessage(SspReceived& received) {
  std::string text;
  UtilValues values = received.message.GetValues();
  for (int32_t id = values.GetNextLeafId(0); id > 0; id = values.GetNextLeafId(id)) {
    if (!text.empty()) text.push_back(' ');
    const UtilTypedValue value = values.GetValue(id);
    const char* valueText = value.GetStringPtr();
    // A null value is rendered like an empty one, as "path=".
    text += EscapeFixture(values.GetFullPathName(id).View()) + "=" + Describe(valueText ? valueText : "");
  }
  // The session a server transport would look up, where it is not the
  // session field itself.
  const char* session = values.GetStringPtr("/header/session");
  if (received.sessionText != (session != nullptr ? session : "")) {
    text += " session-text=" + EscapeFixture(received.sessionText);
  }
  BaseMemoryBlock payload = received.message.GetData();
  // A valid block of size 0 still shows, as a bare "payload=".
  if (payload.IsValid()) {
    const std::string_view bytes(reinterpret_cast<const char*>(payload.GetData()),
                                 static_cast<size_t>(payload.GetDataSize()));
    text += (text.empty() ? "" : " ") + std::string("payload=") + Describe(bytes);
  }
  return text;
}

// With a subject present the message is left out, so fixtures do not pin its text.
std::string RenderError(const SspReadError& error) { return error.subject.empty() ? error.message : error.subject; }

void EnsureSspSetup() {
  EnsureValuesSetup();
  // Function-local statics are built once, on the first call and in this order after the values
  // setup, and live until the program exits; later calls change nothing here.
  static TuvoFactorySetupWin session;
  static SspFactorySetup ssp;
}

// LoadFixtures takes the number of dialects from this list, and the names that "all" expands to
// there must match the names here.
const std::vector<SspDialect>& AllDialects() {
  static const std::vector<SspDialect> dialects = {SspFramingDialect(), SspTcpSspDialect(), SspCodecDialect()};
  return dialects;
}

}  // namespace tuvo::test
