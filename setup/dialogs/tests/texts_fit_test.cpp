// Every caption of every dialog and page is there and, read from the installed text
// table at the dialogs' own font, fits its control: a label an installer
// must read is never cut, a list header never ends in dots, no two shown
// controls cover each other and no id names two controls. One table over
// all dialogs (with the options that show their hidden controls), so a new
// or reworded text is checked wherever it lands.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <functional>

#include "setup/core/device_models.h"
#include "setup/dialogs/alarm_event_pages.h"
#include "setup/dialogs/camera_pages.h"
#include "setup/dialogs/position_name_dlg.h"
#include "setup/dialogs/position_reg_dlg.h"
#include "setup/dialogs/schedule_pages.h"
#include "setup/dialogs/system_setting_dlg.h"
#include "setup/dialogs/tests/dialog_fixture.h"
#include "setup/dialogs/unit_camera_dlg.h"
#include "setup/dialogs/unit_encoder_dlg.h"
#include "setup/dialogs/unit_pages.h"
#include "setup/dialogs/user_pages.h"

namespace tuvo::setup::test {
namespace {

class TextsFitTest : public DialogTest {
 protected:
  // The installation's own text table, not the keys.
  void WriteTextTable() override {
    fs::copy_file(TUVO_SOURCE_DIR "/setup/sample/MaralSetup.lng", folders_.program / "MaralSetup.lng",
                  fs::copy_options::overwrite_existing);
  }
};

int Widest(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// What each shown control of `top` would need beyond what it has, one line each.
std::vector<std::string> CutTexts(QWidget* top, const std::string& where) {
  std::vector<std::string> cut;
  auto report = [&](const QString& text, int needs, int has) {
    if (needs > has) {
      cut.push_back(where + ": \"" + text.toStdString() + "\" needs " + std::to_string(needs) + " px, has " +
                    std::to_string(has));
    }
  };
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top)) continue;
    const QFontMetrics metrics(w->font());
    // A frame, a box or a button without its caption says nothing.
    const QString caption = w->property(qobject_cast<QGroupBox*>(w) != nullptr ? "title" : "text").toString();
    if ((qobject_cast<QGroupBox*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr) &&
        caption.isEmpty()) {
      cut.push_back(where + ": a " + std::string(w->metaObject()->className()) + " without a caption");
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (!label->text().isEmpty() && !label->wordWrap()) {
        report(label->text(), Widest(metrics, label->text()), label->contentsRect().width());
      }
    } else if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr) {
      auto* button = static_cast<QAbstractButton*>(w);
      // The indicator, the gap to the text, and the text.
      const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
      const QStyle* style = button->style();
      const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                               nullptr, button);
      const int gap = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                         nullptr, button);
      if (!button->text().isEmpty()) {
        report(button->text(), indicator + gap + Widest(metrics, button->text()), button->width());
      }
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      // The text inside the button's frame and its margins.
      const int margin = 2 * push->style()->pixelMetric(QStyle::PM_ButtonMargin);
      if (!push->text().isEmpty()) report(push->text(), Widest(metrics, push->text()) + margin, push->width());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      if (!group->title().isEmpty()) report(group->title(), metrics.horizontalAdvance(group->title()) + 16,
                                            group->width());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < combo->count(); ++i) {
        report(combo->itemText(i), combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 24,
               combo->width());
      }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      // The columns fit beside the vertical scroll bar that a full list
      // shows: no column slides out of sight behind a horizontal one.
      int columns = 0;
      for (int column = 0; column < tree->columnCount(); ++column) {
        if (!tree->isColumnHidden(column)) columns += tree->columnWidth(column);
      }
      const int room = tree->width() - 2 * tree->frameWidth() -
                       tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
      report("the columns of a list", columns, room);
      const QTreeWidgetItem* header = tree->headerItem();
      const QFontMetrics headerMetrics(tree->header()->font());
      for (int column = 0; column < tree->columnCount(); ++column) {
        if (tree->isColumnHidden(column) || tree->columnWidth(column) == 0) continue;
        const int margin = 2 * tree->header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, tree->header());
        report(header->text(column), headerMetrics.horizontalAdvance(header->text(column)) + margin,
               tree->columnWidth(column));
      }
    }
  }
  return cut;
}

// Pairs of shown controls of one parent that cover each other.
std::vector<std::string> Overlaps(QWidget* top, const std::string& where) {
  std::vector<std::string> found;
  std::vector<QWidget*> shown;
  for (QWidget* w : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isVisibleTo(top) && !w->isWindow()) shown.push_back(w);
  }
  auto name = [](QWidget* w) {
    QString text = w->property("text").toString();
    if (text.isEmpty()) text = w->metaObject()->className();
    return text.toStdString();
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      // Rectangles that share their edge row or column are drawn side by
      // side in the dialogs' layouts; only a deeper overlap covers a control.
      const QRect both = shown[i]->geometry().intersected(shown[j]->geometry());
      // A group frames what lies wholly inside it.
      const bool framed = (qobject_cast<QGroupBox*>(shown[i]) != nullptr && both == shown[j]->geometry()) ||
                          (qobject_cast<QGroupBox*>(shown[j]) != nullptr && both == shown[i]->geometry());
      if (both.width() > 1 && both.height() > 1 && !framed) {
        found.push_back(where + ": " + name(shown[i]) + " and " + name(shown[j]) + " overlap");
      }
    }
  }
  return found;
}

