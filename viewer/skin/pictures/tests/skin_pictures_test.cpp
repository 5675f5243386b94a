// The skin generator: the same table gives the same bytes on every run and
// the same as the build installed, its folder holds nothing stale, and the
// faces of a run tell their roles apart (disabled dimmed, pressed and on
// unlike normal).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/desktop/bitmaps.h"
#include "viewer/skin/pictures/skin_paint.h"
#include "viewer/skin/pictures/skin_table.h"

namespace tuvo::viewer::skin {
namespace {

namespace fs = std::filesystem;

int RunMakeSkin(const fs::path& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(TUVO_MAKE_SKIN, TUVO_MAKE_SKIN, folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

class MakeSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("make-skin-test-" + std::to_string(getpid()));
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(MakeSkinTest, SameBytesEveryRunAndAsTheBuildInstalled) {
  ASSERT_EQ(RunMakeSkin(root / "a"), 0);
  ASSERT_EQ(RunMakeSkin(root / "b"), 0);
  const auto a = Files(root / "a");
  EXPECT_EQ(a.size(), SkinPictures().size());
  EXPECT_TRUE(a == Files(root / "b"));
  EXPECT_TRUE(a == Files(TUVO_SKIN_FOLDER));
  for (const SkinPicture& p : SkinPictures()) {
    const QImage image(QString::fromStdString(desk::Bitmaps::FileOf(root / "a", p.id).string()));
    EXPECT_EQ(image.width(), p.width) << p.id;
    EXPECT_EQ(image.height(), p.height) << p.id;
  }
}

TEST_F(MakeSkinTest, RemovesPicturesThatLeftTheTableAndKeepsOtherFiles) {
  fs::create_directories(root);
  std::ofstream(root / "9999.png") << "old";
  std::ofstream(root / "notes.txt") << "kept";
  ASSERT_EQ(RunMakeSkin(root), 0);
  EXPECT_FALSE(fs::exists(root / "9999.png"));
  EXPECT_TRUE(fs::exists(root / "notes.txt"));
  EXPECT_TRUE(fs::exists(root / "514.png"));
  EXPECT_NE(RunMakeSkin(root / "notes.txt" / "below"), 0);  // a folder that cannot be made
}

struct Tone {
  double mean = 0;    // mean luminance
  double spread = 0;  // brightest minus darkest pixel
};
Tone ToneOf(const QImage& image) {
  Tone t;
  int lo = 255, hi = 0;
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 255) continue;  // the round corners
      const int l = qGray(c.rgb());
      lo = std::min(lo, l);
      hi = std::max(hi, l);
      sum += l;
      ++n;
    }
  }
  t.mean = n ? sum / n : 0;
  t.spread = hi - lo;
  return t;
}

// Within every run: the disabled face is darker and flatter than the normal
// one, and the pressed, on and blink faces are not the normal face.
TEST(SkinFacesTest, RolesOfARunLookDifferent) {
  const auto pictures = SkinPictures();
  for (const SkinRow& row : SkinRows()) {
    std::map<char, QImage> faces;
    int id = row.first;
    for (const char* r = row.roles; *r; ++r, ++id) faces[*r] = PaintPicture(*FindPicture(pictures, id));
    if (!faces.count('N')) continue;
    const QImage& normal = faces['N'];
    for (char role : {'P', 'O', 'B'}) {
      if (faces.count(role)) {
        EXPECT_NE(faces[role], normal) << row.first << " " << role;
      }
    }
    if (!faces.count('D')) continue;
    const Tone off = ToneOf(faces['D']), on = ToneOf(normal);
    EXPECT_LT(off.mean, on.mean * 0.9) << "run " << row.first << ": the disabled face is not dimmed";
    EXPECT_LT(off.spread, on.spread) << "run " << row.first << ": the disabled face keeps its contrast";
  }
}

// Rows do not overlap, and every picture has a size.
TEST(SkinFacesTest, TableNamesEachIdOnce) {
  const auto pictures = SkinPictures();  // throws on an id named twice
  EXPECT_GT(pictures.size(), 200u);
  for (const SkinPicture& p : pictures) {
    EXPECT_GT(p.width, 0) << p.id;
    EXPECT_GT(p.height, 0) << p.id;
  }
}

}  // namespace
}  // namespace tuvo::viewer::skin
