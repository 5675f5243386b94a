// The recorder's storage settings and its node list, and the playback
// service's data folder.
#include "platform/folders/folders.h"
#include "setup/core/device_models.h"
#include "setup/core/property_transfer.h"

namespace tuvo::setup {

int CPropertyTransfer::InputRec() {
  if (!Open(kRec)) return 1;
  std::string folder = Text("/recDir");
  // The recorder's own default when the setting is empty.
  if (folder.empty()) folder = (platform::DataFolder() / "rec").string();
  db_.Query("UPDATE SYSTEM_TB SET recDir=?, recKeep=?, delStartRemain=?, recStopRemain=? WHERE no=0",
            {folder, Long("/savePeriod"), Long("/deleteStartFreeSpace"), Long("/recStopFreeSpace")}, 0);
  Close();
  return 0;
}

// Takes nothing into the working database: the folder that OutputPlay writes comes from recDir,
// which InputRec fills. The result only tells whether the settings opened.
int CPropertyTransfer::InputPlay() {
  if (!Open(kPlay)) return 1;
  Close();
  return 0;
}

int CPropertyTransfer::OutputRec() {
  if (!Open(kRec)) return 1;
  // The list is built anew below, so the entries of the previous export have to go first.
  EmptyList("/recNodeList");
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  SetText("/recTopNode", "tuvo.rec[0]");
  SetText("/recDir", db_.GetValue(0, "recDir", 0));
  SetNumber("/savePeriod", db_.GetInt(0, "recKeep", 0));
  SetNumber("/deleteStartFreeSpace", db_.GetInt(0, "delStartRemain", 0));
  SetNumber("/recStopFreeSpace", db_.GetInt(0, "recStopRemain", 0));
  // This replaces the SYSTEM_TB row in result set 0, so the values taken from that row have to be
  // written before it.
  db_.Query("SELECT * FROM CAMERA_TB ORDER BY assignNo ASC", 0);
  const int rows = db_.GetRowCount(0);
  // Counts nodes rather than cameras, as one camera adds between none and three.
  int k = 0;
  for (int r = 0; r < rows; ++r) {
    const std::string type = db_.GetValue(r, "unitType", 0);
    const int unit = db_.GetInt(r, "unitId", 0) - 1;
    const int liveCh = db_.GetInt(r, "liveCh", 0);
    struct Node {
      bool present;
      const char* dataType;
      int channel;
    };
    // A camera with liveCh 1, audioCh set and audioInCh 0 gives a jpeg node on channel 0 and a
    // g711 node on channel 10. Audio nodes get the camera's frame rates and pre-recording time as
    // well.
    const Node nodes[] = {{liveCh != 0, "jpeg", liveCh - 1},
                          {db_.GetInt(r, "audioCh", 0) != 0, "g711", 10},
                          {db_.GetInt(r, "audioInCh", 0) != 0, "g711", 12}};
    for (const Node& node : nodes) {
      if (!node.present) continue;
      const std::string element = Append("/recNodeList", "recNode", k++);
      SetText(element + "/dataType", node.dataType);
      SetText(element + "/targetNode", GetChannelNode(type, unit, node.channel));
      SetNumber(element + "/contRecFramerate", db_.GetInt(r, "contRecFps", 0));
      SetNumber(element + "/preRecFramerate", db_.GetInt(r, "preRecFps", 0));
      SetNumber(element + "/preRecPeriod", db_.GetInt(r, "preRecTime", 0));
    }
  }
  return SaveAndClose();
}

int CPropertyTransfer::OutputPlay() {
  if (!Open(kPlay)) return 1;
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  // The same column as the recorder's /recDir, so that playback looks where the recordings are
  // written.
  SetText("/dataDir", db_.GetValue(0, "recDir", 0));
  return SaveAndClose();
}

}  // namespace tuvo::setup
