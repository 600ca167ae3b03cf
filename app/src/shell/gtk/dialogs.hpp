#pragma once
// The native dialogs: the file chooser (GtkFileChooserNative, a portal where one runs) and the
// yes/no question, both modal to the window.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "shell/shell_commands.hpp"

namespace morvelan_gui::shell {

class GtkDialogHost final : public DialogHost {
 public:
  explicit GtkDialogHost(GtkWindow* parent);
  // Settles every dialog still open as cancelled.
  ~GtkDialogHost() override;

  void open(const OpenDialogOptions& options, std::function<void(Json)> done) override;
  void ask(const Question& question, std::function<void(bool)> done) override;

  struct OpenChooser;

 private:
  GtkWindow* parent_;
  std::vector<std::unique_ptr<OpenChooser>> choosers_;
};

}  // namespace morvelan_gui::shell
