// The app icon on GTK windows: every drawn size of a variant as the window's icon list.
// GTK thread only.
#pragma once

#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace vorsel::host {

// Sets the images of `name` (the default icon for anything that is not a variant) as the icon list
// of `window`; an image that does not decode is left out.
void applyWindowIcon(GtkWidget* window, std::string_view name);

// The colour of the window's largest icon a quarter of the way down its middle, as "#RRGGBB"; empty
// when the window has no icon (for the test hook).
std::string windowIconProbe(GtkWidget* window);

}  // namespace vorsel::host
