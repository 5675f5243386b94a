// What a crash leaves half written is removed at the next start; whole
// files, older files and anything outside the folder scheme stay.
#include "services/rec/service/rec_cut_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/testing/service_app_fixture.h"
#include "services/rec-format/ssa_file.h"

namespace tuvo::rec::test {
namespace {

namespace fs = std::filesystem;

// A whole recording file of two frames.
std::string WholeFile() {
  // The length line has to match the payload: 3 for abc, 4 for wxyz.
  const std::string frame1 = "SSP/1.0 DATA stream.video.jpeg\r\nlength=3\r\nabc";
  const std::string frame2 = "SSP/1.0 DATA stream.video.jpeg\r\nlength=4\r\nwxyz";
  std::string index;
  AppendSsaRecord(index, "cam", "20261217100000100", static_cast<int64_t>(frame1.size()), 0);
  // Offsets count from the first frame, not from the start of the file: frame1 lies at 0, frame2
  // right behind it at frame1.size().
  AppendSsaRecord(index, "cam", "20261217100000300", static_cast<int64_t>(frame2.size()),
                  static_cast<int64_t>(frame1.size()));
  // The second argument is where the frames begin, header plus index, so the index has to be
  // complete before the header can be formatted.
  std::string file = FormatSsaHeader(2, kSsaHeaderSize + static_cast<int64_t>(index.size()), "20261217100000100",
                                     "20261217100000300");
  // Pads the header with zeros to its fixed size, so that the index starts exactly at
  // kSsaHeaderSize.
  file.resize(static_cast<size_t>(kSsaHeaderSize), '\0');
  return file + index + frame1 + frame2;
}

class CutFilesTest : public tuvo::test::ServiceAppTest {
 protected:
  CutFilesTest() : ServiceAppTest(false), dir_(conf_.parent_path() / "rec") {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Writing to a name that exists replaces the file, which lets the cases below reuse one path.
  // The temporary stream is closed at the end of its statement, so the bytes can be read back once
  // this returns.
  fs::path Put(const std::string& day, const std::string& hour, const std::string& name, const std::string& bytes) {
    const fs::path folder = dir_ / day / hour;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }

  fs::path dir_;
  BaseLog recLog_{0, 0, kMakeOwning};
};

TEST_F(CutFilesTest, WhereAFileIsCut) {
  const std::string whole = WholeFile();
  // The first SSP/1.0 in the file opens frame1, so its position is also the length of header and
  // index together.
  const size_t indexEnd = whole.find("SSP/1.0");
  struct Case {
    const char* what;
    size_t length;
    bool cut;
  };
  // Each length ends the file in a different section. With only the last byte gone, header and
  // index are still whole, and the loss shows only when the frame's recorded length is held
  // against the file size.
  for (const Case& c : {Case{"whole", whole.size(), false}, Case{"empty", 0, true}, Case{"in the header", 40, true},
                        Case{"after the header", static_cast<size_t>(kSsaHeaderSize), true},
                        Case{"in the index", indexEnd - 5, true}, Case{"before the frames", indexEnd, true},
                        Case{"in the last frame", whole.size() - 1, true}}) {
    SCOPED_TRACE(c.what);
    const fs::path path = Put("20261217", "10", "20261217100000000.ssa", whole.substr(0, c.length));
    EXPECT_EQ(IsCutRecording(path.string()), c.cut);
  }
  // A full-size header that announces no frames and has nothing behind it counts as cut as well.
  std::string waiting = FormatSsaHeader(0, kSsaHeaderSize, "", "");
  waiting.resize(static_cast<size_t>(kSsaHeaderSize), '\0');
  EXPECT_TRUE(IsCutRecording(Put("20261217", "10", "20261217100000000.ssa", waiting).string()));
  // Not a recording at all: not taken for a cut one.
  EXPECT_FALSE(IsCutRecording(Put("20261217", "10", "20261217100000000.ssa", std::string(5000, 'x')).string()));
}

// Three files fit the folder and name scheme. The newest two are looked at, of which one is whole
// and one is cut, so exactly one goes; the cut file of the day before is third and stays.
TEST_F(CutFilesTest, OnlyTheNewestCutFilesGo) {
  const std::string whole = WholeFile();
  const std::string cut = whole.substr(0, whole.size() - 2);
  const fs::path older = Put("20261216", "23", "20261216235955000.ssa", cut);    // not among the newest two
  const fs::path last = Put("20261217", "00", "20261217000000000.ssa", whole);
  const fs::path open = Put("20261217", "00", "20261217000005000.ssa", cut);     // the one being written
  // Cut like the others, but the name does not end in .ssa.
  const fs::path foreign = Put("20261217", "00", "20261217000010000.ssa.bak", cut);
  const fs::path stray = Put("20261217", "xx", "20261217000015000.ssa", cut);    // no hour folder
  fs::create_directories(dir_ / "20261218");
  // If followed, the link would show the files of hour 00 a second time, under a later day.
  fs::create_symlink(dir_ / "20261217" / "00", dir_ / "20261218" / "01");      // a link is not walked
  EXPECT_EQ(RemoveCutRecordings(dir_.string(), recLog_), 1);
  EXPECT_FALSE(fs::exists(open));
  EXPECT_TRUE(Logged(kLogWarn, "cut recording removed"));
  for (const fs::path& kept : {older, last, foreign, stray}) EXPECT_TRUE(fs::exists(kept)) << kept;
  // A folder that does not exist is no error: nothing is removed and the count is 0.
  EXPECT_EQ(RemoveCutRecordings((dir_ / "missing").string(), recLog_), 0);
}

}  // namespace
}  // namespace tuvo::rec::test
