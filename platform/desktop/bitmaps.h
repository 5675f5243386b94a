#pragma once
// Bitmaps addressed by number, as the skin's resources are: a process-wide
// table filled from image files or images made in the program. A program
// with its pictures in a folder names it once; an id not in the table is
// then read from "<folder>/<id>.png" when first asked for, as a resource
// is loaded on demand.
#include <QImage>
#include <filesystem>
#include <set>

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
  // Empties the table (the folder stays).
  static void Clear();
  // The folder of the pictures read on demand; an empty path reads none.
  static void SetFolder(const std::filesystem::path& folder);
  static std::filesystem::path Folder();
  // Every id asked for (Get, Has) since the process started: what a program
  // needs of its picture folder, for the tests that check the folder.
  static std::set<int> AskedFor();
  // The file an id is read from, below the folder.
  static std::filesystem::path FileOf(const std::filesystem::path& folder, int id);
};

}  // namespace tuvo::desk
