#include "platform/desktop/bitmaps.h"
#include "platform/sync/annotated_mutex.h"

#include <map>
#include <mutex>
#include <string>

namespace tuvo::desk {
namespace {

Mutex gMutex;
std::map<int, QImage>& Table() {  // guarded by gMutex
  static std::map<int, QImage> table;
  return table;
}
std::set<int>& Asked() {  // guarded by gMutex
  static std::set<int> asked;
  return asked;
}
std::filesystem::path& FolderPath() {  // guarded by gMutex
  static std::filesystem::path folder;
  return folder;
}

// The entry of `id`, read from the folder when the table lacks it. A file
// that is missing or unreadable is asked for again next time (it may be
// installed later); the table keeps only what was read. Caller holds gMutex.
const QImage* Find(int id) {
  Asked().insert(id);
  auto it = Table().find(id);
  if (it != Table().end()) return &it->second;
  if (FolderPath().empty() || id <= 0) return nullptr;
  QImage image;
  if (!image.load(QString::fromStdString(Bitmaps::FileOf(FolderPath(), id).string()))) return nullptr;
  return &Table().emplace(id, std::move(image)).first->second;
}

}  // namespace

bool Bitmaps::Load(int id, const std::filesystem::path& file) {
  QImage image;
  if (!image.load(QString::fromStdString(file.string()))) return false;
  Put(id, image);
  return true;
}

void Bitmaps::Put(int id, const QImage& image) {
  MutexLock lock(gMutex);
  Table()[id] = image;
}

QImage Bitmaps::Get(int id) {
  MutexLock lock(gMutex);
  const QImage* image = Find(id);
  return image == nullptr ? QImage() : *image;
}

bool Bitmaps::Has(int id) {
  MutexLock lock(gMutex);
  return Find(id) != nullptr;
}

void Bitmaps::Remove(int id) {
  MutexLock lock(gMutex);
  Table().erase(id);
}

void Bitmaps::Clear() {
  MutexLock lock(gMutex);
  Table().clear();
}

void Bitmaps::SetFolder(const std::filesystem::path& folder) {
  MutexLock lock(gMutex);
  FolderPath() = folder;
}

std::filesystem::path Bitmaps::Folder() {
  MutexLock lock(gMutex);
  return FolderPath();
}

std::set<int> Bitmaps::AskedFor() {
  MutexLock lock(gMutex);
  return Asked();
}

std::filesystem::path Bitmaps::FileOf(const std::filesystem::path& folder, int id) {
  return folder / (std::to_string(id) + ".png");
}

}  // namespace tuvo::desk
