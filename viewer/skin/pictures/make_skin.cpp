// make_skin <folder>: writes every picture of the viewer's skin as
// "<folder>/<id>.png". The build runs it into the program folder's skin
// folder; the same table always gives the same bytes.
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/desktop/bitmaps.h"
#include "viewer/skin/pictures/skin_paint.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_skin <folder>\n");
    return 2;
  }
  // Texts need a font database; no window is ever shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "make_skin: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  const auto pictures = tuvo::viewer::skin::SkinPictures();
  // The folder is the skin's own: a picture whose row left the table goes.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() != ".png" || stem.empty() ||
        stem.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (tuvo::viewer::skin::FindPicture(pictures, std::stoi(stem)) == nullptr)
      std::filesystem::remove(entry.path(), error);
  }
  for (const auto& picture : pictures) {
    const auto file = tuvo::desk::Bitmaps::FileOf(folder, picture.id);
    QImageWriter writer(QString::fromStdString(file.string()), "png");
    if (!writer.write(tuvo::viewer::skin::PaintPicture(picture))) {
      std::fprintf(stderr, "make_skin: cannot write %s: %s\n", file.c_str(),
                   writer.errorString().toUtf8().constData());
      return 1;
    }
  }
  return 0;
}
