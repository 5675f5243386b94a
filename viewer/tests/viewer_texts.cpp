#include "viewer/tests/viewer_texts.h"

#include <iconv.h>

#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tuvo::viewer::test {
namespace {

// The shipped trees are Shift_JIS (CP932), as every configuration file.
std::string FromCp932(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(in.size() * 3 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

// The information control answers a key such as
// "/string/viewer/app/component/CVPageDlg/m_BtnTop" with the value of that
// node of the language's tree: every element with a value, by its path.
std::map<std::string, std::string> ViewerTexts(const std::string& language) {
  const std::filesystem::path file =
      std::filesystem::path(TUVO_SOURCE_DIR) / "viewer/sample/conf" /
      (language == "JPN" ? "localized.JP_config.xml" : "localized.EG_config.xml");
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = FromCp932(bytes.str());
  // The declaration names the bytes' encoding, which the text no longer has.
  const size_t declared = text.find("encoding=\"Shift_JIS\"");
  if (declared != std::string::npos) text.replace(declared, 20, "encoding=\"UTF-8\"");
  std::map<std::string, std::string> texts;
  std::vector<std::string> path;
  QXmlStreamReader xml(QByteArray::fromStdString(text));
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      path.push_back(xml.name().toString().toStdString());
      if (path.size() > 1 && xml.attributes().hasAttribute("value")) {
        std::string key;
        for (size_t i = 1; i < path.size(); ++i) key += "/" + path[i];  // below the root element
        texts[key] = xml.attributes().value("value").toString().toStdString();
      }
    } else if (token == QXmlStreamReader::EndElement && !path.empty()) {
      path.pop_back();
    }
  }
  return texts;
}

}  // namespace tuvo::viewer::test
