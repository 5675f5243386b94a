#pragma once
// The comma-joined records the information control hands to its container.
// Every field is followed by ","; inside a field "\" is written "\\" and ","
// is written "\,", so a name with a comma stays one field. SplitFields reads
// the same form back.
#include <string>
#include <string_view>
#include <vector>

#include "framework/values/tree/util_values.h"

namespace tuvo::controls {

// Appends `value` escaped and its closing comma.
void AppendField(std::string& record, std::string_view value);
// The fields of a record, unescaped; a last field without a closing comma
// counts too.
std::vector<std::string> SplitFields(std::string_view record);
// The values of the children of node `id`, in their order, as one record.
std::string ChildValuesRecord(const UtilValues& tree, int32_t id);
// The text of the value at `path`; empty when missing.
std::string TreeText(const UtilValues& tree, const std::string& path);
// The long at `path` as decimal text; -1 when missing.
std::string TreeLongText(const UtilValues& tree, const std::string& path);

}  // namespace tuvo::controls
