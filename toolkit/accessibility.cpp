/*
 * Presents canvases, label texts and announcements, which the program draws or holds itself, to
 * screen readers as ATK objects. The descriptions are kept in maps apart from the widgets, and the
 * accessibles look them up at every question, so a canvas may be described before or after it is
 * made. A canvas answers with its role, name, lines and, for a button, a click; a window's
 * container adds its labels and its last announcement after its real widgets. Each change is
 * stored first and signalled afterwards, so that a reader asking back from a signal finds the new
 * state. Lines of all three kinds are the same CanvasLine type.
 */
#include "toolkit/accessibility.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <vector>

#include "toolkit/events.h"
#include "toolkit/internal.h"

namespace {

// The entry keeps the reference that creating the object gave; whoever asks for the line as a
// child gets a reference of their own.
struct LineEntry {
  AccessibleLine line;
  AtkObject* object = nullptr;
};

// Lines stand in child order: the position in the vector is the child index told to screen
// readers.
struct CanvasDescription {
  AccessibleRole role = AccessibleRole::Panel;
  std::string name;
  std::vector<LineEntry> lines;
};

// Keyed by canvas number. An entry is made by the first description of a canvas or of its lines,
// whether or not the canvas exists yet.
std::map<int, CanvasDescription> Descriptions;

// The lines of the labels that screen readers read, by label number.
std::map<int, AtkObject*> LabelLines;
// The line of each window's last announcement, by the window's fixed container; after its labels.
std::map<GtkWidget*, AtkObject*> AnnouncementLines;

// Gives a borrowed pointer, or nullptr as long as nothing was announced in this window.
AtkObject* AnnouncementOf(GtkWidget* fixed) {
  auto found = AnnouncementLines.find(fixed);
  return found == AnnouncementLines.end() ? nullptr : found->second;
}

// The canvas number of an accessible's widget; 0 when it has none (any more).
int ControlOf(AtkObject* accessible) {
  // An accessible can outlive its widget while a screen reader still holds it; GTK then answers
  // nullptr here.
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  if (!widget) return 0;
  // Canvases are keyed by number, so going from widget to number takes a search through them.
  for (auto& [control, canvas] : Canvases)
    if (canvas.area == widget) return control;
  return 0;
}

// Looked up anew at each call, so a description made after the accessible is found too. The
// pointer leads into the map, and nullptr means that nothing was described for this canvas.
CanvasDescription* DescriptionOf(AtkObject* accessible) {
  auto found = Descriptions.find(ControlOf(accessible));
  return found == Descriptions.end() ? nullptr : &found->second;
}

}  // namespace

// --- one line of a panel ---------------------------------------------------------------------

struct CanvasLine {
  // The parent instance must stay the first member: GObject treats a pointer to the line as a
  // pointer to its parent type, and Line() casts back on that ground.
  AtkObject parent;
  // A pointer, since GObject hands out zeroed memory and runs no C++ constructor; init makes the
  // string and finalize deletes it.
  std::string* text;
  // Relative to the accessible parent, the canvas or the window's container, not to the screen;
  // canvas_line_get_extents adds the parent's place.
  int x, y, width, height;
};
struct CanvasLineClass {
  AtkObjectClass parent_class;
};

// Declared ahead because the type macro below names both functions. It also generates
// canvas_line_get_type and canvas_line_parent_class, which the code further down uses.
static void canvas_line_text_init(AtkTextIface* iface);
static void canvas_line_component_init(AtkComponentIface* iface);
G_DEFINE_TYPE_WITH_CODE(CanvasLine, canvas_line, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, canvas_line_text_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, canvas_line_component_init))

static CanvasLine* Line(gpointer object) {
  // Takes the AtkText, AtkComponent and GObject pointers alike: a GObject interface pointer is the
  // address of the instance itself. There is no type check, so only pass objects of this type.
  return reinterpret_cast<CanvasLine*>(object);
}

static void canvas_line_init(CanvasLine* line) {
  line->text = new std::string;
  line->x = line->y = line->width = line->height = 0;
}

static void canvas_line_finalize(GObject* object) {
  // Our own string goes first; the parent's finalize must still run afterwards to release what
  // AtkObject holds.
  delete Line(object)->text;
  G_OBJECT_CLASS(canvas_line_parent_class)->finalize(object);
}

