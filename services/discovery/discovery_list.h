#pragma once
// The discovery list: the units that answered the search, what is known of
// each, and the configuration trees read from them. A unit is one recorder,
// known by its name and group once its tree has been read; a unit that
// answers from a new address replaces its old entry, and a unit that stops
// answering leaves the list after a few searches.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/values/tree/util_values.h"

namespace tuvo::discovery {

inline constexpr const char* kStatusChange = "CHANGE";
inline constexpr const char* kStatusReady = "READY";

struct DiscoveryEntry {
  std::string ip;
  std::string update;
  std::string status = kStatusChange;
  std::string name;
  std::string modelName;
  int32_t groupNum = -1;
  bool read = false;     // name and group come from a read tree
  int32_t missed = 0;    // searches in a row without an answer
  bool configured = false;  // from the configuration: never ages out
};

class DiscoveryList {
 public:
  // Searches in a row without an answer after which a unit leaves the list.
  static constexpr int32_t kAgeOutSearches = 3;

  // Entries configured in advance (their status as configured).
  void AddConfigured(DiscoveryEntry entry);
  // The answers of one search (address → update mark). True when the set of
  // units whose services are merged changed (a unit aged out).
  bool ApplySearch(const std::map<std::string, std::string>& answers);
  // The addresses whose tree must be read, in list order.
  std::vector<std::string> ToFetch() const;
  // The tree read from `ip`: the entry becomes READY with the tree's name,
  // model and group; another entry of the same unit at an older address
  // goes. True when the merged units changed (a tree of group ≠ 0 stored,
  // or a unit replaced).
  bool ApplyTree(const std::string& ip, const UtilValues& tree);

  const std::vector<DiscoveryEntry>& Entries() const { return entries_; }
  // The stored trees of units of a group other than 0, by address in
  // ascending byte order.
  const std::map<std::string, UtilValues>& Units() const { return units_; }

 private:
  DiscoveryEntry* Find(const std::string& ip);

  std::vector<DiscoveryEntry> entries_;
  std::map<std::string, UtilValues> units_;
};

// Every `_service` entry of `local` ("/serviceList"), then those of each
// unit with its group and address, replace the active tree's service list;
// the discovery list replaces its "/discoveryList".
void RebuildActiveTree(UtilValues& active, const UtilValues& local, const DiscoveryList& list);

}  // namespace tuvo::discovery
