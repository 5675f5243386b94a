/*
 * Presents one hosted control as a C++ class: the constructor hands the control's two identities
 * to the base class, and the methods declare the operations callers may use, with plain integers
 * and strings as arguments. The class adds no data member, so it remembers nothing between calls
 * and the caller must keep track of what each cell is doing. Calls for one cell take its number
 * first, and the name prefixes group the operations. The results are int32_t values except for two
 * calls that return text.
 */
#pragma once
// Dispatch wrapper of one hosted control (see ocx_wrapper.h).
#include <cstdint>
#include <string>

#include "viewer/controls/ocx_wrapper.h"

namespace tuvo::viewer {

class COQelViewOCX : public OcxWrapper {
 public:
  // Both constants must go on naming the same control, since the constructor passes them to the
  // base as a pair.
  static constexpr const char* kClassId = "{1C17DF46-CDA2-427A-A305-C3D4E015E014}";
  static constexpr const char* kProgId = "QELVIEW.QelViewCtrl.1";
  // The constants are static, so they can serve as base constructor arguments before any part of
  // this object exists.
  COQelViewOCX() : OcxWrapper(kClassId, kProgId) {}

  int32_t CloseOCX();  // 1
  int32_t InitializeOCX(int32_t cells);  // 2
  int32_t ComClearSessionParam(int32_t cell, int32_t kind);  // 3
  int32_t ComSetViewBackColor(int32_t red, int32_t green, int32_t blue);  // 5
  int32_t JpgSetTextPos(int32_t cell, int32_t textId, int32_t x, int32_t y, int32_t width, int32_t height);  // 10
  int32_t JpgSetTextFont(int32_t cell, int32_t textId, const std::string& fontName, int32_t fontSize, int32_t fontStyle);  // 11
  int32_t ComSetViewFrame(int32_t frame);  // 12
  // The text is addressed by the cell alone, while position, font and colours also need a textId.
  int32_t JpgSetTextString(int32_t cell, const std::string& text);  // 13
  int32_t JpgSetTextStringDisconnect(int32_t cell, const std::string& text);  // 14
  // The arguments are all int32_t, so a swapped pair still compiles: alpha stands before red,
  // green and blue, and ComSetViewBackColor takes no alpha at all.
  int32_t JpgSetTextColor(int32_t cell, int32_t textId, int32_t alpha, int32_t red, int32_t green, int32_t blue);  // 15
  int32_t JpgSetTextBackColor(int32_t cell, int32_t textId, int32_t alpha, int32_t red, int32_t green, int32_t blue);  // 16
  int32_t JpgSetBackColor(int32_t cell, int32_t stateId, int32_t alpha, int32_t red, int32_t green, int32_t blue);  // 17
  int32_t JpgSetFrameColor(int32_t cell, int32_t alpha, int32_t red, int32_t green, int32_t blue);  // 18
  int32_t JpgSetFrameWidth(int32_t cell, int32_t width);  // 19
  int32_t JpgShowRec(int32_t cell, int32_t show);  // 22
  int32_t JpgShowFramerate(int32_t cell, int32_t show);  // 23
  int32_t JpgShowFrame(int32_t cell, int32_t show);  // 24
  int32_t JpgChangeView(int32_t cell, int32_t view);  // 25
  int32_t LivStartLiveStream(int32_t cell, int32_t frameRate);  // 26
  int32_t LivStopLiveStream(int32_t cell);  // 27
  int32_t LivExitSessionLive(int32_t cell);  // 28
  int32_t CamExitSessionCamCtrl(int32_t cell);  // 29
  int32_t CamStopCamCtrl(int32_t cell);  // 30
  int32_t LivZPriSetModeStart();  // 31
  int32_t LivZPriSetModeStop();  // 32
  int32_t LivZPriSetModeChangeView();  // 33
  int32_t PlySetSelectTuvoView(int32_t cell);  // 34
  int32_t PlyCrearSelectTuvoView(int32_t cell);  // 35
  std::string PlyGetPlayTime();  // 39
  // From here to PlyPause the playback calls name no cell, unlike the live calls;
  // PlyStartSessionPlay does take one.
  int32_t PlyOpenPlayStream(int32_t frameRate, const std::string& startTime, int32_t timeoutMs);  // 40
  int32_t PlyClosePlayStream(int32_t timeoutMs);  // 41
  int32_t PlyPlay(int32_t direction, int32_t speed, int32_t timeoutMs);  // 42
  int32_t PlySeek(const std::string& startTime, int32_t timeoutMs);  // 43
  int32_t PlyStep(int32_t direction, int32_t period, int32_t timeoutMs);  // 45
  int32_t PlyPause(int32_t timeoutMs);  // 46
  int32_t JpgShowText(int32_t cell, int32_t textId, int32_t show);  // 54
  int32_t JpgSetTextEdge(int32_t cell, int32_t textId, int32_t edgeType, int32_t edgeSize);  // 55
  std::string JpgGetDateTime(int32_t cell);  // 56
  int32_t JpgSetDateTimeFormat(int32_t cell, int32_t format, int32_t milliseconds);  // 58
  int32_t LivStartSessionLive(int32_t cell, int32_t kind, const std::string& address, int32_t port, const std::string& fullNode);  // 60
  int32_t PlyStartSessionPlay(int32_t cell, int32_t kind, const std::string& address, int32_t port, const std::string& node);  // 61
  // Unlike the live and playback session calls, this one has no kind between the cell and the
  // address.
  int32_t CamStartSessionCamCtrl(int32_t cell, const std::string& address, int32_t port, const std::string& fullNode);  // 62
  int32_t JpgSetTextStringInit(int32_t cell, const std::string& text);  // 63
  int32_t JpgSaveJpeg(int32_t cell, const std::string& fileName);  // 65
  int32_t ComMoveTuvoView(int32_t cell, int32_t set, int32_t show, int32_t x, int32_t y, int32_t width, int32_t height);  // 67
  int32_t CamStartCamCtrl(int32_t cell, int32_t multiDropId);  // 68
  // The audio setters take a channel first, not a cell, and the compiler cannot tell the two
  // apart.
  int32_t SetAudioEnable(int32_t channel, bool enable);  // 69
  int32_t SetMuteG711(int32_t channel, int32_t direction, bool mute);  // 70
  int32_t SetVolumeG711(int32_t channel, int32_t direction, int32_t volume);  // 72
  int32_t LivStartLiveAudioSendStream(int32_t cell);  // 74
  int32_t LivStopLiveAudioSendStream(int32_t cell);  // 75
  int32_t SetAudioMode(int32_t audioMode);  // 76
};

}  // namespace tuvo::viewer
