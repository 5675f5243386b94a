#pragma once
// Asks for the name of a camera position: proposes the slot's present name
// and refuses names that are empty, too long, hold a double quote or are
// used by another position of the same camera. The caller stores it.
#include "setup/dialogs/setup_dialog.h"

namespace tuvo::setup {

class CPositionNameDlg : public SetupDialog {
 public:
  static constexpr int kName = 1096;
  // `positionId` -1 for a slot without a position.
  CPositionNameDlg(SetupPorts& app, std::string cameraName, std::string positionName, int positionId)
      : SetupDialog(app), positionName(std::move(positionName)), cameraName_(std::move(cameraName)),
        positionId_(positionId) {}
  desk::Rect DefaultRect() const override { return {0, 0, 330, 100}; }

  std::string positionName;

 protected:
  void Build() override;
  void LoadControls() override;
  bool SaveControls() override;
  std::string Check() override;

 private:
  std::string cameraName_;
  int positionId_;
};

}  // namespace tuvo::setup
