/*
 * Exercises the registry's public calls against real files. The fixture points TUVO_ROOT at a new
 * temporary folder for each test, so tests share no store and nothing outside that folder is meant
 * to change. Most tests set values through the interface and read them back, often under another
 * spelling of the key. Others write or inspect the files directly, to check the on-disk format,
 * the modes and that failed calls leave things as they were. Two tests run many writers at once,
 * as threads and as processes.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/registry/key_path.h"

namespace tuvo::platform {
namespace {

constexpr const char* kConf = "SOFTWARE\\Orvane\\Tuvo\\tuvo.rec\\conf";

// Each test gets a store of its own below a fresh TUVO_ROOT.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the string holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-registry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("TUVO_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TUVO_ROOT");
    // Takes the whole store with it, whatever keys the test made.
    std::filesystem::remove_all(root_);
  }

  // Uses the library's own path mapping; StoreLivesBelowTuvoRoot pins that mapping to a literal
  // path.
  static std::filesystem::path StoreFile(std::string_view key) { return ValuesFile(KeyFolder(RegistryRoot(), key)); }

  // Writes a key's file the way an operator with an editor would.
  static void EditStoreFile(std::string_view key, const std::string& text) {
    // An ofstream does not create missing parent folders. Binary mode below keeps CRLF line ends
    // exactly as given.
    std::filesystem::create_directories(KeyFolder(RegistryRoot(), key));
    std::ofstream(StoreFile(key), std::ios::binary | std::ios::trunc) << text;
  }

  // Returns the raw content, so that a test can show a refused write changed not a single byte.
  static std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::filesystem::path root_;
};

TEST_F(RegistryTest, StoreLivesBelowTuvoRoot) {
  EXPECT_EQ(RegistryRoot(), root_ / "etc/opt/tuvo/registry");
  ASSERT_TRUE(SetDword(kConf, "heapSize", 5).ok());
  // The expected path is all lower case although kConf has capitals: key levels are folded on
  // disk.
  EXPECT_EQ(StoreFile(kConf), root_ / "etc/opt/tuvo/registry/software/orvane/tuvo/tuvo.rec/conf/.values");
  EXPECT_TRUE(std::filesystem::is_regular_file(StoreFile(kConf)));
}

TEST_F(RegistryTest, MissingKeysValuesAndWrongTypesAreTold) {
  ASSERT_TRUE(SetDword(kConf, "number", 5).ok());
  ASSERT_TRUE(SetString(kConf, "text", "abc").ok());
  const std::vector<uint8_t> bytes = {1, 2};
  ASSERT_TRUE(SetBinary(kConf, "bytes", bytes).ok());

  // The outputs start with recognisable marks, so the checks after the loop can tell whether a
  // failed call wrote to them.
  uint32_t number = 77;
  std::string text = "untouched";
  std::vector<uint8_t> binary = {9};
  std::vector<RegistryValue> values;
  std::vector<std::string> subkeys;
  struct Case {
    const char* what;
    std::function<RegistryStatus()> call;
    RegistryCode expected;
  };
  // Pairs each failing call with its code: a missing key is told apart from a missing value, and a
  // value of another type is neither converted nor reported as missing. The lone backslash names
  // the root itself, which may not be deleted.
  const Case cases[] = {
      {"dword, missing key", [&] { return GetDword("SOFTWARE\\none", "number", number); }, RegistryCode::kNoSuchKey},
      {"dword, missing value", [&] { return GetDword(kConf, "none", number); }, RegistryCode::kNoSuchValue},
      {"dword from text", [&] { return GetDword(kConf, "text", number); }, RegistryCode::kWrongType},
      {"dword from bytes", [&] { return GetDword(kConf, "bytes", number); }, RegistryCode::kWrongType},
      {"text from dword", [&] { return GetString(kConf, "number", text); }, RegistryCode::kWrongType},
      {"text, missing key", [&] { return GetString("SOFTWARE\\none", "text", text); }, RegistryCode::kNoSuchKey},
      {"bytes from text", [&] { return GetBinary(kConf, "text", binary); }, RegistryCode::kWrongType},
      {"list values, missing key", [&] { return ListValues("SOFTWARE\\none", values); }, RegistryCode::kNoSuchKey},
      {"list subkeys, missing key", [&] { return ListSubkeys("SOFTWARE\\none", subkeys); }, RegistryCode::kNoSuchKey},
      {"delete missing value", [&] { return DeleteValue(kConf, "none"); }, RegistryCode::kNoSuchValue},
      {"delete value, missing key", [&] { return DeleteValue("SOFTWARE\\none", "x"); }, RegistryCode::kNoSuchKey},
      {"delete missing key", [&] { return DeleteKey("SOFTWARE\\none"); }, RegistryCode::kNoSuchKey},
      {"delete the root", [&] { return DeleteKey("\\"); }, RegistryCode::kInvalidArgument},
  };
  for (const Case& c : cases) {
    const RegistryStatus status = c.call();
    EXPECT_EQ(status.code, c.expected) << c.what << ": " << status.message;
    EXPECT_FALSE(status.message.empty()) << c.what;
  }
  // No failing getter above may have changed its output.
  EXPECT_EQ(number, 77u);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(binary, std::vector<uint8_t>{9});
  EXPECT_FALSE(std::filesystem::exists(KeyFolder(RegistryRoot(), "SOFTWARE\\none"))) << "reads create nothing";
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreLetterCase) {
  ASSERT_TRUE(SetDword(kConf, "UtilSystemInfo.controlPeriod", 1000).ok());
  uint32_t number = 0;
  // Differs from the stored spelling in the letter case of key and value, and uses slashes where
  // the key was written with backslashes.
  ASSERT_TRUE(GetDword("software/orvane/TUVO/Tuvo.Rec/CONF", "utilsysteminfo.CONTROLPERIOD", number).ok());
  EXPECT_EQ(number, 1000u);

  // Writing under another spelling replaces the value and keeps the first name.
  ASSERT_TRUE(SetString("Software\\ORVANE\\tuvo\\TUVO.REC\\Conf", "UTILSYSTEMINFO.controlperiod", "x").ok());
  std::vector<RegistryValue> values;
  ASSERT_TRUE(ListValues(kConf, values).ok());
  // One entry, not two: the type and data are new, the name is the one from the first write.
  const std::vector<RegistryValue> expected = {{"UtilSystemInfo.controlPeriod", std::string("x")}};
  EXPECT_EQ(values, expected);

  // The log key, spelt "TUVO", sits beside the conf key.
  ASSERT_TRUE(SetDword("SOFTWARE\\Orvane\\TUVO\\tuvo.rec\\log", "ThreadTrace", 6).ok());
  std::vector<std::string> subkeys;
  ASSERT_TRUE(ListSubkeys("SOFTWARE\\Orvane\\Tuvo\\tuvo.rec", subkeys).ok());
  // Both keys sit under one parent although one was written through "TUVO" and the other through
  // "Tuvo".
  EXPECT_EQ(subkeys, (std::vector<std::string>{"conf", "log"}));

  ASSERT_TRUE(DeleteValue(kConf, "utilsysteminfo.controlperiod").ok());
  EXPECT_EQ(GetDword(kConf, "UtilSystemInfo.controlPeriod", number).code, RegistryCode::kNoSuchValue);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeContentAndOrder) {
  // Holds what the text format has to escape, a backslash, quotes and a newline, and a two-byte
  // UTF-8 letter that must come back unchanged.
  const std::string text = "Acme\\Rec \"quoted\"\nnext line \xc3\xa9";
  // A zero byte, a newline and a quote would upset a reader that took the data as text; in the
  // file they are hex:00,ff,0a,22.
  const std::vector<uint8_t> bytes = {0x00, 0xff, 0x0a, 0x22};
  ASSERT_TRUE(SetString(kConf, "path", text).ok());
  // The highest bit is set, so a detour through a signed number would show up here.
  ASSERT_TRUE(SetDword(kConf, "heapSize", 0xfffffff6).ok());
  ASSERT_TRUE(SetBinary(kConf, "blob", bytes).ok());
  // An empty string must come back as a string, not as a missing value.
  ASSERT_TRUE(SetString(kConf, "empty", "").ok());

  RegistryValue value;
  ASSERT_TRUE(ReadValue(kConf, "PATH", value).ok());
  EXPECT_EQ(value.type(), RegistryType::kString);
  // The name is reported as stored, not as asked for.
  EXPECT_EQ(value.name, "path");
  std::vector<RegistryValue> values;
  ASSERT_TRUE(ListValues(kConf, values).ok());
  const std::vector<RegistryValue> expected = {
      {"path", text},
      {"heapSize", uint32_t{0xfffffff6}},
      {"blob", bytes},
      {"empty", std::string()},
  };
  EXPECT_EQ(values, expected);
  std::vector<uint8_t> blob;
  ASSERT_TRUE(GetBinary(kConf, "Blob", blob).ok());
  EXPECT_EQ(blob, bytes);
}

TEST_F(RegistryTest, TheNextReadSeesAChangeOnDisk) {
  ASSERT_TRUE(SetDword(kConf, "MaxRateClient", 10).ok());
  uint32_t number = 0;
  ASSERT_TRUE(GetDword(kConf, "MaxRateClient", number).ok());
  EXPECT_EQ(number, 10u);

  // Uses what a hand edit may contain: a comment, CRLF line ends, blanks around the equals sign
  // and another letter case. The digits are hexadecimal, so dword:14 is 20.
  EditStoreFile(kConf, "; edited\r\n\"maxrateclient\" = dword:14\r\n\"note\"=\"by hand\"\r\n");
  ASSERT_TRUE(GetDword(kConf, "MaxRateClient", number).ok());
  EXPECT_EQ(number, 0x14u);

  // A writer starts from what is on disk: the hand-made value survives.
  ASSERT_TRUE(SetDword(kConf, "other", 1).ok());
  std::string note;
  ASSERT_TRUE(GetString(kConf, "note", note).ok());
  EXPECT_EQ(note, "by hand");

  // A key that appears on disk after a failed read is found by the next one.
  EXPECT_EQ(GetDword("SOFTWARE\\later", "n", number).code, RegistryCode::kNoSuchKey);
  // The failed read just before must not be remembered as a lasting absence.
  EditStoreFile("SOFTWARE\\later", "\"n\"=dword:2\n");
  ASSERT_TRUE(GetDword("SOFTWARE\\later", "n", number).ok());
  EXPECT_EQ(number, 2u);
}

TEST_F(RegistryTest, AMalformedFileIsNamedAndNeverOverwritten) {
  const std::string broken = "\"good\"=dword:1\n\"bad\"=dword:xyz\n";
  EditStoreFile(kConf, broken);
  uint32_t number = 0;
  // Even the well-formed value is refused, because the file is parsed as a whole.
  const RegistryStatus read = GetDword(kConf, "good", number);
  EXPECT_EQ(read.code, RegistryCode::kMalformed);
  // The message must carry the file and the line, here ":2:", so an operator can find the fault.
  EXPECT_NE(read.message.find(StoreFile(kConf).string() + ":2:"), std::string::npos) << read.message;

  const std::vector<uint8_t> bytes = {1};
  // A write that started from an empty list here would wipe out the operator's text, so all three
  // setters and the delete must refuse.
  const RegistryStatus writes[] = {SetDword(kConf, "good", 2), SetString(kConf, "new", "x"),
                                   SetBinary(kConf, "new", bytes), DeleteValue(kConf, "good")};
  for (const RegistryStatus& status : writes) {
    EXPECT_EQ(status.code, RegistryCode::kMalformed) << status.message;
  }
  EXPECT_EQ(FileBytes(StoreFile(kConf)), broken);
}

TEST_F(RegistryTest, OversizedFilesAreRefusedAndNeverMade) {
  EditStoreFile(kConf, "");
  // One byte past the limit. resize_file fills with zero bytes, so no large content has to be
  // written.
  std::filesystem::resize_file(StoreFile(kConf), kMaxStoreFileBytes + 1);
  uint32_t number = 0;
  const RegistryStatus read = GetDword(kConf, "n", number);
  EXPECT_EQ(read.code, RegistryCode::kMalformed);
  EXPECT_NE(read.message.find(StoreFile(kConf).string()), std::string::npos) << read.message;

  ASSERT_TRUE(SetDword("SOFTWARE\\small", "n", 1).ok());
  const std::string before = FileBytes(StoreFile("SOFTWARE\\small"));
  // Three characters per byte in the file: this would pass the limit.
  const std::vector<uint8_t> huge(kMaxStoreFileBytes / 3 + 1, 0xab);
  EXPECT_EQ(SetBinary("SOFTWARE\\small", "huge", huge).code, RegistryCode::kTooLarge);
  // The refusal must come before the existing file is replaced.
  EXPECT_EQ(FileBytes(StoreFile("SOFTWARE\\small")), before);
}

// Every folder below the store root, as relative paths.
std::vector<std::string> FoldersBelow(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) out.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  // Directory iteration has no fixed order; sorting lets two listings be compared with ==.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(RegistryTest, FailedSetLeavesNoKeyFoldersBehind) {
  // Gives the store one real key, so the listing taken next is not empty and later changes stand
  // out.
  ASSERT_TRUE(SetDword("SOFTWARE\\kept", "n", 1).ok());
  const std::vector<std::string> before = FoldersBelow(RegistryRoot());
  std::string deep = "SOFTWARE\\kept";
  // Levels that each fit a file name, together past the longest path (4096).
  for (int i = 0; i < 25; ++i) deep += "\\" + std::string(200, 'd');
  // In the first case the level "new" is valid and comes before the one that fails, so a set that
  // creates folders step by step must remove it again. The last case has names that are fine and
  // fails on size alone.
  const struct {
    const char* what;
    std::string key;
    std::vector<uint8_t> value;
  } cases[] = {
      {"a level longer than a file name", "SOFTWARE\\kept\\new\\" + std::string(300, 'x'), {1}},
      {"a path deeper than the file system takes", deep, {1}},
      {"a value beyond the size limit in a new key", "SOFTWARE\\new\\key", std::vector<uint8_t>(kMaxStoreFileBytes / 3 + 1)},
  };
  for (const auto& c : cases) {
    const RegistryStatus status = SetBinary(c.key, "v", c.value);
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_LT(status.message.size(), 400u) << c.what << ": messages echo only a prefix of a huge name";
    // Checked after each case, so a leftover is blamed on the call that made it.
    EXPECT_EQ(FoldersBelow(RegistryRoot()), before) << c.what;
  }
}

// All threads write to one key and so to one file. A set keeps the values already there, so two
// sets that started from the same content would lose one of the two values.
TEST_F(RegistryTest, ConcurrentThreadsLoseNoWrite) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // Each name is used once, and i stays below 1000, so every number is unique: thread 3 at
        // step 7 writes 3007 under "t3.7".
        const auto status = SetDword(kConf, "t" + std::to_string(t) + "." + std::to_string(i), t * 1000 + i);
        EXPECT_TRUE(status.ok()) << status.message;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  std::vector<RegistryValue> values;
  ASSERT_TRUE(ListValues(kConf, values).ok());
  // 8 threads with 25 writes each must leave 200 values; a lost write makes the count smaller.
  ASSERT_EQ(values.size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      uint32_t number = 0;
      // The capital T also checks that the lookup ignores letter case.
      ASSERT_TRUE(GetDword(kConf, "T" + std::to_string(t) + "." + std::to_string(i), number).ok());
      EXPECT_EQ(number, static_cast<uint32_t>(t * 1000 + i));
    }
  }
}

// The same race between processes, where a lock living only in one process's memory would not
// help.
TEST_F(RegistryTest, ConcurrentProcessesLoseNoWrite) {
  constexpr int kProcesses = 4;
  constexpr int kEach = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child counts failures and reports them through its exit status, since a failed
      // expectation in its copy of the test would not reach the parent. Leaving through _exit
      // skips the fixture's TearDown, which would delete the store under the others.
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        failures += !SetDword(kConf, "p" + std::to_string(p) + "." + std::to_string(i), p * 1000 + i).ok();
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED rules out a child ended by a signal, whose exit status would mean nothing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<RegistryValue> values;
  ASSERT_TRUE(ListValues(kConf, values).ok());
  EXPECT_EQ(values.size(), static_cast<size_t>(kProcesses * kEach));
}

TEST_F(RegistryTest, FilesAndFoldersGetFixedModesAndNoTempFilesRemain) {
  // This umask would turn 0644 into 0600 and 0755 into 0700 if the modes were left to open and
  // mkdir.
  const mode_t saved = ::umask(077);
  // The status is checked only after the umask is restored, because a failed ASSERT returns at
  // once and would leave it set for later tests.
  const RegistryStatus status = SetDword(kConf, "n", 1);
  ::umask(saved);
  ASSERT_TRUE(status.ok()) << status.message;
  // The second set replaces an existing file, the other path on which a temporary file could stay
  // behind.
  ASSERT_TRUE(SetDword(kConf, "n", 2).ok());

  auto modeOf = [](const std::filesystem::path& path) {
    struct stat info {};
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
    return info.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(StoreFile(kConf)), 0644u);
  EXPECT_EQ(modeOf(KeyFolder(RegistryRoot(), kConf)), 0755u);
  EXPECT_EQ(modeOf(KeyFolder(RegistryRoot(), "SOFTWARE")), 0755u);
  EXPECT_EQ(modeOf(RegistryRoot()), 0755u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(KeyFolder(RegistryRoot(), kConf))) {
    names.push_back(entry.path().filename().string());
  }
  // Any temporary or lock file in the key's folder would appear as a further name.
  EXPECT_EQ(names, std::vector<std::string>{".values"});
}

TEST_F(RegistryTest, KeyNamesCannotLeaveTheStoreOrHitItsOwnFiles) {
  // Taken as a file path, three steps up from etc/opt/tuvo/registry would end in etc/escape below
  // the test's root, which is checked below.
  ASSERT_TRUE(SetDword("..\\..\\..\\escape", "n", 1).ok());
  // A key level named like the values file must not clash with the file that key "a" gets on the
  // next line.
  ASSERT_TRUE(SetDword("a\\.values", "n", 2).ok());
  ASSERT_TRUE(SetDword("a", "n", 3).ok());
  ASSERT_TRUE(SetDword("100%\\.", "n", 4).ok());

  EXPECT_FALSE(std::filesystem::exists(root_ / "escape"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "etc/escape"));
  // Reads every key back with slashes, and two of them in capitals. Distinct numbers show that no
  // key was stored in the place of another.
  const struct {
    const char* key;
    uint32_t value;
  } cases[] = {{"../../../escape", 1}, {"A/.VALUES", 2}, {"A", 3}, {"100%/.", 4}};
  for (const auto& c : cases) {
    uint32_t number = 0;
    ASSERT_TRUE(GetDword(c.key, "n", number).ok()) << c.key;
    EXPECT_EQ(number, c.value) << c.key;
  }
  std::vector<std::string> subkeys;
  ASSERT_TRUE(ListSubkeys("", subkeys).ok());
  // The order is by character code: the dot comes before the digit and the digit before the
  // letter. The names come back as they were given, with the percent sign intact.
  EXPECT_EQ(subkeys, (std::vector<std::string>{"..", "100%", "a"}));
  ASSERT_TRUE(ListSubkeys("a", subkeys).ok());
  // Key "a" has both a values file and a subkey of that name; the subkey is listed once and the
  // file not at all.
  EXPECT_EQ(subkeys, std::vector<std::string>{".values"});
}

TEST_F(RegistryTest, DeleteKeyTakesTheWholeSubtree) {
  ASSERT_TRUE(SetDword("SOFTWARE\\a", "keep", 1).ok());
  ASSERT_TRUE(SetDword("SOFTWARE\\a\\b", "n", 2).ok());
  ASSERT_TRUE(SetDword("SOFTWARE\\a\\b\\c", "n", 3).ok());
  // Deletes through another letter case; b has a value and a subkey of its own, so this is not
  // just an empty folder.
  ASSERT_TRUE(DeleteKey("software\\A\\B").ok());

  uint32_t number = 0;
  EXPECT_EQ(GetDword("SOFTWARE\\a\\b\\c", "n", number).code, RegistryCode::kNoSuchKey);
  EXPECT_EQ(GetDword("SOFTWARE\\a\\b", "n", number).code, RegistryCode::kNoSuchKey);
  // The parent's own value must survive the removal of its child.
  ASSERT_TRUE(GetDword("SOFTWARE\\a", "keep", number).ok());
  EXPECT_EQ(number, 1u);
  // The old entry shows that ListSubkeys replaces the output instead of adding to it.
  std::vector<std::string> subkeys = {"stale"};
  ASSERT_TRUE(ListSubkeys("SOFTWARE\\a", subkeys).ok());
  EXPECT_TRUE(subkeys.empty());
  // Counts the raw folder entries, which would also reveal leftovers that ListSubkeys does not
  // report.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(KeyFolder(RegistryRoot(), "SOFTWARE\\a")),
                          std::filesystem::directory_iterator()),
            1) << "only the values file is left";
}

}  // namespace
}  // namespace tuvo::platform
