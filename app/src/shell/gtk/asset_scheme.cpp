/*
 * Answers requests under the shell's own scheme from the embedded asset store; the context calls
 * the static trampoline, which forwards to serve with the AssetScheme as callback data. A request
 * fails as not found when its origin differs from the configured page origin or the store lacks
 * its path. Every other request gets its bytes with a content type and nosniff, and pages also get
 * a security policy carrying their script hashes.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <string>

#include "shell/web_content.hpp"

namespace morvelan_gui::shell {

void AssetScheme::register_on(WebKitWebContext* context) {
  // No destroy notify is given for the callback data, so this object must outlive every request of
  // the context.
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_request, this, nullptr);
}

void AssetScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<AssetScheme*>(self)->serve(request);
}

void AssetScheme::serve(WebKitURISchemeRequest* request) const {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const bool own_origin = origin_of(webkit_uri_scheme_request_get_uri(request)) == config_.page.origin;
  std::optional<std::string> bytes = own_origin ? assets_.get(path) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  const std::string type(content_type_for(path));
  const auto size = static_cast<gint64>(bytes->size());
  // The bytes move to the heap, and the GBytes frees them when its last reference goes, so the
  // stream can still read them after serve has dropped its own references.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());

  // With nosniff, WebKit goes by the Content-Type header alone, so it is sent in the headers too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  if (is_page(path)) {
    const std::string policy = policy_with_script_hashes(config_.security_policy, assets_.hashes_for(path));
    soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace morvelan_gui::shell
