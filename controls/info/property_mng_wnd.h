#pragma once
// The information control's property cache manager: each loader reads one
// tree (from a service's property session or from the camera cache file of
// tuvo.camera.sorn), keeps what the control reads as comma-joined records
// (record_text.h), and closes the session again. The readers answer from
// those records. Used from the container's thread only, so nothing here is
// locked.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::controls {

constexpr int32_t kInfoNoControl = -7003;
constexpr int32_t kInfoIndexRange = -7004;
constexpr int32_t kInfoTargetSet = -7101;
constexpr int32_t kInfoTargetExit = -7102;
constexpr int32_t kInfoUserStart = -7201;
constexpr int32_t kInfoSession = -7204;
constexpr int32_t kInfoUserRefused = -7501;

// Records with index 0 left empty; record k of a list at index k.
using RecordList = std::vector<std::string>;

class CMPropertyMngWnd {
 public:
  CMPropertyMngWnd();
  ~CMPropertyMngWnd();

  // `control` is the owning control (null gives kInfoNoControl). Reads the
  // cache file's time and clears the camera and map records.
  int32_t Start(const void* control);
  void Stop();

  int32_t LoadApp(const std::string& address, int32_t port, const std::string& target);
  int32_t LoadCamera(const std::string& address, int32_t port, const std::string& target);
  int32_t LoadUser(const std::string& address, int32_t port, const std::string& target);
  int32_t LoadLocalized(const std::string& address, int32_t port, const std::string& target);
  int32_t LoadSessionNode(const std::string& address, int32_t port, const std::string& target);
  int32_t LoadMap(const std::string& address, int32_t port, const std::string& target);
  int32_t CheckUser(const std::string& name, const std::string& password);

  // The camera cache file: "<data>/conf/tuvo.camera.sorn_cache.xml".
  static std::string CacheFileName();

  // Readers (Part of the control's interface; statuses as above).
  const std::string& AppSetData() const { return appSet_; }
  const std::string& AppViewFps() const { return appViewFps_; }
  std::string CamTypeFunction(const std::string& type) const;
  const RecordList& Cameras() const { return cameras_; }
  const std::vector<RecordList>& Positions() const { return positions_; }
  const RecordList& Users() const { return users_; }
  std::string SysString(const std::string& path) const;
  const std::string& SessionNode() const { return sessionNode_; }
  const std::string& AllMapFileName() const { return allMapFileName_; }
  const RecordList& MapAreas() const { return mapAreas_; }
  const RecordList& MapViews() const { return mapViews_; }
  const std::vector<RecordList>& MapViewCameras() const { return mapViewCameras_; }
  const RecordList& MapCameras() const { return mapCameras_; }
  const RecordList& MapPoints() const { return mapPoints_; }
  bool CacheTimeKnown() const { return !cacheTime_.empty(); }

 private:
  enum class Source { kService, kCache, kAuto };
  struct Choice {
    Source source;
    std::string target;
  };
  static Choice ChooseSource(const std::string& target);
  // Sets the target, starts the property session and runs `read`; stops the
  // session and ends the target whatever happened.
  template <class Read>
  int32_t WithSession(const std::string& address, int32_t port, const std::string& target, bool active,
                      int32_t commandTimeoutMs, Read read);
  // The tree of a camera or map load (cache file, or service and cache
  // rewrite); kInfo... status.
  int32_t LoadCachedTree(const std::string& address, int32_t port, const std::string& target, int32_t timeoutMs,
                         bool logCompare, UtilValues& tree);
  int32_t ImportCache(UtilValues& tree);
  bool WriteCache(UtilValues& tree, const std::string& serviceTime);
  void BuildCameras(const UtilValues& tree);
  void BuildMap(const UtilValues& tree);
  void ClearCameras();
  void ClearMap();

  BaseLog log_;
  const void* control_ = nullptr;
  // Made in place by Start: a handle assigned from a temporary would share
  // the session with an object that ends at once.
  std::optional<TuvoClientSessionProperty> property_;
  UtilLockedObject client_;  // the password check's client; it takes no casts
  std::optional<TuvoClientSessionControl> user_;
  std::string appSet_, appViewFps_;
  std::map<std::string, std::string> camTypes_;
  RecordList cameras_{1};
  std::vector<RecordList> positions_;
  RecordList users_{1};
  std::string userAddress_, userTarget_;
  int32_t userPort_ = 0;
  UtilValues localized_;
  std::string sessionNode_;
  std::string allMapFileName_;
  RecordList mapAreas_{1}, mapViews_{1}, mapCameras_{1}, mapPoints_{1};
  std::vector<RecordList> mapViewCameras_;
  // The cache file's last write as a 17-digit local standard time text;
  // empty while unknown.
  std::string cacheTime_;
};

// Counts reported to the container: the array size minus one, never below 0.
inline int32_t RecordCount(size_t size) { return size > 1 ? static_cast<int32_t>(size - 1) : 0; }

}  // namespace tuvo::controls
