/*
 * Shows the file chooser and the yes/no question on the GTK main loop and hands each result to its
 * callback. The host holds each open chooser as an OpenChooser, and that object's address is the
 * response handler's data. settle answers the chooser, releases the dialog and removes the chooser
 * from the host's list. A question keeps its callback on the heap, owned by its signal connection.
 * The host's destructor hides every chooser still open and answers it with null.
 */
#include "shell/gtk/dialogs.hpp"

#include <algorithm>
#include <string>

namespace morvelan_gui::shell {

struct GtkDialogHost::OpenChooser {
  GtkDialogHost* host;
  GtkFileChooserNative* dialog;
  bool multiple;
  std::function<void(Json)> done;

  // Answers once and forgets the dialog.
  void settle(Json chosen) {
    // The callback is moved out first because erasing this entry below destroys the object that
    // holds it.
    auto answer = std::move(done);
    g_object_unref(dialog);
    auto& list = host->choosers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; }), list.end());
    answer(std::move(chosen));  // `this` is gone here
  }
};

namespace {

// Copies a GLib-allocated name into a string and frees the original.
std::string take_filename(char* filename) {
  std::string text = filename;
  g_free(filename);
  return text;
}

// The chosen path (null when the choice is no local file), or every chosen path when `multiple`.
Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* filename = gtk_file_chooser_get_filename(chooser);
    return filename == nullptr ? Json(nullptr) : Json(take_filename(filename));
  }
  Json paths = Json::array();
  // take_filename frees each name in the list, and the list itself is freed after the loop.
  GSList* filenames = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = filenames; item != nullptr; item = item->next) {
    paths.push_back(take_filename(static_cast<char*>(item->data)));
  }
  g_slist_free(filenames);
  return paths;
}

void add_filter(GtkFileChooser* chooser, const FileFilter& wanted) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, wanted.name.c_str());
  for (const std::string& extension : wanted.extensions) {
    // Each extension becomes a glob: {"png", "jpg"} gives "*.png" and "*.jpg".
    gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

// Warning and error keep their own type; info, and any kind not listed, shows as a question.
GtkMessageType message_type(QuestionKind kind) {
  switch (kind) {
    case QuestionKind::warning: return GTK_MESSAGE_WARNING;
    case QuestionKind::error: return GTK_MESSAGE_ERROR;
    case QuestionKind::info: break;
  }
  return GTK_MESSAGE_QUESTION;
}

}  // namespace

GtkDialogHost::GtkDialogHost(GtkWindow* parent) : parent_(parent) {}

GtkDialogHost::~GtkDialogHost() {
  while (!choosers_.empty()) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(choosers_.back()->dialog));  // emits no response
    choosers_.back()->settle(nullptr);
  }
}

void GtkDialogHost::open(const OpenDialogOptions& options, std::function<void(Json)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // Without a title, the dialog is named by whether it picks a folder or files.
  const std::string title = options.title.value_or(options.directory ? "Open Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent_, action, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const FileFilter& filter : options.filters) add_filter(chooser, filter);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  // The host's list holds the chooser, and that entry's address becomes the response handler's
  // data; the entry lives until settle removes it, after which no response can reach it.
  choosers_.push_back(std::make_unique<OpenChooser>(OpenChooser{this, dialog, options.multiple, std::move(done)}));
  // Escape and closing the dialog answer DELETE_EVENT, not CANCEL: only ACCEPT is a choice.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     auto* pending = static_cast<OpenChooser*>(data);
                     pending->settle(response == GTK_RESPONSE_ACCEPT
                                         ? chosen_paths(GTK_FILE_CHOOSER(native), pending->multiple)
                                         : Json(nullptr));
                   }),
                   choosers_.back().get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogHost::ask(const Question& question, std::function<void(bool)> done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             message_type(question.kind), GTK_BUTTONS_YES_NO, "%s", question.message.c_str());
  if (question.title) gtk_window_set_title(GTK_WINDOW(dialog), question.title->c_str());
  // Every answer but yes (no, Escape, closing the dialog) is no.
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                          auto* answer = static_cast<std::function<void(bool)>*>(data);
                          // The callback is taken out before the widget is destroyed, because
                          // destroying it disconnects the handler and the closure's notify deletes
                          // the heap copy; a second response would find an empty function and
                          // answer nothing.
                          auto settle = std::move(*answer);
                          gtk_widget_destroy(GTK_WIDGET(self));
                          if (settle) settle(response == GTK_RESPONSE_YES);
                        }),
                        new std::function<void(bool)>(std::move(done)),
                        [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

}  // namespace morvelan_gui::shell
