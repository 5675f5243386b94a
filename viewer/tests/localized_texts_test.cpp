// The viewer's localized text trees against the keys its code reads. The
// keys are collected from the sources when the test runs (caption calls,
// caption tables, operation messages, the control-error key table), so a
// caption added to a panel without its texts fails here, naming the key.
// The services' error paths belong here too: the viewer's error list looks
// them up in the same trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "controls/common/record_text.h"
#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/config/config_files.h"
#include "framework/values/message/util_factory_setup_win.h"
#include "framework/values/tree/util_values.h"
#include "viewer/managers/event_mng_wnd.h"
#include "viewer/panels/panel_frame.h"
#include "viewer/records/alarm_records.h"

namespace tuvo::viewer {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TUVO_SOURCE_DIR;
const fs::path kTextFolder = kSource / "viewer/sample/conf";
// The services the information control reads the texts from (the node
// table's Japanese and English slots).
const char* const kTrees[] = {"localized.JP", "localized.EG"};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with comments blanked out (string literals kept, lines kept, so
// that a position still names its line).
std::string WithoutComments(const std::string& text) {
  std::string out = text;
  enum { kCode, kString, kChar, kLine, kBlock } state = kCode;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const char next = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '"') state = kString;
        else if (c == '\'') state = kChar;
        else if (c == '/' && next == '/') state = kLine, out[i] = ' ';
        else if (c == '/' && next == '*') state = kBlock, out[i] = ' ';
        break;
      case kString:
      case kChar:
        if (c == '\\') ++i;
        else if ((state == kString && c == '"') || (state == kChar && c == '\'')) state = kCode;
        break;
      case kLine:
        if (c == '\n') state = kCode;
        else out[i] = ' ';
        break;
      case kBlock:
        if (c == '*' && next == '/') out[i] = out[i + 1] = ' ', ++i, state = kCode;
        else if (c != '\n') out[i] = ' ';
        break;
    }
  }
  return out;
}

struct SourceFile {
  fs::path path;
  std::string code;  // without comments
  int Line(size_t at) const { return 1 + static_cast<int>(std::count(code.begin(), code.begin() + at, '\n')); }
  std::string Where(size_t at) const {
    return fs::relative(path, kSource).string() + ":" + std::to_string(Line(at));
  }
};

// The sources below the given folders (not their tests).
std::vector<SourceFile> Sources(std::initializer_list<const char*> tops) {
  std::vector<SourceFile> files;
  for (const char* top : tops) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource / top)) {
      const fs::path& p = entry.path();
      const std::string text = p.string();
      if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
      if (text.find("/tests/") != std::string::npos || text.find("/fuzz/") != std::string::npos) continue;
      files.push_back({p, WithoutComments(ReadFile(p))});
    }
  }
  return files;
}

// The keys read, each with the place that reads it; `problems` gets the
// places whose key the collector cannot work out.
struct Keys {
  std::map<std::string, std::string> read;  // key -> where
  std::vector<std::string> problems;
  void Add(const std::string& key, const std::string& where) { read.emplace(key, where); }
};

// "X" + std::to_string(VAR + 1) inside `for (int VAR = 0; VAR < N; ...)`:
// the N keys X1 … XN.
void AddNumbered(Keys& keys, const SourceFile& f, size_t at, const std::string& stem, const std::string& var) {
  const std::regex loop("for \\(int " + var + " = 0; " + var + " < (\\d+);");
  int count = -1;
  for (std::sregex_iterator m(f.code.begin(), f.code.begin() + static_cast<std::ptrdiff_t>(at), loop), end; m != end;
       ++m) {
    count = std::stoi((*m)[1]);  // the nearest loop before the call
  }
  if (count < 0) {
    keys.problems.push_back(f.Where(at) + ": numbered key " + stem + " without its loop");
    return;
  }
  for (int n = 1; n <= count; ++n) keys.Add(kComponentKey + stem + std::to_string(n), f.Where(at));
}

// std::string("CVClass/") + VAR.member in `for (const auto& VAR : TABLE)`:
// every "m_..." member of TABLE's initializer.
void AddTable(Keys& keys, const SourceFile& f, size_t at, const std::string& prefix, const std::string& var) {
  const std::regex loop("for \\(const auto& " + var + " : (\\w+)\\)");
  std::string table;
  for (std::sregex_iterator m(f.code.begin(), f.code.begin() + static_cast<std::ptrdiff_t>(at), loop), end; m != end;
       ++m) {
    table = (*m)[1];
  }
  const size_t start = table.empty() ? std::string::npos : f.code.rfind(" " + table + "[] = {", at);
  const size_t stop = start == std::string::npos ? std::string::npos : f.code.find("};", start);
  if (stop == std::string::npos) {
    keys.problems.push_back(f.Where(at) + ": caption table of " + prefix + " not found");
    return;
  }
  const std::string body = f.code.substr(start, stop - start);
  const std::regex member("\"(m_\\w+)\"");
  int found = 0;
  for (std::sregex_iterator m(body.begin(), body.end(), member), end; m != end; ++m, ++found) {
    keys.Add(kComponentKey + prefix + std::string((*m)[1]), f.Where(at));
  }
  if (found == 0) keys.problems.push_back(f.Where(at) + ": caption table " + table + " without members");
}

