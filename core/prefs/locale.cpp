/*
 * Reads and writes the interface language in local storage and tells subscribers when it changes.
 * The free resolveLocale prefers a stored value over the system language. LocaleStore wraps the
 * LocalKeyStore: getLocale parses the stored code and setLocale writes it, then calls each
 * subscriber outside its lock.
 */
#include "prefs/locale.h"

#include <cstdlib>

namespace vorsel {

std::string systemLanguage() {
  // The order sets priority, LC_ALL first and LANGUAGE last; an empty variable is skipped like an
  // unset one.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

Locale resolveLocale(std::optional<Locale> stored, std::string_view language) {
  if (stored) return *stored;
  // Only the first two characters count, in any case: "ru_RU.UTF-8" and "RU" give Ru, while "r"
  // and "" give En.
  if (language.size() >= 2 && (language[0] == 'r' || language[0] == 'R') &&
      (language[1] == 'u' || language[1] == 'U')) {
    return Locale::Ru;
  }
  return Locale::En;
}

bool isFirstRun(const LocalKeyStore& storage) {
  auto stored = storage.get(kLocaleKey);
  // A stored value that parses ends the check at once. Otherwise, with stored "de" and no other
  // key the result is a first run, but any other "vorsel:" key, such as "vorsel:prefs", rules it
  // out.
  if (stored && parseLocale(*stored)) return false;
  return !storage.hasKeyWithPrefix("vorsel:", kLocaleKey);
}

LocaleStore::LocaleStore(LocalKeyStore& storage) : storage_(storage) {}

std::optional<Locale> LocaleStore::getLocale() const {
  auto stored = storage_.get(kLocaleKey);
  if (!stored) return std::nullopt;
  return parseLocale(*stored);
}

Locale LocaleStore::resolveLocale() const {
  return vorsel::resolveLocale(getLocale(), systemLanguage());
}

void LocaleStore::setLocale(Locale locale) {
  // The set result is ignored, so a quota refusal still notifies the listeners.
  storage_.set(kLocaleKey, std::string(localeCode(locale)));
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    // Listeners are copied under the lock and called after it, so a listener may subscribe or
    // unsubscribe without deadlock; the shared_ptr keeps one alive even if it is unsubscribed
    // meanwhile.
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (const auto& listener : listeners) {
    if (*listener) (*listener)(locale);
  }
}

LocaleStore::Subscription LocaleStore::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, so an unsubscribed id is not handed out again.
  Subscription id = nextSubscription_++;
  listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
  return id;
}

void LocaleStore::unsubscribe(Subscription subscription) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == subscription; });
}

}  // namespace vorsel
