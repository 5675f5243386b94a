#include "platform/desktop/bitmaps.h"

#include <map>
#include <mutex>

namespace tuvo::desk {
namespace {

std::mutex gMutex;
std::map<int, QImage>& Table() {  // guarded by gMutex
  static std::map<int, QImage> table;
  return table;
}

}  // namespace

bool Bitmaps::Load(int id, const std::filesystem::path& file) {
  QImage image;
  if (!image.load(QString::fromStdString(file.string()))) return false;
  Put(id, image);
  return true;
}

void Bitmaps::Put(int id, const QImage& image) {
  std::lock_guard lock(gMutex);
  Table()[id] = image;
}

QImage Bitmaps::Get(int id) {
  std::lock_guard lock(gMutex);
  const auto it = Table().find(id);
  return it == Table().end() ? QImage() : it->second;
}

bool Bitmaps::Has(int id) {
  std::lock_guard lock(gMutex);
  return Table().count(id) != 0;
}

void Bitmaps::Remove(int id) {
  std::lock_guard lock(gMutex);
  Table().erase(id);
}

void Bitmaps::Clear() {
  std::lock_guard lock(gMutex);
  Table().clear();
}

}  // namespace tuvo::desk