// kOperateKey + VAR where VAR is the text parameter of a lambda: the last
// literal of each call of that lambda.
void AddLambdaCalls(Keys& keys, const SourceFile& f, size_t at, const std::string& var) {
  const std::regex lambda("auto (\\w+) = \\[[^\\]]*\\]\\([^)]*const char\\* " + var + "\\)");
  std::string name;
  for (std::sregex_iterator m(f.code.begin(), f.code.begin() + static_cast<std::ptrdiff_t>(at), lambda), end;
       m != end; ++m) {
    name = (*m)[1];
  }
  if (name.empty()) {
    keys.problems.push_back(f.Where(at) + ": message key from '" + var + "' not traced");
    return;
  }
  const std::regex call("\\b" + name + "\\([^;]*\"([^\"]+)\"\\)");
  int found = 0;
  for (std::sregex_iterator m(f.code.begin(), f.code.end(), call), end; m != end; ++m, ++found) {
    keys.Add(kOperateKey + std::string((*m)[1]), f.Where(static_cast<size_t>(m->position())));
  }
  if (found == 0) keys.problems.push_back(f.Where(at) + ": no call of " + name + " with a message name");
}

Keys CollectKeys() {
  Keys keys;
  const std::regex fullKey("\"(/string/viewer/[^\"]*[^\"/])\"");
  const std::regex componentLiteral("\"(CV\\w+/m_\\w+)\"(\\s*\\+\\s*std::to_string\\((\\w+) \\+ 1\\))?");
  const std::regex componentTable("std::string\\(\"(CV\\w+/)\"\\) \\+ (\\w+)\\.member");
  const std::regex operate("kOperateKey \\+ (\"([^\"]+)\"|(\\w+))");
  for (const SourceFile& f : Sources({"viewer", "controls"})) {
    const std::string& c = f.code;
    for (std::sregex_iterator m(c.begin(), c.end(), fullKey), end; m != end; ++m) {
      keys.Add((*m)[1], f.Where(static_cast<size_t>(m->position())));
    }
    for (std::sregex_iterator m(c.begin(), c.end(), componentLiteral), end; m != end; ++m) {
      const size_t at = static_cast<size_t>(m->position());
      if ((*m)[2].matched) AddNumbered(keys, f, at, (*m)[1], (*m)[3]);
      else keys.Add(kComponentKey + std::string((*m)[1]), f.Where(at));
    }
    for (std::sregex_iterator m(c.begin(), c.end(), componentTable), end; m != end; ++m) {
      AddTable(keys, f, static_cast<size_t>(m->position()), (*m)[1], (*m)[2]);
    }
    for (std::sregex_iterator m(c.begin(), c.end(), operate), end; m != end; ++m) {
      const size_t at = static_cast<size_t>(m->position());
      if ((*m)[2].matched) keys.Add(kOperateKey + std::string((*m)[2]), f.Where(at));
      else AddLambdaCalls(keys, f, at, (*m)[3]);
    }
  }
  // The services' error paths: the error list shows the text of a reported
  // path that begins with "/".
  const std::regex servicePath("\"(/string/service/[^\"]*[^\"/])\"");
  for (const SourceFile& f : Sources({"services", "framework"})) {
    for (std::sregex_iterator m(f.code.begin(), f.code.end(), servicePath), end; m != end; ++m) {
      keys.Add(ErrorTextKey((*m)[1].str()), f.Where(static_cast<size_t>(m->position())));
    }
  }
  // The control-error keys: every code the error-key table gives a key.
  for (int32_t code = -9999; code <= -5000; ++code) {
    const std::string key = CMEventMngWnd::GetErrorKey(code);
    if (!key.empty()) keys.Add(key, "CMEventMngWnd::GetErrorKey(" + std::to_string(code) + ")");
  }
  return keys;
}

