/*
 * Fills the viewer's records from comma-separated texts and builds node names from them. The list
 * readers pass the remaining text from one GetNext call to the next, so the order of the calls is
 * the text format itself. For a camera, ReadCamText comes first and DeriveCamNodes then adds the
 * playback and recording names to the same node table.
 */
#include "viewer/records/app_records.h"

#include "viewer/records/list_text.h"

namespace tuvo::viewer {

void ReadAppSetData(std::string_view list, stAppSetData& r) {
  list = GetNextString(list, r.language);
  list = GetNextString(list, r.systemName);
  list = GetNextInt(list, r.windowCount);
  list = GetNextString(list, r.stillFolder);
  list = GetNextString(list, r.aviFolder);
  list = GetNextInt(list, r.liveAutoSQInterval);
  list = GetNextInt(list, r.manualRecTime);
  list = GetNextInt(list, r.manualRecFramerate);
  list = GetNextInt(list, r.searchCount);
  list = GetNextInt(list, r.exportMaxTime);
  list = GetNextInt(list, r.imageSizeType);
  list = GetNextInt(list, r.beepEventPeriod);
  list = GetNextString(list, r.beepEventFileName);
  list = GetNextInt(list, r.beepErrorPeriod);
  GetNextString(list, r.beepErrorFileName);
}

void ReadViewFps(std::string_view list, ViewFps& fps) {
  // A list of fewer than nine values sets the others to 0, not to kDefaultViewFps.
  for (auto& value : fps) list = GetNextInt(list, value);
}

stNodeInfo ViewerNodeTable() {
  stNodeInfo table;
  // The entries are found by NodeSlot, so their order must follow that enum.
  table.nodes = {"tuvo.camera.maral[0]/localSetting",
                 "tuvo.database.sorn[0]",
                 "tuvo.eventlog.local[0]/getLog",
                 "tuvo.export.avi[0]/sequencer",
                 "tuvo.user[0]",
                 "Maralviewer[0]/localSetting",
                 std::string(kPlayPrefix),
                 "localized.JP[0]/localDirect",
                 "localized.EG[0]/localDirect",
                 "",
                 "",
                 ""};
  return table;
}

void ReadCamText(std::string_view text, stCamData& r) {
  auto& n = r.nodes.nodes;
  text = GetNextInt(text, r.cameraId);
  text = GetNextString(text, r.name);
  text = GetNextString(text, n[kCamLiveVideo]);
  text = GetNextInt(text, r.framerate);
  text = GetNextString(text, n[kCamLiveAudio]);
  text = GetNextString(text, n[kCamLiveAudioIn]);
  text = GetNextString(text, n[kCamPlayReceiver]);  // the loopback target first
  text = GetNextString(text, n[kCamControl]);
  text = GetNextString(text, r.controlType);
  text = GetNextInt(text, r.controlId);
  text = GetNextInt(text, r.exControl);
  text = GetNextString(text, r.exName);
  text = GetNextString(text, r.exCommand);
  GetNextInt(text, r.preRecPeriod);
}

// Run this once after each ReadCamText: slot kCamPlayReceiver is both input and output, and a
// second run in audio mode 1 would put the play prefix in front twice.
void DeriveCamNodes(stCamData& r, int32_t audioMode, const ReceiverNodes& receivers) {
  auto& n = r.nodes.nodes;
  const std::string play(kPlayPrefix);
  const std::string rec(kRecPrefix);
  n[kCamPlayVideo] = play + n[kCamLiveVideo];
  n[kCamRecVideo] = rec + n[kCamLiveVideo];
  // These slots are set only under conditions below; a reused record would otherwise keep the
  // names of its previous camera.
  n[kCamPlayAudio].clear();
  n[kCamRecAudio].clear();
  n[kCamRecReceiver].clear();
  n[kCamPlayReceiver2].clear();
  if (!n[kCamLiveAudio].empty() && audioMode > 0) {
    n[kCamPlayAudio] = play + n[kCamLiveAudio];
    n[kCamRecAudio] = rec + n[kCamLiveAudio];
  }
  if (!n[kCamPlayReceiver].empty() && audioMode > 0) {
    // The recording name must be built first, because the next line overwrites the slot it reads.
    n[kCamRecReceiver] = rec + n[kCamPlayReceiver];
    n[kCamPlayReceiver] = play + n[kCamPlayReceiver];
  }
  // Mode 2 replaces the camera's own receiver with the stations; a second station counts only
  // beside a main one.
  if (audioMode == 2) {
    if (!receivers.main.empty()) {
      n[kCamPlayReceiver] = play + receivers.main;
      n[kCamRecReceiver] = rec + receivers.main;
      if (!receivers.second.empty()) n[kCamPlayReceiver2] = play + receivers.second;
    } else {
      n[kCamPlayReceiver].clear();
      n[kCamRecReceiver].clear();
      n[kCamPlayReceiver2].clear();
    }
  }
}

bool ReadAuthority(std::string_view a, stUserData& user) {
  // The sixth flag sits at index 10, so 11 characters are needed. "1,2,0,1,0,1" gives live 1,
  // winAuth 2, control 0, play 1, rec 0 and export 1.
  if (a.size() <= 10) return false;
  int32_t* rights[] = {&user.authLive, &user.winAuth, &user.authControl, &user.authPlay, &user.authRec, &user.authExport};
  for (int i = 0; i < 6; ++i) {
    const char c = a[static_cast<size_t>(2 * i)];
    *rights[i] = (c >= '0' && c <= '9') ? c - '0' : 0;
  }
  return true;
}

}  // namespace tuvo::viewer
