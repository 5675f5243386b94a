#pragma once
// The folders a Tuvo program uses and the name it goes by.
//
// Every location sits below one prefix, the environment variable TUVO_ROOT
// (unset or empty: "/"), so tests, demos and non-root runs keep their files
// in a folder of their own:
//   program folder   <TUVO_ROOT>/opt/<name>
//   data folder      <TUVO_ROOT>/var/opt/<name>
//   settings store   <TUVO_ROOT>/etc/opt/tuvo/registry
// <name> is "tuvo" unless the `path` setting replaces it.
#include <filesystem>
#include <string>
#include <string_view>

namespace tuvo::platform {

// The prefix of every folder: TUVO_ROOT made absolute, or "/".
std::filesystem::path TuvoRoot();

// `name` may hold several levels separated by "/" or "\" (a `path` setting
// such as "Acme\Rec" gives /opt/Acme/Rec). A name that is empty or would
// climb out of /opt or /var/opt (a ".." level) is ignored: the folder of the
// default name "tuvo" is returned instead.
std::filesystem::path ProgramFolder(std::string_view name = "tuvo");
std::filesystem::path DataFolder(std::string_view name = "tuvo");

// The settings store's root; it does not move with the `path` setting.
std::filesystem::path SettingsFolder();

// Appends `relative` (levels separated by "/" or "\") to `base`. A leading
// separator does not restart the path at "/": the result stays below `base`
// unless `relative` itself holds "..".
std::filesystem::path JoinPath(const std::filesystem::path& base, std::string_view relative);

// Creates `folder` and every missing parent. False when that fails or when
// something other than a folder is in the way.
bool EnsureFolder(const std::filesystem::path& folder);

// The program's base name: the file name of `executable` with a trailing
// ".exe" removed and nothing else ("tuvo.rec" stays "tuvo.rec").
std::string ProgramBaseName(const std::filesystem::path& executable);

// ProgramBaseName of the running executable (/proc/self/exe); empty when the
// system does not tell.
std::string ExecutableBaseName();

}  // namespace tuvo::platform
