/*
 * Turns a failed parse result into one error log record, its message and tag chosen by whether the
 * library started.
 */
#include "framework/values/xml/values_xml_parse_report.h"

namespace tuvo {

void ReportXmlParseFailure(BaseLog& log, int32_t tag, const XmlParseResult& result) {
  if (result.libraryFailed) {
    log.Error(0, BaseString("XMLPlatformUtils::Initialize() error"), BaseString(result.error));
  } else {
    log.Error(tag, BaseString("parse error"), BaseString(result.error));
  }
}

}  // namespace tuvo
