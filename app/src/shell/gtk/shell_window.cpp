// The GTK 3 + WebKitGTK platform of the shell: the window "main" with its web view, the page
// served from the embedded store, the command bridge, the dialogs and drag and drop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "main/app_data.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/drag_drop.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/webkit_compat.hpp"
#include "shell/window_icon.hpp"
#include "shell/window_layer.hpp"
#ifdef MORVELAN_TEST_HOOKS
#include "shell/gtk/test_hooks.hpp"
#endif

namespace morvelan_gui::shell {

namespace {

// The name under which the page posts its messages; the content manager's signal is the signal
// prefix followed by this name.
constexpr const char* kMessageHandler = "morvelan";

// WebKit's own data and caches, under the application's folders rather than the program's name.
std::string webkit_data_folder() {
  // When the application's data folder cannot be resolved, an empty path is passed on.
  const AppDataResolution folder = app_data_dir();
  const auto* path = std::get_if<std::filesystem::path>(&folder);
  return path == nullptr ? std::string() : (*path / "webkit").string();
}

std::string webkit_cache_folder(std::string_view bundle_identifier) {
  return (std::filesystem::path(g_get_user_cache_dir()) / bundle_identifier / "webkit").string();
}

// One page message's reply, with the script context its value is made in. Made, answered and
// released on the main thread only: the last reference of either may be the one that keeps the
// page's script context alive.
class PageReply {
 public:
  // Takes its own reference to the reply and to the message's script context, so both stay alive
  // while a back-end call is under way; the destructor drops both.
  PageReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  ~PageReply() {
#ifdef MORVELAN_TEST_HOOKS
    require_main_thread("a reply to the page");
#endif
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  void answer(const ReplyText& text) const {
    // A result goes back as text in the page's script context, and a failure goes through
    // reply_with_error with its text.
    if (const auto* result = std::get_if<std::string>(&text)) {
      webkit::reply_with_text(reply_, context_, *result);
    } else {
      webkit::reply_with_error(reply_, std::get<Failure>(text).text);
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class ShellWindow {
 public:
  ShellWindow(const ShellConfig& config, const AssetStore& assets, Dispatcher* commands, bool dialogs,
              bool automation);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_; }
  void show();

 private:
  void create_window();
  void create_view(bool automation);
  bool shows_own_page() const;

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  const ShellConfig& config_;
  AssetScheme scheme_;
  GtkWindow* window_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkDialogHost> dialogs_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<DragDropForwarder> drag_drop_;
};

ShellWindow::ShellWindow(const ShellConfig& config, const AssetStore& assets, Dispatcher* commands, bool dialogs,
                         bool automation)
    : config_(config), scheme_(assets, config) {
  // The order is fixed: the view needs the window, the dialog host needs the window as parent, the
  // bridge needs the dialog host, and the drag forwarder needs the bridge.
  create_window();
  create_view(automation);
  if (dialogs) dialogs_ = std::make_unique<GtkDialogHost>(window_);
  bridge_ = std::make_unique<Bridge>(commands, dialogs_.get(), config.grant, post_to_main_thread);
  if (config.window.native_file_drop) {
    // The forwarder asks the bridge again before each report, so the page's subscribing or
    // unsubscribing takes effect at once.
    drag_drop_ = std::make_unique<DragDropForwarder>(view_, [this] { return bridge_->listening(kDragDropEvent); });
  }
}

ShellWindow::~ShellWindow() {
  // The forwarder goes first because its handlers call into the bridge; the bridge goes before the
  // dialog host, which it holds by raw pointer.
  drag_drop_.reset();
  bridge_.reset();  // with the page's replies still unanswered, before the view they answer
  dialogs_.reset();
  // These drop the references create_view holds: the sunk view reference and the context.
  g_object_unref(view_);
  g_object_unref(context_);
}

void ShellWindow::create_window() {
  const WindowSettings& settings = config_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(settings.title).c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry minimum{};
  minimum.min_width = settings.min_width;
  minimum.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, settings.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorated);

  // The pixbuf wraps the icon data without copying it: RGBA at 8 bits per channel, rows of
  // kWindowIconSize * 4 bytes, and no free function.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(kWindowIconRgba, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                             kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);
  // Closing the window ends gtk_main, and with it morvelan_window_run.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

void ShellWindow::create_view(bool automation) {
  context_ = webkit::new_context(webkit_data_folder(), webkit_cache_folder(config_.identity.bundle_identifier));
  // Only the embedded page needs the app scheme; a development server page is loaded over HTTP.
  if (config_.page.embedded) scheme_.register_on(context_);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit::register_message_handler(content, kMessageHandler);
  g_signal_connect(content, (std::string(webkit::kMessageSignalPrefix) + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content, "is-controlled-by-automation", automation, nullptr));
  // Sinks the floating reference, so this class owns the view beyond its place in the window until
  // the destructor.
  g_object_ref_sink(view_);
  // The view was given the manager as a construct property and keeps it; this drops the local
  // reference.
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void ShellWindow::show() {
  // The load is requested before the window shows; on_decide_policy lets it through because the
  // start address has the configured origin.
  webkit_web_view_load_uri(view_, config_.page.start_url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool ShellWindow::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  // The page counts as the application's own only when its address has the configured origin;
  // about:blank, with no "://", gives an empty origin and does not count.
  return uri != nullptr && origin_of(uri) == config_.page.origin;
}

gboolean ShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  // Shared, so every copy of the Reply function answers through the one PageReply, which is
  // released with the last copy on the main thread.
  const auto page_reply = std::make_shared<PageReply>(reply, value);
  const Reply answer = [page_reply](ReplyText text) { page_reply->answer(text); };
  if (!jsc_value_is_string(value)) {
    answer(Failure{"The shell refused the message: it must be one JSON text."});
    return TRUE;
  }
  // The handler answers every frame of the view; no frame can show anything but the
  // application's own pages (see on_decide_policy), so the view's page vouches for the sender.
  GBytes* text = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(text, &size));
  shell->bridge_->receive({bytes, size}, {shell->config_.window.label, shell->shows_own_page()}, answer);
  g_bytes_unref(text);
  return TRUE;
}

// Nothing but the application's own pages is ever loaded, in the window or in any frame, and no
// page opens a second window.
gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  // Responses are left to WebKit's default handling; only navigations and new-window requests are
  // decided here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(
      webkit_navigation_policy_decision_get_navigation_action(navigation));
  // A request counts as own only when origin_of gives exactly the configured origin; an address
  // without "://" gives an empty origin and never counts.
  const bool own = origin_of(webkit_uri_request_get_uri(request)) == static_cast<ShellWindow*>(self)->config_.page.origin;
  // A new window is refused even when it would show the application's own origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// The module's exports (see shell/window_layer.hpp); everything else in it stays inside.
extern "C" const char morvelan_window_stamp[] = MORVELAN_BUILD_STAMP;

// Names the program and the application from the identity before GTK starts, and returns a Failure
// instead of exiting when no display opens.
extern "C" Answer<std::nullptr_t> morvelan_window_run(const WindowRun& run) {
  const ShellConfig& config = run.config;
  g_set_prgname(std::string(config.identity.bundle_identifier).c_str());
  g_set_application_name(std::string(config.identity.product_name).c_str());
  if (!gtk_init_check(&run.argc, &run.argv)) return Failure{"cannot open a display (is DISPLAY set?)"};

#ifdef MORVELAN_TEST_HOOKS
  note_main_thread();
  const TestHooks hooks = read_test_hooks(run.argc, run.argv);
  ShellWindow shell(config, run.assets, run.commands, run.dialogs, hooks.automation);
  if (hooks.automation) allow_automation(shell.context(), shell.view(), shell.window());
  watch_for_ready_page(shell.view(), shell.window(), std::string(config.identity.product_name) + " — free preview",
                       hooks);
#else
  ShellWindow shell(config, run.assets, run.commands, run.dialogs, false);
#endif
  shell.show();
  // Blocks until the window is destroyed; the shell is then torn down as it leaves scope.
  gtk_main();
  return nullptr;
}

}  // namespace morvelan_gui::shell
