/*
 * Stacks controls in the rows of one window and calls their methods by name, printing results and
 * events on stdout and refused calls on stderr. Host creates a control, connects its events, may
 * initialise it and only then adds the row; Call and OnPaint work from that list. A row's index
 * fixes both its place and its control id, so rows are only appended. ParseCallArgs turns a typed
 * line into the method name and arguments that Call takes.
 */
#include "tools/tuvo-controls/host_window.h"

#include <cstdio>

#include "platform/desktop/event_sinks.h"
#include "platform/desktop/painter.h"

namespace tuvo::tools {
namespace {

constexpr int kMargin = 16;
constexpr int kCaption = 22;
constexpr int kRowHeight = 150;
constexpr int kControlWidth = 480;
constexpr int kFirstControlId = 401;

// Texts are put in quotes so that the text "5" can be told from the number 5. A value of any other
// type prints as "-".
std::string Describe(const desk::DispValue& value) {
  if (const auto* n = std::get_if<int32_t>(&value)) return std::to_string(*n);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
  return "-";
}

}  // namespace

// The controls go first, since they were created with this window as their parent.
HostWindow::~HostWindow() {
  for (auto& row : rows_) row.control->Destroy();
  Destroy();
}

bool HostWindow::Host(const std::string& progId, bool initialize) {
  const int index = static_cast<int>(rows_.size());
  const int id = kFirstControlId + index;
  // The row height includes the caption and the gap below: the control gets 150 - 22 - 16 = 112
  // pixels. Row 0 covers 38 to 150 and row 1 starts at 188.
  const desk::Rect place =
      desk::Rect::FromSize(kMargin, kMargin + kCaption + index * kRowHeight, kControlWidth, kRowHeight - kCaption - kMargin);
  auto control = std::make_unique<desk::HostedControl>();
  // A failure leaves the rows unchanged, so the next control gets this place and id.
  if (!control->Create(progId, this, place, id, true)) return false;
  // Event ids 1 to 16 of the control are printed with their values.
  for (int32_t dispid = 1; dispid <= 16; ++dispid) {
    // The handler runs after Host has returned, so it holds copies of the name and the id. It is
    // connected before InitializeOCX, so events raised during that call are printed too.
    Sinks().On(id, dispid, [progId, dispid](const std::vector<desk::DispValue>& values) {
      std::string line = "event " + std::to_string(dispid) + " of " + progId + ":";
      for (const auto& v : values) line += " " + Describe(v);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
  }
  if (initialize) {
    // InitializeOCX by name: its dispatch id and arguments differ per control.
    std::vector<desk::DispArg> none;
    std::vector<desk::DispArg> one = desk::Args(0);
    desk::DispValue result;
    // Tried without arguments first; only a complaint about their number leads to the second try
    // with a single 0.
    if (control->InvokeByName("InitializeOCX", none, &result) == desk::DispStatus::kBadArgCount) {
      control->InvokeByName("InitializeOCX", one, &result);
    }
    std::printf("%s InitializeOCX: %s\n", progId.c_str(), Describe(result).c_str());
  }
  rows_.push_back({progId, std::move(control)});
  Invalidate();
  return true;
}

bool HostWindow::Call(size_t row, const std::string& method, std::vector<desk::DispArg> args) {
  if (row >= rows_.size()) return false;
  desk::DispValue result;
  const desk::DispStatus status = rows_[row].control->InvokeByName(method, args, &result);
  if (status != desk::DispStatus::kOk) {
    // Indexed by the numeric value of the status, so the texts must keep the order of DispStatus.
    // A value past the end prints "refused".
    static const char* const kWhy[] = {"ok", "no such method", "wrong number of arguments",
                                       "an argument of another type", "no control"};
    const auto index = static_cast<size_t>(status);
    std::fprintf(stderr, "tuvo-controls: %s %s: %s\n", rows_[row].progId.c_str(), method.c_str(),
                 index < std::size(kWhy) ? kWhy[index] : "refused");
    return false;
  }
  std::printf("%s %s: %s\n", rows_[row].progId.c_str(), method.c_str(), Describe(result).c_str());
  std::fflush(stdout);
  return true;
}

// The first word becomes the method, the rest its arguments: Move -7 "5" gives the method Move,
// the number -7 and the text 5. Empty input gives an empty method and no arguments.
std::vector<desk::DispArg> ParseCallArgs(const std::string& words, std::string& method) {
  std::vector<std::string> parts;
  std::vector<bool> quoted;
  size_t i = 0;
  while (i < words.size()) {
    while (i < words.size() && words[i] == ' ') ++i;
    if (i >= words.size()) break;
    std::string word;
    bool inQuotes = false, wasQuoted = false;
    // Quotes may open inside a word and are dropped from it: x"a b" is the one text xa b. A quote
    // left open runs to the end of the input.
    for (; i < words.size() && (inQuotes || words[i] != ' '); ++i) {
      if (words[i] == '"') {
        inQuotes = !inQuotes;
        wasQuoted = true;
      } else {
        word += words[i];
      }
    }
    parts.push_back(word);
    // Kept in step with parts, because the quotes themselves are gone by the time numbers are
    // recognised.
    quoted.push_back(wasQuoted);
  }
  std::vector<desk::DispArg> args;
  method = parts.empty() ? std::string() : parts[0];
  for (size_t k = 1; k < parts.size(); ++k) {
    const std::string& w = parts[k];
    const size_t digits = (!w.empty() && (w[0] == '-' || w[0] == '+')) ? 1 : 0;
    // At most ten digits count as a number, which keeps stoll within its range; a longer run stays
    // text, as does a sign alone.
    const bool number = !quoted[k] && w.size() > digits && w.size() - digits <= 10 &&
                        w.find_first_not_of("0123456789", digits) == std::string::npos;
    if (number) {
      args.push_back({static_cast<int32_t>(std::stoll(w)), false});
    } else {
      args.push_back({w, false});
    }
  }
  return args;
}

void HostWindow::OnPaint(desk::Painter& painter) {
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  painter.SetTextColor(desk::Rgb(40, 40, 40));
  painter.SetFont(desk::Font{"", 14, desk::Font::Unit::kPixel, desk::kFontBold});
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int top = kMargin + static_cast<int>(i) * kRowHeight;
    // The id is computed as in Host, so the caption shows the one the control was created with.
    painter.TextOut(kMargin, top + 2, rows_[i].progId + "  (control id " + std::to_string(kFirstControlId + i) + ")");
  }
}

}  // namespace tuvo::tools
