/*
 * Builds the indicator and its two-item GTK menu, keeping every handle in Impl so the destructor
 * and the setters can reach them. create fills Impl one step at a time and returns nothing at the
 * first failure; the unique_ptr then destroys the half-built Tray, and the destructor and setters
 * check each handle before using it. Both menu items' signal handlers receive the Impl's address,
 * which stays fixed because Impl lives on the heap for the whole life of the Tray.
 */
#include "platform/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace vorsel::host::platform {

struct Tray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* quit = nullptr;
  Actions actions;
};

Tray::Tray() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<Tray> Tray::create(const Icon& icon, const std::string& tooltip, const std::string& openText,
                                   const std::string& quitText, Actions actions, std::string& error) {
  std::unique_ptr<Tray> tray(new Tray());
  Impl& m = *tray->impl_;
  m.actions = std::move(actions);
  m.indicator = app_indicator_new_with_path("main", icon.name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            icon.themePath.c_str());
  if (!m.indicator) {
    error = "the indicator could not be made";
    return nullptr;
  }
  app_indicator_set_title(m.indicator, tooltip.c_str());
  m.menu = gtk_menu_new();
  m.open = gtk_menu_item_new_with_label(openText.c_str());
  m.quit = gtk_menu_item_new_with_label(quitText.c_str());
  if (!m.menu || !m.open || !m.quit) {
    error = "the menu could not be made";
    return nullptr;
  }
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // needs; the Impl comes back as the user data.
  g_signal_connect(m.open, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     if (self->actions.open) self->actions.open();
                   }),
                   &m);
  g_signal_connect(m.quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     if (self->actions.quit) self->actions.quit();
                   }),
                   &m);
  gtk_menu_shell_append(GTK_MENU_SHELL(m.menu), m.open);
  gtk_menu_shell_append(GTK_MENU_SHELL(m.menu), m.quit);
  gtk_widget_show_all(m.menu);
  // Sinks the menu's floating reference so this object holds one of its own, the one the
  // destructor's final unref gives back.
  g_object_ref_sink(m.menu);
  app_indicator_set_menu(m.indicator, GTK_MENU(m.menu));
  // A middle click on the icon then activates the open item and so runs actions.open.
  app_indicator_set_secondary_activate_target(m.indicator, m.open);
  app_indicator_set_status(m.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (impl_->indicator) {
    // Passive status hides the icon before the last reference to the indicator is dropped.
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(impl_->indicator);
  }
  if (impl_->menu) {
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

void Tray::setLabels(const std::string& openText, const std::string& quitText) {
  if (impl_->open) gtk_menu_item_set_label(GTK_MENU_ITEM(impl_->open), openText.c_str());
  if (impl_->quit) gtk_menu_item_set_label(GTK_MENU_ITEM(impl_->quit), quitText.c_str());
}

void Tray::setIcon(const Icon& icon) {
  if (!impl_->indicator) return;
  // The theme path is set before the name, so the new name is looked up in the new folder.
  app_indicator_set_icon_theme_path(impl_->indicator, icon.themePath.c_str());
  app_indicator_set_icon_full(impl_->indicator, icon.name.c_str(), "Vorsel");
}

}  // namespace vorsel::host::platform