static const gchar* canvas_line_get_name(AtkObject* object) {
  // The text itself serves as the name, so the two cannot differ. The pointer belongs to the line
  // and holds only until its text changes.
  return Line(object)->text->c_str();
}

static AtkAttributeSet* canvas_line_get_attributes(AtkObject*) {
  // The caller frees the whole set with GLib's functions, so the entry and both its strings must
  // come from GLib's allocator.
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("container-live");
  attribute->value = g_strdup("polite");
  return g_slist_append(nullptr, attribute);
}

static void canvas_line_class_init(CanvasLineClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = canvas_line_finalize;
  ATK_OBJECT_CLASS(klass)->get_name = canvas_line_get_name;
  ATK_OBJECT_CLASS(klass)->get_attributes = canvas_line_get_attributes;
}

// Counts characters, not bytes, as ATK offsets do: "Für" has 4 bytes in UTF-8 but a length of 3.
static gint LineLength(AtkText* text) {
  const std::string& value = *Line(text)->text;
  return static_cast<gint>(g_utf8_strlen(value.c_str(), static_cast<gssize>(value.size())));
}

// The characters from start to end (-1: to the end of the line).
static gchar* LineSlice(AtkText* text, gint start, gint end) {
  const std::string& value = *Line(text)->text;
  gint length = LineLength(text);
  // Limits both ends before any pointer is computed, because g_utf8_offset_to_pointer does not
  // stop at the end of the string. With a length of 3, the range 5 to 2 becomes 2 to 2 and gives
  // an empty string, not nullptr.
  if (end < 0 || end > length) end = length;
  if (start < 0) start = 0;
  if (start > end) start = end;
  const gchar* from = g_utf8_offset_to_pointer(value.c_str(), start);
  const gchar* to = g_utf8_offset_to_pointer(value.c_str(), end);
  // Character offsets have become byte addresses here: characters 1 to 2 of "Für" are bytes 1 to
  // 3, so two bytes are copied. The caller owns the copy and frees it with g_free.
  return g_strndup(from, static_cast<gsize>(to - from));
}

static gchar* canvas_line_get_text(AtkText* text, gint start, gint end) {
  return LineSlice(text, start, end);
}

static gunichar canvas_line_get_character_at_offset(AtkText* text, gint offset) {
  // The offset just behind the last character is refused as well; 0 stands for no character.
  if (offset < 0 || offset >= LineLength(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(Line(text)->text->c_str(), offset));
}

static gint canvas_line_get_character_count(AtkText* text) {
  return LineLength(text);
}

static gint canvas_line_get_caret_offset(AtkText*) {
  return -1;  // nothing to edit, no caret
}

// A character, a word (with the blanks after it) or, for every larger unit, the whole line.
static gchar* canvas_line_get_string_at_offset(AtkText* text, gint offset,
                                               AtkTextGranularity granularity, gint* start,
                                               gint* end) {
  // An offset equal to the length is allowed and means the end of the line: asked for a character
  // there, the answer is an empty string with start and end both at the length.
  gint length = LineLength(text);
  if (offset < 0) offset = 0;
  if (offset > length) offset = length;
  *start = 0;
  *end = length;
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
    *start = offset;
    *end = offset < length ? offset + 1 : offset;
  } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
    // Walks back to the character after the previous blank, then forward over the word and over
    // the blanks behind it. In "ab cd" offset 1 gives 0 to 3, "ab ", and so does the blank at
    // offset 2; offset 4 gives 3 to 5, "cd".
    auto blank = [&](gint at) {
      return g_unichar_isspace(canvas_line_get_character_at_offset(text, at));
    };
    *start = offset;
    while (*start > 0 && !blank(*start - 1)) --*start;
    *end = offset;
    while (*end < length && !blank(*end)) ++*end;
    while (*end < length && blank(*end)) ++*end;
  }
  return LineSlice(text, *start, *end);
}

static void canvas_line_text_init(AtkTextIface* iface) {
  iface->get_text = canvas_line_get_text;
  iface->get_character_at_offset = canvas_line_get_character_at_offset;
  iface->get_character_count = canvas_line_get_character_count;
  iface->get_caret_offset = canvas_line_get_caret_offset;
  iface->get_string_at_offset = canvas_line_get_string_at_offset;
}

