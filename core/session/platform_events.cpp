/*
 * Holds the online and visible flags and fans each real change out to subscribed listeners, in
 * order of their increasing ids. The setters ignore repeated values.
 */
#include "session/platform_events.h"

#include <vector>

namespace vorsel {

void PlatformEvents::setOnline(bool online) {
  if (online == online_) return;
  online_ = online;
  emit(online ? PlatformEvent::Online : PlatformEvent::Offline);
}

void PlatformEvents::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  emit(visible ? PlatformEvent::Visible : PlatformEvent::Hidden);
}

std::function<void()> PlatformEvents::subscribe(Listener listener) {
  std::uint64_t id = next_++;
  listeners_.emplace(id, std::move(listener));
  return [this, id] { listeners_.erase(id); };
}

void PlatformEvents::emit(PlatformEvent event) {
  // The ids are copied first so a listener may unsubscribe itself or others during dispatch. A
  // removed id is skipped by the find, and a listener added during dispatch does not get this
  // event.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, listener] : listeners_) ids.push_back(id);
  for (auto id : ids)
    if (auto it = listeners_.find(id); it != listeners_.end()) it->second(event);
}

}  // namespace vorsel
