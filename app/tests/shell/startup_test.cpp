// Start-up pieces: the start-up thread's stack, the compiled configuration and the window icon.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <string>

#include "shell/asset_store.hpp"
#include "shell/config.hpp"
#include "shell/startup_thread.hpp"
#include "shell/window_icon.hpp"

namespace {

using namespace morvelan_gui;
using namespace morvelan_gui::shell;

// Reads the running thread's real stack size with pthread_getattr_np. EXPECT_GE allows the
// reported size to be larger than the one asked for.
TEST(StartupThread, RunsTheWorkOnAThreadWithTheAskedStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  // stack and other_thread are read after this call returns, so the test relies on the work having
  // finished by then.
  const auto failure = run_on_thread_with_stack(kStartupStackBytes, [&] {
    pthread_attr_t attributes;
    // A failing ASSERT here returns only from the lambda; stack then stays 0 and the EXPECT_GE
    // below fails.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  EXPECT_FALSE(failure.has_value());
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, kStartupStackBytes);
}

// A 1-byte stack cannot be granted, so the thread never starts, the work never runs, and the
// failure carries non-empty text.
TEST(StartupThread, GivesTheSystemsReasonWhenTheThreadCannotStart) {
  bool ran = false;
  const auto failure = run_on_thread_with_stack(1, [&] { ran = true; });  // below PTHREAD_STACK_MIN
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
  EXPECT_FALSE(ran);
}

TEST(ShellConfig, ServesTheEmbeddedPageUnderTheApplicationsOwnOrigin) {
  const auto built = build_shell_config();
  ASSERT_TRUE(std::holds_alternative<ShellConfig>(built));
  const ShellConfig& config = std::get<ShellConfig>(built);
  EXPECT_EQ(config.page.start_url, "app://main/index.html");
  EXPECT_EQ(config.page.origin, "app://main");
  EXPECT_TRUE(config.page.embedded);
  EXPECT_EQ(config.security_policy, embedded_security_policy());
  // The version is packed as major·10000 + minor·100 + patch; for example, version 0.2.6 gives 0 +
  // 200 + 6 = 206.
  EXPECT_EQ(config.identity.version.major * 10000 + config.identity.version.minor * 100 + config.identity.version.patch,
            206U);
}

// An origin is the scheme, "://" and host with any port, with path and query dropped. A URL
// without "://" or with an empty host yields "".
TEST(ShellConfig, OriginOfAnAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"app://main/index.html", "app://main"}, {"app://main", "app://main"},
      {"app://evil/index.html", "app://evil"}, {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
      {"app://main?x", "app://main"},          {"about:blank", ""},
      {"app:///index.html", ""},               {"://x", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

// Compares the PNG on disk, decoded by gdk-pixbuf, with the compiled-in kWindowIconRgba array. The
// alpha check ensures 4 bytes per pixel.
TEST(WindowIcon, IsThe32By32IconAsRgbaBytes) {
  const std::string png = std::string(MORVELAN_SOURCE_DIR) + "/app/icons/32x32.png";
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_NE(icon, nullptr) << error->message;
  ASSERT_EQ(gdk_pixbuf_get_width(icon), kWindowIconSize);
  ASSERT_EQ(gdk_pixbuf_get_height(icon), kWindowIconSize);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  const int stride = gdk_pixbuf_get_rowstride(icon);
  const guint8* pixels = gdk_pixbuf_read_pixels(icon);
  for (int row = 0; row < kWindowIconSize; ++row) {
    // Rows are compared one at a time because the pixbuf's rowstride may exceed the packed width
    // of kWindowIconSize·4 bytes, which is the row length in the array.
    EXPECT_EQ(std::memcmp(pixels + row * stride, kWindowIconRgba + row * kWindowIconSize * 4, kWindowIconSize * 4), 0)
        << "row " << row;
  }
  g_object_unref(icon);
}

}  // namespace