static void canvas_line_get_extents(AtkComponent* component, gint* x, gint* y, gint* width,
                                    gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  // The line knows only its place within the parent, so the parent's place is asked for in the
  // same coordinate system and added: a panel at 100, 40 with a line at 10, 5 gives 110, 45.
  // Without a parent the line's own numbers stand alone.
  AtkObject* panel = atk_object_get_parent(ATK_OBJECT(component));
  if (panel && ATK_IS_COMPONENT(panel))
    atk_component_get_extents(ATK_COMPONENT(panel), x, y, nullptr, nullptr, coords);
  CanvasLine* line = Line(component);
  *x += line->x;
  *y += line->y;
  *width = line->width;
  *height = line->height;
}

static void canvas_line_component_init(AtkComponentIface* iface) {
  iface->get_extents = canvas_line_get_extents;
}

// --- a canvas --------------------------------------------------------------------------------

struct CanvasAccessible {
  // Derived from GtkWidgetAccessible, the accessible type of the drawing area's own parent class,
  // as GTK requires of a type set for a widget class.
  GtkWidgetAccessible parent;
};
struct CanvasAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

static void canvas_accessible_action_init(AtkActionIface* iface);
G_DEFINE_TYPE_WITH_CODE(CanvasAccessible, canvas_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, canvas_accessible_action_init))

static void canvas_accessible_init(CanvasAccessible*) {}

static AtkRole canvas_accessible_get_role(AtkObject* object) {
  const CanvasDescription* description = DescriptionOf(object);
  // A canvas nobody described is still reported, as a plain drawing area and with the name GTK
  // would give it.
  if (!description) return ATK_ROLE_DRAWING_AREA;
  switch (description->role) {
    case AccessibleRole::Image:
      return ATK_ROLE_IMAGE;
    case AccessibleRole::Button:
      return ATK_ROLE_PUSH_BUTTON;
    default:
      return ATK_ROLE_PANEL;
  }
}

static const gchar* canvas_accessible_get_name(AtkObject* object) {
  const CanvasDescription* description = DescriptionOf(object);
  if (description) return description->name.c_str();
  return ATK_OBJECT_CLASS(canvas_accessible_parent_class)->get_name(object);
}

static gint canvas_accessible_get_n_children(AtkObject* object) {
  const CanvasDescription* description = DescriptionOf(object);
  return description ? static_cast<gint>(description->lines.size()) : 0;
}

static AtkObject* canvas_accessible_ref_child(AtkObject* object, gint index) {
  CanvasDescription* description = DescriptionOf(object);
  // Indexes come from outside the program and may be out of date, so they are checked against the
  // present lines.
  if (!description || index < 0 || index >= static_cast<gint>(description->lines.size()))
    return nullptr;
  AtkObject* line = description->lines[static_cast<size_t>(index)].object;
  // Lines made before the canvas existed have no parent yet; they get it here, when first asked
  // for.
  if (atk_object_get_parent(line) != object) atk_object_set_parent(line, object);
  // ATK's ref_child hands the caller a reference to release; without the extra one that release
  // would take away the description's own.
  return ATK_OBJECT(g_object_ref(line));
}

static AtkAttributeSet* canvas_accessible_get_attributes(AtkObject* object) {
  AtkAttributeSet* attributes =
      ATK_OBJECT_CLASS(canvas_accessible_parent_class)->get_attributes(object);
  const CanvasDescription* description = DescriptionOf(object);
  // Only a canvas with lines is a live region; a picture or button without any keeps just the
  // attributes GTK gives it.
  if (!description || description->lines.empty()) return attributes;
  for (const char* name : {"live", "container-live"}) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup("polite");
    attributes = g_slist_append(attributes, attribute);
  }
  return attributes;
}

static void canvas_accessible_class_init(CanvasAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_role = canvas_accessible_get_role;
  atk->get_name = canvas_accessible_get_name;
  atk->get_n_children = canvas_accessible_get_n_children;
  atk->ref_child = canvas_accessible_ref_child;
  atk->get_attributes = canvas_accessible_get_attributes;
}

static bool IsButton(AtkAction* action) {
  // Decides for all three action functions, so the count, the name and the press agree on which
  // canvases can be clicked.
  const CanvasDescription* description = DescriptionOf(ATK_OBJECT(action));
  return description && description->role == AccessibleRole::Button;
}

static gint canvas_accessible_get_n_actions(AtkAction* action) {
  return IsButton(action) ? 1 : 0;
}

