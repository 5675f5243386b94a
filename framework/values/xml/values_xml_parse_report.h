#pragma once
// The one record a failed read of an XML document writes: "parse error"
// with the reason under the operation's tag, or, when the XML library could
// not even start, "XMLPlatformUtils::Initialize() error" under tag 0.
#include <cstdint>

#include "framework/base/log/base_log.h"
#include "framework/values/xml/values_xml_reader.h"

namespace tuvo {

void ReportXmlParseFailure(BaseLog& log, int32_t tag, const XmlParseResult& result);

}  // namespace tuvo
