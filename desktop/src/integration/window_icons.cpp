/*
 * Decodes the embedded PNGs into pixbufs for a GTK window's icon list, and reads back one pixel of
 * the largest icon for tests.
 */
#include "integration/window_icons.h"

#include "integration/app_icons.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace vorsel::host {

void applyWindowIcon(GtkWidget* window, std::string_view name) {
  GList* list = nullptr;
  for (const auto& image : appIconImages(name)) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.png.data()), image.png.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, so it takes its own reference before the loader is
    // released. A failed write skipped the close, so the close happens here.
    if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
      list = g_list_append(list, g_object_ref(pixbuf));
    else if (!ok)
      gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
  // When nothing decoded, the window keeps its previous icons.
  if (list) gtk_window_set_icon_list(GTK_WINDOW(window), list);
  g_list_free_full(list, g_object_unref);
}

std::string windowIconProbe(GtkWidget* window) {
  GList* list = gtk_window_get_icon_list(GTK_WINDOW(window));
  GdkPixbuf* largest = nullptr;
  for (GList* l = list; l; l = l->next) {
    auto* p = GDK_PIXBUF(l->data);
    if (!largest || gdk_pixbuf_get_width(p) > gdk_pixbuf_get_width(largest)) largest = p;
  }
  std::string out;
  if (largest && gdk_pixbuf_get_bits_per_sample(largest) == 8) {
    // For a 256-pixel icon this samples (128, 64). Only the first three channels are read, so
    // alpha is ignored.
    int x = gdk_pixbuf_get_width(largest) / 2, y = gdk_pixbuf_get_height(largest) / 4;
    const guchar* px = gdk_pixbuf_get_pixels(largest) + y * gdk_pixbuf_get_rowstride(largest) +
                       x * gdk_pixbuf_get_n_channels(largest);
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", px[0], px[1], px[2]);
    out = hex;
  }
  // The returned list holds no references of its own, so only the list is freed.
  g_list_free(list);
  return out;
}

}  // namespace vorsel::host