static gboolean canvas_accessible_do_action(AtkAction* action, gint index) {
  // A button has exactly one action, at index 0; any other index, or a canvas that is no button,
  // is refused with FALSE.
  if (index != 0 || !IsButton(action)) return FALSE;
  int control = ControlOf(ATK_OBJECT(action));
  // Queued: the reply reaches the screen reader before the press is handled (a press on the
  // close button ends the program).
  PostControlEvent(Canvases[control].window, control, LeftButtonDown, 0);
  return TRUE;
}

static const gchar* canvas_accessible_get_action_name(AtkAction* action, gint index) {
  return index == 0 && IsButton(action) ? "click" : nullptr;
}

static void canvas_accessible_action_init(AtkActionIface* iface) {
  iface->get_n_actions = canvas_accessible_get_n_actions;
  iface->do_action = canvas_accessible_do_action;
  iface->get_name = canvas_accessible_get_action_name;
}

// --- the canvas widget -----------------------------------------------------------------------

struct CanvasArea {
  GtkDrawingArea parent;
};
struct CanvasAreaClass {
  GtkDrawingAreaClass parent_class;
};
G_DEFINE_TYPE(CanvasArea, canvas_area, GTK_TYPE_DRAWING_AREA)

static void canvas_area_init(CanvasArea*) {}

static void canvas_area_class_init(CanvasAreaClass* klass) {
  // From here on GTK makes a CanvasAccessible for each widget of this class, which is why canvases
  // must come from NewCanvasArea and not from gtk_drawing_area_new.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), canvas_accessible_get_type());
}

GtkWidget* NewCanvasArea() {
  return GTK_WIDGET(g_object_new(canvas_area_get_type(), nullptr));
}

// --- the program's descriptions ----------------------------------------------------------------

// The accessible of a canvas (made when first asked for); nullptr when there is no such canvas.
static AtkObject* ExistingAccessible(int control) {
  // Uses find, since indexing with [] would add an empty canvas to the map.
  auto found = Canvases.find(control);
  return found == Canvases.end() ? nullptr : gtk_widget_get_accessible(found->second.area);
}

void DescribeCanvas(int control, AccessibleRole role, const std::string& name) {
  CanvasDescription& description = Descriptions[control];
  // Compared before the new name is stored, so that describing a canvas again under the same name
  // sends no name change.
  bool renamed = description.name != name;
  description.role = role;
  description.name = name;
  // Without a canvas there is nobody to tell; the stored description is found when its accessible
  // is asked later.
  if (AtkObject* accessible = ExistingAccessible(control)) {
    if (renamed) g_object_notify(G_OBJECT(accessible), "accessible-name");
    g_object_notify(G_OBJECT(accessible), "accessible-role");
  }
}

