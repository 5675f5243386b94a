#pragma once
// Byte-transcript fixtures of the SSP reader (format: fixtures/README.md)
// and the one-line rendering of a received message they are compared with.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/transport/ssp/ssp_dialect.h"
#include "framework/transport/ssp/ssp_reader.h"

namespace tuvo::test {

struct SspExpected {
  std::vector<std::string> messages;  // rendered as RenderMessage does
  std::vector<std::string> errors;    // the record's subject, or its message without one
  bool incomplete = false;            // the stream ends inside a message
};

struct SspFixture {
  std::string name;
  std::string stream;
  std::map<std::string, SspExpected> expected;  // by dialect name
};

// "\r", "\n", "\t", "\\" and "\xHH" decoded; any other byte as it stands.
std::string UnescapeFixture(std::string_view text);
// Bytes outside 0x21..0x7E, "\" and "=" as escapes: a value stays one word.
std::string EscapeFixture(std::string_view bytes);

// Every "*.txt" of the folder, sorted by name. A malformed file throws.
std::vector<SspFixture> LoadFixtures(const std::string& folder);

// "path=value" for every value in the order they were put, then
// "payload=..." when the message has one, joined by blanks.
std::string RenderMessage(SspReceived& received);
std::string RenderError(const SspReadError& error);

// The factories of values, messages and the codec for the whole test
// program.
void EnsureSspSetup();

// The three dialects by name.
const std::vector<SspDialect>& AllDialects();

}  // namespace tuvo::test
