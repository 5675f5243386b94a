#pragma once
// Bitmaps addressed by number, as the skin's resources are: a process-wide
// table filled from image files or images made in the program.
#include <QImage>
#include <filesystem>

namespace tuvo::desk {

class Bitmaps {
 public:
  // Loads the file (BMP, PNG, JPEG) under `id`; false when it cannot be read
  // (the table keeps what it had).
  static bool Load(int id, const std::filesystem::path& file);
  static void Put(int id, const QImage& image);
  // The bitmap of `id`; a null image when there is none.
  static QImage Get(int id);
  static bool Has(int id);
  static void Remove(int id);
  static void Clear();
};

}  // namespace tuvo::desk
