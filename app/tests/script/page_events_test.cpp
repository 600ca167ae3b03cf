// The script that hands a drag-drop event to the page, run in a real JavaScript engine: whatever
// the paths hold, the page receives exactly them and nothing else runs.

#include "shell/page_events.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using morvelan_gui::shell::drag_drop_script;

// Runs the script against a page whose event sink records what it is given; gives the record.
nlohmann::json received_by_page(const std::string& script) {
  // Each call builds a fresh JavaScript context, so nothing one script defines can reach the next.
  // The context and the result are unreferenced before the record is returned.
  JSCContext* context = jsc_context_new();
  const std::string page =
      "var window = {__morvelanShell: {seen: [], emit(event, payload) { this.seen.push([event, payload]); }}};" + script +
      ";JSON.stringify(window.__morvelanShell.seen)";
  JSCValue* result = jsc_context_evaluate(context, page.c_str(), static_cast<gssize>(page.size()));
  JSCException* exception = jsc_context_get_exception(context);
  EXPECT_EQ(exception, nullptr) << (exception ? jsc_exception_get_message(exception) : "");
  char* text = jsc_value_to_string(result);
  // With exceptions turned off, text that does not parse gives a discarded value rather than
  // throwing, so the test's expectations report the mismatch.
  nlohmann::json seen = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  g_object_unref(result);
  g_object_unref(context);
  return seen;
}

TEST(DragDropScript, HandsThePageEachPathExactly) {
  // These paths hold quotes, backslashes, text that would close a string literal, a closing script
  // tag, a line break, a U+2028 separator and non-ASCII letters.
  const std::vector<std::string> paths = {
      "/home/me/Contacts.fp5",
      "/tmp/with \"quotes\" and \\backslashes\\",
      "/tmp/\");alert(1);//",
      "/tmp/</script><script>x()</script>",
      "/tmp/line\nbreak and \u2028 separator",
      "/tmp/Zoë ✓ 東京.FP5",
  };
  const auto seen = received_by_page(drag_drop_script("drop", &paths));
  ASSERT_EQ(seen.size(), 1U) << seen.dump();
  EXPECT_EQ(seen[0][0], "drag-drop");
  EXPECT_EQ(seen[0][1]["type"], "drop");
  EXPECT_EQ(seen[0][1]["paths"].get<std::vector<std::string>>(), paths);
}

TEST(DragDropScript, CarriesNoPathsOnOverAndLeaveAndSurvivesBytesThatAreNotUtf8) {
  // With no path list, the payload carries only its type and has no paths key.
  EXPECT_EQ(received_by_page(drag_drop_script("over", nullptr)), nlohmann::json::parse(R"([["drag-drop", {"type": "over"}]])"));
  const std::vector<std::string> latin1 = {"/tmp/caf\xe9.fp5"};
  const auto seen = received_by_page(drag_drop_script("enter", &latin1));
  ASSERT_EQ(seen.size(), 1U);
  // The lone 0xE9 byte is not valid UTF-8, so the page gets U+FFFD (EF BF BD) in its place and the
  // rest of the path unchanged.
  EXPECT_EQ(seen[0][1]["paths"][0], "/tmp/caf\xef\xbf\xbd.fp5");
}

TEST(DragDropScript, DoesNothingOnAPageWithoutTheEventSink) {
  const std::vector<std::string> paths = {"/a"};
  JSCContext* context = jsc_context_new();
  // Here window exists but has no __morvelanShell, so the script must end without throwing.
  const std::string script = "var window = {};" + drag_drop_script("drop", &paths);
  g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
  EXPECT_EQ(jsc_context_get_exception(context), nullptr);
  g_object_unref(context);
}

}  // namespace