// A text tree read as the information control reads it: the service's
// shipped configuration file ("<service>[0]/localDirect").
UtilValues LoadTree(const std::string& service) {
  // The factories the control's framework sets up before it reads a file.
  static UtilFactorySetupCore core;
  static UtilFactorySetupWin values;
  UtilValues tree(0, 0, kMakeOwning);
  BaseLog log(0, 0, kMakeOwning);
  fs::path loaded;
  ConfigFolders folders{kTextFolder, kTextFolder, kTextFolder};
  EXPECT_TRUE(LoadLocalDirect(tree, folders, service, log, loaded)) << service << " not readable in " << kTextFolder;
  return tree;
}

TEST(LocalizedTexts, EveryKeyTheViewerReadsHasATextInEveryTree) {
  const Keys keys = CollectKeys();
  EXPECT_TRUE(keys.problems.empty()) << [&] {
    std::string s = "keys the collector could not work out:\n";
    for (const auto& p : keys.problems) s += "  " + p + "\n";
    return s;
  }();
  // The collector itself must see each kind of key, or a changed pattern
  // would let the test pass on nothing.
  for (const char* kind : {"/string/viewer/app/component/CVTitleDlg/", "/string/viewer/app/component/CVCamCtrlDlg/",
                           "/string/viewer/app/component/CVEventListDlg/m_ListAlarmSearch_Clm13",
                           "/string/viewer/app/operate/password/check", "/string/viewer/app/operate/export/upper",
                           "/string/viewer/app/error/", "/string/viewer/ocx/event/error/tuvo/ERR-6201",
                           "/string/service/user/authError"}) {
    const auto hit = keys.read.lower_bound(kind);
    EXPECT_TRUE(hit != keys.read.end() && hit->first.rfind(kind, 0) == 0) << "no key collected like " << kind;
  }
  for (const char* service : kTrees) {
    const UtilValues tree = LoadTree(service);
    std::string missing;
    for (const auto& [key, where] : keys.read) {
      const std::string text = controls::TreeText(tree, key);
      // What would show: "_____" on a caption, an empty message box.
      const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
      if (blank || text == kNoText) missing += "  " + key + "   (read at " + where + ")\n";
    }
    EXPECT_TRUE(missing.empty()) << service << " has no text for:\n" << missing;
  }
}

// Every text of the trees, by key.
void Texts(const UtilValues& tree, int32_t id, const std::string& path, std::map<std::string, std::string>& out) {
  for (int32_t child = tree.GetChildId(id, 0); child >= 0; child = tree.GetNextChildId(child)) {
    const std::string key = path + "/" + tree.GetNodeName(child).Str();
    if (tree.GetChildId(child, 0) >= 0) Texts(tree, child, key, out);
    else out[key] = tree.GetValue(child).GetString().Str();
  }
}

TEST(LocalizedTexts, TheTwoTreesHoldTheSameKeysInTheirOwnLanguage) {
  std::map<std::string, std::string> japanese, english;
  Texts(LoadTree("localized.JP"), 0, "", japanese);
  Texts(LoadTree("localized.EG"), 0, "", english);
  std::string onlyOne;
  for (const auto& [key, text] : japanese) {
    if (!english.count(key)) onlyOne += "  only Japanese: " + key + "\n";
  }
  for (const auto& [key, text] : english) {
    if (!japanese.count(key)) onlyOne += "  only English: " + key + "\n";
  }
  EXPECT_TRUE(onlyOne.empty()) << onlyOne;
  // The files are Shift_JIS: a Japanese text that came through the reader
  // as something else would not be valid UTF-8 here, or would be plain ASCII.
  const auto isUtf8 = [](const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
      if (n == 0 || i + n > s.size()) return false;
      for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      }
      i += n;
    }
    return true;
  };
  const std::string refusal = "/string/viewer/app/operate/password/check";
  ASSERT_TRUE(japanese.count(refusal) && english.count(refusal));
  EXPECT_NE(japanese[refusal], english[refusal]);
  const auto ascii = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  EXPECT_FALSE(ascii(japanese[refusal])) << japanese[refusal];
  for (const auto& [key, text] : japanese) EXPECT_TRUE(isUtf8(text)) << key;
  for (const auto& [key, text] : english) {
    EXPECT_TRUE(ascii(text)) << "not English: " << key << " = " << text;
  }
}

TEST(LocalizedTexts, FilesKeepTheFormOfTheSystemsXmlFiles) {
  for (const char* service : kTrees) {
    const std::string bytes = ReadFile(kTextFolder / (std::string(service) + "_config.xml"));
    ASSERT_FALSE(bytes.empty()) << service;
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n", 0), 0u) << service;
    for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1)) {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << service << ": a line without CRLF at byte " << i;
    }
  }
}

}  // namespace
}  // namespace tuvo::viewer
