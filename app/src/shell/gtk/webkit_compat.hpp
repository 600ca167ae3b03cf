#pragma once
// Every call whose form depends on the WebKitGTK version, in one place. The shell needs 2.40 or
// later: the script-message handler with a reply and evaluate_javascript came with it.

#include <webkit2/webkit2.h>

#include <string>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "The shell needs WebKitGTK 2.40 or later (webkit2gtk-4.1)."
#endif

namespace morvelan_gui::shell::webkit {

// A web context whose website data and caches live in the given folders (WebKit's defaults where
// a folder is empty).
inline WebKitWebContext* new_context(const std::string& data_folder, const std::string& cache_folder) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_folder.empty() ? nullptr : data_folder.c_str(),
      "base-cache-directory", cache_folder.empty() ? nullptr : cache_folder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

// Registers the page's message handler `name`, whose messages get replies, in the page's world.
inline void register_message_handler(WebKitUserContentManager* manager, const char* name) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
}

inline constexpr const char* kMessageSignalPrefix = "script-message-with-reply-received::";

// Resolves the page's promise with a string, all of it.
inline void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Rejects the page's promise with an error whose message is the text, up to its first NUL.
inline void reply_with_error(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// Runs a script in the page, ignoring its result. The page's security policy does not apply.
inline void evaluate_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace morvelan_gui::shell::webkit
