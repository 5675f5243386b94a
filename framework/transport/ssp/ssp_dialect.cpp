/*
 * Builds the option sets that steer the shared SSP reader. Each starts from the struct's defaults,
 * so an option left unassigned here follows any change of its default.
 */
#include "framework/transport/ssp/ssp_dialect.h"

#include "framework/transport/ssp/ssp_limits.h"

namespace tuvo {

SspDialect SspFramingDialect() {
  SspDialect d;
  d.name = "framing";
  d.highBytesInWords = false;
  d.dropFF = true;
  d.maxTokenBytes = kSspMaxTokenBytes;
  d.tokenLoopNamesPreviousToken = true;
  d.ctrlCResets = false;
  d.refuseLengthBelowOne = true;
  d.trailer = SspTrailer::kRequired;
  return d;
}

SspDialect SspTcpSspDialect() {
  SspDialect d;
  d.name = "tcp-ssp";
  d.highBytesInWords = true;
  d.maxTokenBytes = kSspMaxTokenBytes;
  d.ctrlCResets = true;
  d.trailer = SspTrailer::kOptional;
  d.writesLengthZero = true;
  return d;
}

SspDialect SspCodecDialect() {
  SspDialect d;
  d.name = "codec";
  d.highBytesInWords = false;
  d.emptyValueOnTab = false;
  d.emptyValueOnCR = false;
  d.maxTokenBytes = 0;
  d.extraFieldIsSession = false;
  d.keepBareNames = true;
  // With no payload read, the line end after the data items delivers the message and the trailer
  // state is never entered.
  d.readsPayload = false;
  d.trailer = SspTrailer::kNone;
  d.writerFromValues = true;
  return d;
}

}  // namespace tuvo
