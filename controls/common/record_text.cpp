/*
 * Writes and reads escaped comma records and fetches texts from a value tree. ChildValuesRecord
 * walks the children of a node and passes each text to AppendField; SplitFields undoes that
 * escaping.
 */
#include "controls/common/record_text.h"

#include "framework/values/tree/path_text.h"

namespace tuvo::controls {

void AppendField(std::string& record, std::string_view value) {
  for (const char c : value) {
    // The value a,b becomes a\,b and then gets its closing comma.
    if (c == ',' || c == '\\') record += '\\';
    record += c;
  }
  record += ',';
}

std::vector<std::string> SplitFields(std::string_view record) {
  std::vector<std::string> fields;
  std::string field;
  bool open = false;  // a field has begun and is not closed yet
  for (size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    // A backslash takes the next character literally; one at the very end has nothing to escape
    // and is kept as text.
    if (c == '\\' && i + 1 < record.size()) {
      field += record[++i];
      open = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      open = false;
    } else {
      field += c;
      open = true;
    }
  }
  // "a,b" gives two fields, "a," gives one, and an empty record gives none.
  if (open) fields.push_back(std::move(field));
  return fields;
}

std::string ChildValuesRecord(const UtilValues& tree, int32_t id) {
  std::string record;
  if (id < 0) return record;
  for (int32_t child = tree.GetChildId(id, 0); child >= 0; child = tree.GetNextChildId(child)) {
    AppendField(record, tree.GetValue(child).GetString().Str());
  }
  return record;
}

std::string TreeText(const UtilValues& tree, const std::string& path) {
  bool ok = true;
  const char* text = tree.GetStringPtr(PathText(path.c_str()), ok);
  return ok && text != nullptr ? std::string(text) : std::string();
}

std::string TreeLongText(const UtilValues& tree, const std::string& path) {
  bool ok = true;
  const int32_t value = tree.GetLong(PathText(path.c_str()), ok);
  return std::to_string(ok ? value : -1);
}

}  // namespace tuvo::controls
