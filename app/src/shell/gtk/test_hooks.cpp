/*
 * Reads the test switches from the program's arguments and wires them into the window. Automation
 * hands the existing view to a WebDriver session. The ready watch looks for a given page title,
 * then prints a marker or closes the window. It also records the main thread so that later
 * releases made from any other thread abort; until note_main_thread runs, the stored id is a
 * default one that equals no running thread's id, so every check fails.
 */
#include "shell/gtk/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace morvelan_gui::shell {

namespace {

// Written by note_main_thread and read by require_main_thread without any lock.
std::thread::id main_thread;

}  // namespace

void note_main_thread() { main_thread = std::this_thread::get_id(); }

void require_main_thread(const char* what) {
  if (std::this_thread::get_id() == main_thread) return;
  std::fprintf(stderr, "FATAL: %s was released off the main thread\n", what);
  std::abort();
}

TestHooks read_test_hooks(int argc, char** argv) {
  TestHooks hooks;
  for (int i = 1; i < argc; ++i) {
    // A switch counts only as a whole argument, anywhere after the program name; repeating one is
    // harmless because the flags are only ORed in.
    hooks.automation |= std::strcmp(argv[i], "--automation") == 0;
    hooks.report_ready |= std::strcmp(argv[i], "--report-ready") == 0;
    hooks.quit_when_ready |= std::strcmp(argv[i], "--quit-when-ready") == 0;
  }
  return hooks;
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer web_view) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "morvelan-gui-test");
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // Every view the session asks for is the one existing view, so the driver
                     // works in the real window instead of a new one.
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                        return WEBKIT_WEB_VIEW(data);
                                      }),
                                      web_view);
                   }),
                   view);
  // The swapped connection passes the window as the handler's only argument, so a close request
  // from the page or the driver destroys the window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
}

namespace {

struct ReadyWatch {
  std::string title;
  GtkWindow* window;
  TestHooks hooks;
  bool seen = false;
};

}  // namespace

void watch_for_ready_page(WebKitWebView* view, GtkWindow* window, std::string ready_title, const TestHooks& hooks) {
  if (!hooks.report_ready && !hooks.quit_when_ready) return;
  // The watch lives on the heap and belongs to the connection; the destroy notify below deletes it
  // when the handler is disconnected or the view goes away.
  g_signal_connect_data(
      view, "notify::title", G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*, gpointer data) {
        auto* watch = static_cast<ReadyWatch*>(data);
        const char* title = webkit_web_view_get_title(web_view);
        // Once seen is set, the hook stays silent even if the page sets the ready title again.
        if (watch->seen || title == nullptr || watch->title != title) return;
        watch->seen = true;
        if (watch->hooks.report_ready) {
          std::fputs("PAGE-READY\n", stdout);
          std::fflush(stdout);
        }
        if (watch->hooks.quit_when_ready) gtk_widget_destroy(GTK_WIDGET(watch->window));
      }),
      new ReadyWatch{std::move(ready_title), window, hooks},
      [](gpointer data, GClosure*) { delete static_cast<ReadyWatch*>(data); }, static_cast<GConnectFlags>(0));
}

}  // namespace morvelan_gui::shell
