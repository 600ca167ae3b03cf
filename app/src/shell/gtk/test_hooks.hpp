#pragma once
// Hooks for driving the real window from tests. Only the test build (morvelan-gui-test) compiles
// them in; the shipped program has none of them.
//
//   --automation        lets WebKitWebDriver drive the window (a WebDriver session whose
//                       "webkitgtk:browserOptions" start this program with this switch)
//   --report-ready      prints "PAGE-READY" on standard output once the page has started
//   --quit-when-ready   quits once the page has started

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace morvelan_gui::shell {

struct TestHooks {
  bool automation = false;
  bool report_ready = false;
  bool quit_when_ready = false;
};

TestHooks read_test_hooks(int argc, char** argv);

// Notes the calling thread as the main thread, the one that runs the toolkit.
void note_main_thread();
// Aborts the program, saying that `what` was released off the main thread, unless called there.
void require_main_thread(const char* what);

// Hands the view to the WebDriver's automation session; its "close" closes the window.
void allow_automation(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window);

// Watches the page's title for `ready_title`, which the page sets when it has started.
void watch_for_ready_page(WebKitWebView* view, GtkWindow* window, std::string ready_title, const TestHooks& hooks);

}  // namespace morvelan_gui::shell
