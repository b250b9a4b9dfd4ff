// The toolkit's objects behind the numbers, for the tests.
#include "toolkit/testing.h"

#include "toolkit/internal.h"

namespace {

// The entry of `number` in `table`, nullptr when it has none, without adding one.
template <typename Entry>
const Entry* Find(const std::map<int, Entry>& table, int number) {
  auto found = table.find(number);
  return found == table.end() ? nullptr : &found->second;
}

}  // namespace

GtkWidget* WindowWidget(int window) {
  const WindowEntry* entry = Find(Windows, window);
  return entry ? entry->window : nullptr;
}

GtkWidget* CanvasWidget(int control) {
  const CanvasEntry* entry = Find(Canvases, control);
  return entry ? entry->area : nullptr;
}

GtkWidget* WebViewWidget(int view) {
  const auto* entry = Find(WebViews, view);
  return entry ? *entry : nullptr;
}

const GdkEvent* WindowLastPress(int window) {
  const WindowEntry* entry = Find(Windows, window);
  return entry ? entry->last_press : nullptr;
}
