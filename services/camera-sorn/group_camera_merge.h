#pragma once
// Building the group's one camera list: which discovery entries are the
// group's recorders, and how each recorder's fetched camera list is
// appended to the active tree's "/cameraList" (with "/maralList" naming the
// recorders). Pure tree work; fetching the lists is the caller's.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/values/tree/util_values.h"

namespace tuvo::camerasorn {

inline constexpr int32_t kDefaultCameraLimit = 64;

struct GroupRecorder {
  int32_t group = 0;   // the instance index of its tuvo.camera.maral
  std::string name;    // its unit name
  std::string ip;
};

struct RecorderWalk {
  std::vector<GroupRecorder> recorders;  // in the order of "/discoveryList"
  std::vector<int32_t> repeatedGroups;   // groups met again and passed over
};

// The entries of the discovery tree's "/discoveryList" that take part: a
// readable group number other than 0, a status other than "NOT_FOUND" and a
// model name containing "Maral". A group met a second time is one recorder
// already merged: it is passed over and named in `repeatedGroups`.
RecorderWalk GroupRecorders(const UtilValues& discovery);

// "/unit/cameraLimitSorn" of the discovery tree; 64 when missing.
int32_t CameraLimit(const UtilValues& discovery);

// "tuvo.com.kd-109[0]/unit[1]/ch[2]" for group 3 becomes
// "tuvo.com.kd-109[3]/unit[1]/ch[2]"; a text beginning with "[", or
// without a "[…]" group, stays as it is.
std::string RewriteTargetNode(const std::string& text, int32_t group);

// Empties "/cameraList" and "/maralList" of the active tree.
void ClearGroupLists(UtilValues& active);

// New list elements are made from the class templates of `templates` (the
// service's configuration as loaded from its files: the active copy keeps
// no list attributes).

// A new "/maralList" element; false when there is no such list or template.
bool AppendRecorder(UtilValues& active, const UtilValues& templates, int32_t group, const std::string& name,
                    const std::string& ip);

struct CameraCopyRule {
  int32_t group = 0;           // written to every "maral" node named "no"
  std::string unitName;        // written to every "maral" node named "name"
  bool rewriteNodes = false;   // group mode: targetNode instance index := group
  int32_t limit = -1;          // cameras taken from this list at most; -1 none
};

// Appends the cameras of `copy` (a tree holding "/cameraList") to the active
// "/cameraList", each a new element from the list's template whose own
// value is its index. Returns the number appended; `limited` tells whether
// cameras were left out because of the limit.
int32_t AppendCameras(UtilValues& active, const UtilValues& templates, const UtilValues& copy,
                      const CameraCopyRule& rule, bool& limited);

}  // namespace tuvo::camerasorn
