#pragma once
// Forwards files dragged onto the web view to the page, as the "drag-drop" event:
// {"type": "enter"|"over"|"drop"|"leave", "paths": [...]} with the paths on enter and drop.
//
// Its handlers run before WebKit's (which are connected after). While the drag moves, it only
// observes and lets WebKit go on, so the page's own dragenter/dragover/dragleave still fire. The
// drop, once the page listens, is the shell's alone: WebKit would hand the page a drop event
// whose file list is empty (it does not turn the dragged file URIs into files), a second drop
// that brought nothing. The paths come from the drag's uri-list, which WebKit asks for on the
// first motion.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace morvelan_gui::shell {

class DragDropForwarder {
 public:
  // `listening` tells whether the page wants the event now.
  DragDropForwarder(WebKitWebView* view, std::function<bool()> listening);
  ~DragDropForwarder();
  DragDropForwarder(const DragDropForwarder&) = delete;
  DragDropForwarder& operator=(const DragDropForwarder&) = delete;

 private:
  enum class Phase { outside, awaiting_paths, entered };

  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  static void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
  static gboolean on_leave_settled(gpointer self);

  void emit(const char* type, bool with_paths) const;
  void cancel_pending_leave();
  void reset();

  WebKitWebView* view_;
  std::function<bool()> listening_;
  Phase phase_ = Phase::outside;
  bool drop_awaits_paths_ = false;
  std::vector<std::string> paths_;
  guint pending_leave_ = 0;
};

}  // namespace morvelan_gui::shell
