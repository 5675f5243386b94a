/*
 * Builds the value tree that answers a search. The two /param values go in first, so that the id
 * of /param can be looked up, and each row and column is then added directly under its parent's
 * id. An empty result gives a count of 0 and no row nodes.
 */
#include "services/database/store/alarm_search_result.h"

#include "framework/base/object/util_typed_value.h"
#include "framework/values/tree/util_node.h"

namespace tuvo::database {
namespace {

int32_t AddChild(UtilValues& tree, int32_t parent, std::string_view name, const UtilTypedValue& value) {
  UtilNode node(0, 0, kMakeOwning);
  node.SetName(PathText(name));
  node.SetValue(value);
  return tree.AddChildNode(node, parent, -1);
}

}  // namespace

UtilValues MakeResultDocument(const std::string& queryId, const std::vector<AlarmRow>& rows) {
  UtilValues tree(0, 0, kMakeShared);
  tree.PutValue(PathText("/param/QueryID"), UtilTypedValue(queryId.c_str(), 0, kMakeOwning));
  tree.PutValue(PathText("/param/NumOfResult"), UtilTypedValue(static_cast<int32_t>(rows.size()), 0, kMakeOwning));
  // Rows are linked by id: a path per row would walk every earlier row.
  const int32_t param = tree.GetId(PathText("/param"));
  for (size_t n = 0; n < rows.size(); ++n) {
    const int32_t row = AddChild(tree, param, "row", UtilTypedValue(static_cast<int32_t>(n), 0, kMakeOwning));
    for (const auto& [column, value] : rows[n]) {
      // Both branches are string_views, of a literal or of the map's key, so no temporary string
      // is made that name would outlive.
      const std::string_view name = column == "PoitionName" ? std::string_view("PositionName") : column;
      AddChild(tree, row, name, UtilTypedValue(value.c_str(), 0, kMakeOwning));
    }
  }
  return tree;
}

}  // namespace tuvo::database