void SetCanvasLines(int control, const std::vector<AccessibleLine>& lines, bool announce) {
  CanvasDescription& description = Descriptions[control];
  AtkObject* panel = ExistingAccessible(control);
  // Lines are only ever added, so child indexes stay valid. A call with fewer lines than before
  // leaves the later ones as they were; to blank one, pass it with an empty text.
  while (description.lines.size() < lines.size()) {
    LineEntry entry;
    entry.object = ATK_OBJECT(g_object_new(canvas_line_get_type(), nullptr));
    entry.object->role = ATK_ROLE_LABEL;
    description.lines.push_back(entry);
    if (panel) {
      // The entry is already in the list, so its index is the last one: the third line is
      // announced as child 2, and a reader asking for child 2 at once gets it.
      gint index = static_cast<gint>(description.lines.size() - 1);
      atk_object_set_parent(entry.object, panel);
      g_signal_emit_by_name(panel, "children-changed::add", index, entry.object);
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    LineEntry& entry = description.lines[i];
    CanvasLine* line = Line(entry.object);
    // Copied before the text is overwritten, because the removal signal has to carry the old text.
    std::string old = *line->text;
    line->x = lines[i].x;
    line->y = lines[i].y;
    line->width = lines[i].width;
    line->height = lines[i].height;
    // The box is stored before this check, so a line that moved with its text unchanged still
    // reports its new place, without any signal.
    if (old == lines[i].text) continue;
    *line->text = lines[i].text;
    // Told as the whole old text going and the whole new one coming, with lengths in characters.
    // Without announce only the name change below is sent.
    if (announce) {
      gint old_length = static_cast<gint>(g_utf8_strlen(old.c_str(), -1));
      gint length = static_cast<gint>(g_utf8_strlen(line->text->c_str(), -1));
      g_signal_emit_by_name(entry.object, "text-remove", 0, old_length, old.c_str());
      g_signal_emit_by_name(entry.object, "text-insert", 0, length, line->text->c_str());
    }
    g_object_notify(G_OBJECT(entry.object), "accessible-name");
  }
}

// --- the window's labels ---------------------------------------------------------------------

// The described labels of the window whose fixed container is `fixed` that have text, in the
// order of their numbers: the accessible children after the container's widgets.
static std::vector<int> ShownLabels(GtkWidget* fixed) {
  // The map is ordered by label number, so the result is sorted. Child indexes in ref_child and
  // TellLabelChange both rest on this order.
  std::vector<int> shown;
  for (auto& [control, line] : LabelLines) {
    auto label = Labels.find(control);
    // A label with empty text is no child at all, so setting or clearing its text changes the
    // number of children.
    if (label == Labels.end() || label->second.text.empty()) continue;
    WindowEntry* parent = ControlParent(label->second.window);
    if (parent && parent->fixed == fixed) shown.push_back(control);
  }
  return shown;
}

struct WindowFixedAccessible {
  GtkContainerAccessible parent;
};
struct WindowFixedAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};
G_DEFINE_TYPE(WindowFixedAccessible, window_fixed_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

static void window_fixed_accessible_init(WindowFixedAccessible*) {}

static gint WidgetChildren(AtkObject* object) {
  // Asks the parent class directly; going through atk_object_get_n_accessible_children would come
  // back with labels and announcement counted in.
  return ATK_OBJECT_CLASS(window_fixed_accessible_parent_class)->get_n_children(object);
}

static gint window_fixed_accessible_get_n_children(AtkObject* object) {
  GtkWidget* fixed = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
  if (!fixed) return 0;
  return WidgetChildren(object) + static_cast<gint>(ShownLabels(fixed).size()) +
         (AnnouncementOf(fixed) ? 1 : 0);
}

static AtkObject* window_fixed_accessible_ref_child(AtkObject* object, gint index) {
  GtkWidget* fixed = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
  if (!fixed || index < 0) return nullptr;
  // Children come in three groups: widgets, shown labels, announcement. With 3 widgets, 2 labels
  // and an announcement, 0 to 2 are widgets, 3 and 4 labels and 5 the announcement, in step with
  // the count above.
  gint widgets = WidgetChildren(object);
  if (index < widgets)
    return ATK_OBJECT_CLASS(window_fixed_accessible_parent_class)->ref_child(object, index);
  std::vector<int> shown = ShownLabels(fixed);
  size_t at = static_cast<size_t>(index - widgets);
  AtkObject* announcement = AnnouncementOf(fixed);
  if (at == shown.size() && announcement) return ATK_OBJECT(g_object_ref(announcement));
  if (at >= shown.size()) return nullptr;
  AtkObject* line = LabelLines[shown[at]];
  if (atk_object_get_parent(line) != object) atk_object_set_parent(line, object);
  return ATK_OBJECT(g_object_ref(line));
}

static void window_fixed_accessible_class_init(WindowFixedAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = window_fixed_accessible_get_n_children;
  atk->ref_child = window_fixed_accessible_ref_child;
}

struct WindowFixed {
  GtkFixed parent;
};
struct WindowFixedClass {
  GtkFixedClass parent_class;
};
G_DEFINE_TYPE(WindowFixed, window_fixed, GTK_TYPE_FIXED)

static void window_fixed_init(WindowFixed*) {}

static void window_fixed_class_init(WindowFixedClass* klass) {
  // The accessible type builds on GtkContainerAccessible because GtkFixed is a container; its own
  // children are still listed by GTK's code.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), window_fixed_accessible_get_type());
}

GtkWidget* NewWindowFixed() {
  return GTK_WIDGET(g_object_new(window_fixed_get_type(), nullptr));
}

void DescribeLabel(int control) {
  // A label is described once; later calls change nothing.
  if (LabelLines.count(control)) return;
  AtkObject* line = ATK_OBJECT(g_object_new(canvas_line_get_type(), nullptr));
  line->role = ATK_ROLE_LABEL;
  LabelLines[control] = line;
  auto label = Labels.find(control);
  // The line must be in LabelLines by now, since TellLabelChange looks it up there. The empty old
  // text makes a label that already shows something count as one that has just appeared.
  if (label != Labels.end() && !label->second.text.empty()) TellLabelChange(control, "");
}

// Call it after the label's entry holds its new text: that is read from Labels, and only the old
// one is passed in. Labels that were never described are passed over.
void TellLabelChange(int control, const std::string& old_text) {
  auto found = LabelLines.find(control);
  auto label = Labels.find(control);
  if (found == LabelLines.end() || label == Labels.end()) return;
  WindowEntry* parent = ControlParent(label->second.window);
  if (!parent) return;
  CanvasLine* line = Line(found->second);
  *line->text = label->second.text;
  line->x = label->second.x;
  line->y = label->second.y;
  line->width = label->second.width;
  line->height = label->second.height;
  AtkObject* fixed = gtk_widget_get_accessible(parent->fixed);
  const std::string& text = *line->text;
  // True only when the text goes from empty to filled or back; a change from one text to another
  // leaves the children as they are.
  if (old_text.empty() != text.empty()) {
    // The line comes into the window's children or leaves them, at its place among them.
    std::vector<int> shown = ShownLabels(parent->fixed);
    // A cleared label is no longer among the shown ones, so it is put back to find the index it
    // had. With 4 widgets and labels 3, 5 and 9, clearing 5 leaves 3 and 9; sorted in again it
    // stands at 1, so child 5 is reported removed.
    if (text.empty()) shown.push_back(control);
    std::sort(shown.begin(), shown.end());
    gint index = WidgetChildren(fixed) +
                 static_cast<gint>(std::find(shown.begin(), shown.end(), control) - shown.begin());
    if (!text.empty()) atk_object_set_parent(found->second, fixed);
    g_signal_emit_by_name(fixed,
                          text.empty() ? "children-changed::remove" : "children-changed::add",
                          index, found->second);
  }
  if (old_text.empty() && !text.empty()) {
    // A note that appears is told at once; later changes (a countdown) are there to be read.
    g_signal_emit_by_name(found->second, "text-insert", 0,
                          static_cast<gint>(g_utf8_strlen(text.c_str(), -1)), text.c_str());
  }
  g_object_notify(G_OBJECT(found->second), "accessible-name");
}

void AnnounceInWindow(int window, const std::string& text) {
  WindowEntry* parent = ControlParent(window);
  // An empty text is ignored and the previous announcement stays readable.
  if (!parent || text.empty()) return;
  AtkObject* fixed = gtk_widget_get_accessible(parent->fixed);
  AtkObject* line = AnnouncementOf(parent->fixed);
  std::string old;
  if (!line) {
    line = ATK_OBJECT(g_object_new(canvas_line_get_type(), nullptr));
    line->role = ATK_ROLE_LABEL;
    // Entered before the signal below, because the child count and ref_child find the announcement
    // through this map.
    AnnouncementLines[parent->fixed] = line;
    // The window owns the line: it goes with the container.
    g_object_set_data_full(G_OBJECT(parent->fixed), "ormelund-announcement", line, [](gpointer p) {
      // Runs when the container is destroyed and is handed only the line, so the entry is searched
      // by value. Were it left, its key would point to a freed widget. The unref then drops the
      // reference from the line's creation.
      for (auto entry = AnnouncementLines.begin(); entry != AnnouncementLines.end(); ++entry)
        if (entry->second == p) {
          AnnouncementLines.erase(entry);
          break;
        }
      g_object_unref(p);
    });
    *Line(line)->text = text;
    atk_object_set_parent(line, fixed);
    // The count already includes the new line, which is always the last child, so its index is the
    // count less one.
    g_signal_emit_by_name(fixed, "children-changed::add",
                          atk_object_get_n_accessible_children(fixed) - 1, line);
  } else {
    old = *Line(line)->text;
    *Line(line)->text = text;
    // Sent even when the new text equals the old, so a repeated announcement is signalled again in
    // full.
    g_signal_emit_by_name(line, "text-remove", 0, static_cast<gint>(g_utf8_strlen(old.c_str(), -1)),
                          old.c_str());
  }
  g_signal_emit_by_name(line, "text-insert", 0, static_cast<gint>(g_utf8_strlen(text.c_str(), -1)),
                        text.c_str());
  g_object_notify(G_OBJECT(line), "accessible-name");
}
