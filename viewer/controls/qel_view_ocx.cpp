/*
 * Drives the hosted picture view: its cells, their texts and colours, live streams, playback,
 * camera control and sound. Every call becomes one dispatch with a fixed id, and most carry a cell
 * number that tells the control which picture is meant. Connecting and streaming are separate
 * steps: the session calls carry address and node, while the stream calls carry little more than
 * the cell. All state is in the control, so the wrapper cannot tell whether calls come in a
 * fitting order.
 */
#include "viewer/controls/qel_view_ocx.h"

namespace tuvo::viewer {

// Closing is id 1 and initializing id 2, the other way round from the camera and information
// wrappers.
int32_t COQelViewOCX::CloseOCX() { return CallLong(1, {}); }
// The number of cells is handed over here, while later calls name a single cell.
int32_t COQelViewOCX::InitializeOCX(int32_t cells) { return CallLong(2, desk::Args(cells)); }
int32_t COQelViewOCX::ComClearSessionParam(int32_t cell, int32_t kind) { return CallLong(3, desk::Args(cell, kind)); }
// Applies to no single cell and takes no alpha, unlike the Jpg colour calls, which put alpha
// before red.
int32_t COQelViewOCX::ComSetViewBackColor(int32_t red, int32_t green, int32_t blue) { return CallLong(5, desk::Args(red, green, blue)); }
int32_t COQelViewOCX::JpgSetTextPos(int32_t cell, int32_t textId, int32_t x, int32_t y, int32_t width, int32_t height) { return CallLong(10, desk::Args(cell, textId, x, y, width, height)); }
int32_t COQelViewOCX::JpgSetTextFont(int32_t cell, int32_t textId, const std::string& fontName, int32_t fontSize, int32_t fontStyle) { return CallLong(11, desk::Args(cell, textId, std::string(fontName), fontSize, fontStyle)); }
int32_t COQelViewOCX::ComSetViewFrame(int32_t frame) { return CallLong(12, desk::Args(frame)); }
// Ids 13, 14 and 63 take the same cell and text but set different strings, so the id is all that
// separates this call from JpgSetTextStringDisconnect and JpgSetTextStringInit.
int32_t COQelViewOCX::JpgSetTextString(int32_t cell, const std::string& text) { return CallLong(13, desk::Args(cell, std::string(text))); }
int32_t COQelViewOCX::JpgSetTextStringDisconnect(int32_t cell, const std::string& text) { return CallLong(14, desk::Args(cell, std::string(text))); }
// The order is alpha, red, green, blue after the two selectors. All six are integers, so a colour
// given as red, green, blue, alpha would compile and be sent wrongly.
int32_t COQelViewOCX::JpgSetTextColor(int32_t cell, int32_t textId, int32_t alpha, int32_t red, int32_t green, int32_t blue) { return CallLong(15, desk::Args(cell, textId, alpha, red, green, blue)); }
int32_t COQelViewOCX::JpgSetTextBackColor(int32_t cell, int32_t textId, int32_t alpha, int32_t red, int32_t green, int32_t blue) { return CallLong(16, desk::Args(cell, textId, alpha, red, green, blue)); }
// The second argument is a state id here, where the text colour calls have a text id.
int32_t COQelViewOCX::JpgSetBackColor(int32_t cell, int32_t stateId, int32_t alpha, int32_t red, int32_t green, int32_t blue) { return CallLong(17, desk::Args(cell, stateId, alpha, red, green, blue)); }
int32_t COQelViewOCX::JpgSetFrameColor(int32_t cell, int32_t alpha, int32_t red, int32_t green, int32_t blue) { return CallLong(18, desk::Args(cell, alpha, red, green, blue)); }
int32_t COQelViewOCX::JpgSetFrameWidth(int32_t cell, int32_t width) { return CallLong(19, desk::Args(cell, width)); }
int32_t COQelViewOCX::JpgShowRec(int32_t cell, int32_t show) { return CallLong(22, desk::Args(cell, show)); }
int32_t COQelViewOCX::JpgShowFramerate(int32_t cell, int32_t show) { return CallLong(23, desk::Args(cell, show)); }
int32_t COQelViewOCX::JpgShowFrame(int32_t cell, int32_t show) { return CallLong(24, desk::Args(cell, show)); }
int32_t COQelViewOCX::JpgChangeView(int32_t cell, int32_t view) { return CallLong(25, desk::Args(cell, view)); }
// Carries no address or node; those are given to LivStartSessionLive.
int32_t COQelViewOCX::LivStartLiveStream(int32_t cell, int32_t frameRate) { return CallLong(26, desk::Args(cell, frameRate)); }
// Stopping the stream and leaving the session are two calls; this one does not dispatch
// LivExitSessionLive.
int32_t COQelViewOCX::LivStopLiveStream(int32_t cell) { return CallLong(27, desk::Args(cell)); }
int32_t COQelViewOCX::LivExitSessionLive(int32_t cell) { return CallLong(28, desk::Args(cell)); }
int32_t COQelViewOCX::CamExitSessionCamCtrl(int32_t cell) { return CallLong(29, desk::Args(cell)); }
int32_t COQelViewOCX::CamStopCamCtrl(int32_t cell) { return CallLong(30, desk::Args(cell)); }
// The three LivZPri calls take no cell, and no arguments at all.
int32_t COQelViewOCX::LivZPriSetModeStart() { return CallLong(31, {}); }
int32_t COQelViewOCX::LivZPriSetModeStop() { return CallLong(32, {}); }
int32_t COQelViewOCX::LivZPriSetModeChangeView() { return CallLong(33, {}); }
int32_t COQelViewOCX::PlySetSelectTuvoView(int32_t cell) { return CallLong(34, desk::Args(cell)); }
int32_t COQelViewOCX::PlyCrearSelectTuvoView(int32_t cell) { return CallLong(35, desk::Args(cell)); }
// Gives an empty string when the dispatch fails, so a caller should test for that before reading
// it as a time.
std::string COQelViewOCX::PlyGetPlayTime() { return CallText(39, {}); }
// From here to PlyPause the playback calls name no cell, unlike PlySetSelectTuvoView and
// PlyStartSessionPlay. The time-out is always the last argument and is only forwarded; no waiting
// is done in this wrapper.
int32_t COQelViewOCX::PlyOpenPlayStream(int32_t frameRate, const std::string& startTime, int32_t timeoutMs) { return CallLong(40, desk::Args(frameRate, std::string(startTime), timeoutMs)); }
int32_t COQelViewOCX::PlyClosePlayStream(int32_t timeoutMs) { return CallLong(41, desk::Args(timeoutMs)); }
int32_t COQelViewOCX::PlyPlay(int32_t direction, int32_t speed, int32_t timeoutMs) { return CallLong(42, desk::Args(direction, speed, timeoutMs)); }
int32_t COQelViewOCX::PlySeek(const std::string& startTime, int32_t timeoutMs) { return CallLong(43, desk::Args(std::string(startTime), timeoutMs)); }
// Has the same shape as PlyPlay, three integers, but the middle one is a period instead of a
// speed.
int32_t COQelViewOCX::PlyStep(int32_t direction, int32_t period, int32_t timeoutMs) { return CallLong(45, desk::Args(direction, period, timeoutMs)); }
int32_t COQelViewOCX::PlyPause(int32_t timeoutMs) { return CallLong(46, desk::Args(timeoutMs)); }
int32_t COQelViewOCX::JpgShowText(int32_t cell, int32_t textId, int32_t show) { return CallLong(54, desk::Args(cell, textId, show)); }
int32_t COQelViewOCX::JpgSetTextEdge(int32_t cell, int32_t textId, int32_t edgeType, int32_t edgeSize) { return CallLong(55, desk::Args(cell, textId, edgeType, edgeSize)); }
std::string COQelViewOCX::JpgGetDateTime(int32_t cell) { return CallText(56, desk::Args(cell)); }
// The format is a number chosen by the caller, not a pattern string.
int32_t COQelViewOCX::JpgSetDateTimeFormat(int32_t cell, int32_t format, int32_t milliseconds) { return CallLong(58, desk::Args(cell, format, milliseconds)); }
// Cell and kind come before the address; CamStartSessionCamCtrl has no kind, so its address is
// already the second argument.
int32_t COQelViewOCX::LivStartSessionLive(int32_t cell, int32_t kind, const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(60, desk::Args(cell, kind, std::string(address), port, std::string(fullNode))); }
int32_t COQelViewOCX::PlyStartSessionPlay(int32_t cell, int32_t kind, const std::string& address, int32_t port, const std::string& node) { return CallLong(61, desk::Args(cell, kind, std::string(address), port, std::string(node))); }
int32_t COQelViewOCX::CamStartSessionCamCtrl(int32_t cell, const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(62, desk::Args(cell, std::string(address), port, std::string(fullNode))); }
int32_t COQelViewOCX::JpgSetTextStringInit(int32_t cell, const std::string& text) { return CallLong(63, desk::Args(cell, std::string(text))); }
int32_t COQelViewOCX::JpgSaveJpeg(int32_t cell, const std::string& fileName) { return CallLong(65, desk::Args(cell, std::string(fileName))); }
// The place is given as x, y, width and height, not as two corners, and follows the set and show
// values. For a 320 by 240 picture at 10, 20 the last four arguments are 10, 20, 320, 240.
int32_t COQelViewOCX::ComMoveTuvoView(int32_t cell, int32_t set, int32_t show, int32_t x, int32_t y, int32_t width, int32_t height) { return CallLong(67, desk::Args(cell, set, show, x, y, width, height)); }
// Unlike the method of the same name in the camera wrapper, this takes no address or node;
// CamStartSessionCamCtrl carries them.
int32_t COQelViewOCX::CamStartCamCtrl(int32_t cell, int32_t multiDropId) { return CallLong(68, desk::Args(cell, multiDropId)); }
// A real bool goes into the argument list here, where the Jpg show calls send an integer. Changing
// the parameter's type would also change the type of the argument sent to the control.
int32_t COQelViewOCX::SetAudioEnable(int32_t channel, bool enable) { return CallLong(69, desk::Args(channel, enable)); }
int32_t COQelViewOCX::SetMuteG711(int32_t channel, int32_t direction, bool mute) { return CallLong(70, desk::Args(channel, direction, mute)); }
// The volume is forwarded as given, with no limits applied here.
int32_t COQelViewOCX::SetVolumeG711(int32_t channel, int32_t direction, int32_t volume) { return CallLong(72, desk::Args(channel, direction, volume)); }
// Takes only the cell, so there is no way to pass an address or node with this call.
int32_t COQelViewOCX::LivStartLiveAudioSendStream(int32_t cell) { return CallLong(74, desk::Args(cell)); }
int32_t COQelViewOCX::LivStopLiveAudioSendStream(int32_t cell) { return CallLong(75, desk::Args(cell)); }
int32_t COQelViewOCX::SetAudioMode(int32_t audioMode) { return CallLong(76, desk::Args(audioMode)); }

}  // namespace tuvo::viewer
