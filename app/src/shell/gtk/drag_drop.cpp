/*
 * Tracks a drag over the web view through three phases, outside, awaiting the uri-list and
 * entered, and reports it to the page by running a script. The motion, leave, drop and data
 * handlers share the phase, the collected paths and a pending-leave timer. Each report first asks
 * listening whether the page wants it. A leave waits before it counts so that a following drop can
 * cancel it. A drop that comes before the paths is held until they arrive.
 */
#include "shell/gtk/drag_drop.hpp"

#include "shell/gtk/webkit_compat.hpp"
#include "shell/page_events.hpp"

namespace morvelan_gui::shell {

namespace {

// GTK sends "drag-leave" right before "drag-drop"; a leave counts only when no drop follows soon.
constexpr guint kLeaveSettleMs = 100;

// Turns each file URI of the drag into a local path and skips URIs that are not local files.
std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

DragDropForwarder::DragDropForwarder(WebKitWebView* view, std::function<bool()> listening)
    : view_(view), listening_(std::move(listening)) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this);
}

DragDropForwarder::~DragDropForwarder() {
  // The pending timer holds this object, so it is removed before the object goes, and then every
  // handler connected with it is disconnected.
  cancel_pending_leave();
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean DragDropForwarder::on_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) {
  auto* forwarder = static_cast<DragDropForwarder*>(self);
  forwarder->cancel_pending_leave();
  // Returning FALSE below lets WebKit handle the motion too; WebKit's request for the drag data is
  // what brings on_data the paths.
  if (forwarder->phase_ == Phase::outside) {
    forwarder->phase_ = Phase::awaiting_paths;
  } else if (forwarder->phase_ == Phase::entered) {
    forwarder->emit("over", false);
  }
  return FALSE;
}

void DragDropForwarder::on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* forwarder = static_cast<DragDropForwarder*>(self);
  forwarder->cancel_pending_leave();
  // A later leave replaces an earlier one, so only the last starts the 100 ms wait.
  forwarder->pending_leave_ = g_timeout_add(kLeaveSettleMs, on_leave_settled, forwarder);
}

gboolean DragDropForwarder::on_leave_settled(gpointer self) {
  auto* forwarder = static_cast<DragDropForwarder*>(self);
  // Zeroed first: returning G_SOURCE_REMOVE ends the source, so cancel_pending_leave must not
  // remove it again.
  forwarder->pending_leave_ = 0;
  if (forwarder->phase_ == Phase::entered) forwarder->emit("leave", false);
  forwarder->reset();
  return G_SOURCE_REMOVE;
}

gboolean DragDropForwarder::on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                    gpointer self) {
  auto* forwarder = static_cast<DragDropForwarder*>(self);
  forwarder->cancel_pending_leave();
  // When the page does not listen, FALSE hands the drop back to WebKit.
  if (!forwarder->listening_()) {
    forwarder->reset();
    return FALSE;
  }
  if (forwarder->phase_ == Phase::entered) {
    forwarder->emit("drop", true);
    forwarder->reset();
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else {
    forwarder->phase_ = Phase::awaiting_paths;
    forwarder->drop_awaits_paths_ = true;  // the paths are still on their way
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  }
  return TRUE;
}

void DragDropForwarder::on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                guint time, gpointer self) {
  auto* forwarder = static_cast<DragDropForwarder*>(self);
  // Data that arrives in any other phase, such as after a reset, is ignored.
  if (forwarder->phase_ != Phase::awaiting_paths) return;
  forwarder->paths_ = local_paths(data);
  forwarder->phase_ = Phase::entered;
  forwarder->emit("enter", true);
  if (forwarder->drop_awaits_paths_) {
    forwarder->emit("drop", true);
    forwarder->reset();
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
}

void DragDropForwarder::emit(const char* type, bool with_paths) const {
  if (listening_()) webkit::evaluate_script(view_, drag_drop_script(type, with_paths ? &paths_ : nullptr));
}

void DragDropForwarder::cancel_pending_leave() {
  if (pending_leave_ != 0) g_source_remove(pending_leave_);
  pending_leave_ = 0;
}

void DragDropForwarder::reset() {
  phase_ = Phase::outside;
  drop_awaits_paths_ = false;
  paths_.clear();
}

}  // namespace morvelan_gui::shell