TEST_F(TextsFitTest, EveryCaptionFitsItsControl) {
  DeviceSettings encoder;
  encoder.unitType = "KD-109";
  encoder.ipAddress = "198.18.0.21";
  struct Case {
    std::string name;
    std::map<std::string, int> options;
    std::function<std::unique_ptr<desk::Window>(SetupPorts&)> make;
  };
  std::vector<std::string> cut;
  std::string building;  // the case whose dialog is made
  auto dialog = [&cut, &building](std::function<SetupDialog*(SetupPorts&)> make) {
    return [make, &cut, &building](SetupPorts& a) {
      std::unique_ptr<SetupDialog> d(make(a));
      EXPECT_TRUE(d->CreateModeless(nullptr, d->DefaultRect()));
      // An id given twice leaves its first control unreachable for the handlers.
      for (int id : d->Controls().ReusedIds()) {
        cut.push_back(building + ": id " + std::to_string(id) + " names two controls");
      }
      return std::unique_ptr<desk::Window>(std::move(d));
    };
  };
  // Every video input in multicast, so the address and port fields show.
  DeviceSettings multicast = encoder;
  for (DeviceSettings::Video& v : multicast.video) {
    v.use = 1;
    v.cameraName = "Camera " + std::to_string(&v - multicast.video.data() + 1);
    v.trMode = 2;
  }
  std::vector<Case> cases = {
      {"system settings", {}, dialog([](SetupPorts& a) { return new CSystemSettingDlg(a, {}); })},
      {"user registration", {}, dialog([](SetupPorts& a) { return new CUserRegDlg(a, 0); })},
      {"device registration", {}, dialog([](SetupPorts& a) { return new CUnitRegDlg(a); })},
      {"camera properties", {{"ExControl", 1}}, dialog([](SetupPorts& a) { return new CCameraPropDlg(a); })},
      {"position name", {}, dialog([](SetupPorts& a) { return new CPositionNameDlg(a, "Gate", "Door", 1); })},
      {"schedule registration", {}, dialog([](SetupPorts& a) { return new CScheduleRegDlg(a, 0, 0); })},
      {"position registration", {}, dialog([](SetupPorts& a) { return new CPositionRegDlg(a, "Gate", 1); })},
      {"alarm event registration", {{"SornViewEvent", 1}},
       dialog([](SetupPorts& a) { return new CAlarmEventRegDlg(a, nullptr, 128); })},
      {"alarm event update", {{"SornViewEvent", 1}},
       dialog([](SetupPorts& a) { return new CAlarmEventModDlg(a); })},
  };
  cases.push_back({"encoder, every input multicast", {{"ExMode", 2}, {"MULTICAST_VIEWER", 1}},
                   dialog([multicast](SetupPorts& a) { return new CUnitEncoderDlg(a, multicast); })});
  for (const char* mode : {"unicast", "multicast"}) {
    const std::map<std::string, int> opts = {{"ExMode", 2}, {"MULTICAST_VIEWER", std::string(mode) == "multicast"}};
    cases.push_back({std::string("encoder, ") + mode, opts, dialog([encoder](SetupPorts& a) {
                       return new CUnitEncoderDlg(a, encoder);
                     })});
    for (const DeviceModel& model : DeviceModels()) {
      if (model.kind == DeviceKind::kEncoder4) continue;
      DeviceSettings single = encoder;
      single.unitType = model.type;
      // In the multicast-viewer mode its input in multicast: the address and port show.
      if (std::string(mode) == "multicast") single.video[0].trMode = 2;
      cases.push_back({std::string(model.type) + ", " + mode, opts,
                       dialog([single](SetupPorts& a) { return new CUnitCameraDlg(a, single); })});
    }
  }
  for (const Case& k : cases) {
    options = k.options;
    building = k.name;
    std::unique_ptr<desk::Window> window = k.make(*app);
    for (const std::string& line : CutTexts(window->Widget(), k.name)) cut.push_back(line);
    for (const std::string& line : Overlaps(window->Widget(), k.name)) cut.push_back(line);
  }
  // The five pages as the main window makes them.
  auto pages = std::vector<std::pair<std::string, std::unique_ptr<desk::Window>>>();
  pages.emplace_back("device list", MakePage<CUnitListDlg>());
  pages.emplace_back("camera list", MakePage<CCameraListDlg>());
  pages.emplace_back("alarm event list", MakePage<CAlarmEventListDlg>());
  pages.emplace_back("schedule list", MakePage<CScheduleListDlg>());
  pages.emplace_back("user list", MakePage<CUserListDlg>());
  for (auto& [name, window] : pages) {
    for (const std::string& line : CutTexts(window->Widget(), name)) cut.push_back(line);
    if (auto* page = dynamic_cast<SetupPage*>(window.get())) {
      for (int id : page->Controls().ReusedIds()) cut.push_back(name + ": id " + std::to_string(id) + " names two controls");
    }
  }
  std::string all;
  for (const std::string& line : cut) all += line + "\n";
  EXPECT_TRUE(cut.empty()) << all;
}

}  // namespace
}  // namespace tuvo::setup::test
