#pragma once
// Prints what an SSP reader finds in a byte stream, one block per message
// and one line per fault, for a person reading a capture.
#include <ostream>
#include <string>
#include <string_view>

#include "framework/transport/ssp/ssp_reader.h"

namespace tuvo::tools {

// Bytes below 0x20, 0x7F and above, '"' and '\' as escapes; the text is
// printed between double quotes.
std::string Quoted(std::string_view bytes);

class DecodePrinter : public SspReaderSink {
 public:
  explicit DecodePrinter(std::ostream& out) : out_(out) {}
  bool OnMessage(SspReceived& received) override;
  void OnError(const SspReadError& error) override;
  int Messages() const { return messages_; }

 private:
  std::ostream& out_;
  int messages_ = 0;
};

}  // namespace tuvo::tools
