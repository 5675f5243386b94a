#pragma once
// The text form of one key's values, readable and editable by an operator:
//
//   ; SOFTWARE\Orvane\Tuvo\tuvo.rec\conf
//   "UtilSystemInfo.controlPeriod"=dword:000003e8
//   "path"="Acme\\Rec"
//   "blob"=hex:01,02,ff
//
// One value per line. Blank lines and lines starting with ";" or "#" are
// ignored; spaces and tabs may surround the line, the "=" and the commas;
// CRLF line ends are accepted. Names and strings are in double quotes with
// the escapes \\ \" \n \r \t and \xHH (any byte). dword takes 1 to 8 hex
// digits; hex takes two-digit bytes separated by commas (none for empty).
// Two values whose names differ only in letter case make the file malformed.
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_value.h"

namespace tuvo::platform {

struct StoreTextError {
  int line = 0;  // 1-based
  std::string what;
};

// Fills `values` in file order. False, with `error` set, when malformed.
bool ParseStoreText(std::string_view text, std::vector<RegistryValue>& values, StoreTextError& error);

// The text ParseStoreText reads back as `values`; `keyPath` becomes the
// comment on the first line.
std::string FormatStoreText(std::string_view keyPath, const std::vector<RegistryValue>& values);

// One value as a line of the file, without the line end.
std::string FormatValueLine(const RegistryValue& value);

// `text` with the escapes of a quoted name (\\ \" \n \r \t \xHH), without
// the quotes: how a name appears in listings.
std::string EscapeText(std::string_view text);

// A name or path as it appears in a message: escaped, and one longer than
// `limit` bytes cut to that prefix with its full length noted, so an error
// line stays one short line whatever an operator typed.
std::string MessageText(std::string_view text, size_t limit = 96);

// Bytes as two lower-case hex digits each, separated by commas: "01,02,ff".
std::string FormatHexBytes(const std::vector<uint8_t>& bytes);

// The value of one hex digit (either case); -1 for any other character.
int HexDigit(char c);

// Letter case folded for comparing names (ASCII letters only).
std::string FoldCase(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tuvo::platform
