// The interface language: `ru` or `en`, stored in local storage under "vorsel:locale".
//
// Any other stored value counts as absent. When nothing is stored the language follows the
// system's: Russian when it starts with "ru", English otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.h"
#include "prefs/local_keys.h"

namespace vorsel {

inline constexpr std::string_view kLocaleKey = "vorsel:locale";

// The system's language as the environment gives it: the first non-empty value of LC_ALL,
// LC_MESSAGES, LANG and LANGUAGE (for example "ru_RU.UTF-8"), or "" when none is set.
std::string systemLanguage();

// The stored value when there is one, else `ru` when `systemLanguage` starts with "ru" (in any
// case), else `en`.
Locale resolveLocale(std::optional<Locale> stored, std::string_view systemLanguage);

// The first run of the program on this device: no locale is stored and no other key beginning
// with "vorsel:" exists. The language picker is shown then.
bool isFirstRun(const LocalKeyStore& storage);

// The stored locale with its subscribers. Safe from any thread; listeners run on the thread that
// made the change.
class LocaleStore {
 public:
  using Listener = std::function<void(Locale)>;
  using Subscription = std::uint64_t;

  explicit LocaleStore(LocalKeyStore& storage);

  // The stored locale, or nothing (also when the stored value is neither `ru` nor `en`).
  std::optional<Locale> getLocale() const;

  // The stored locale, else the one the system language gives.
  Locale resolveLocale() const;

  // Stores the locale (write failures ignored) and notifies the subscribers.
  void setLocale(Locale locale);

  Subscription subscribe(Listener listener);
  void unsubscribe(Subscription subscription);

 private:
  LocalKeyStore& storage_;
  mutable std::mutex mutex_;
  std::vector<std::pair<Subscription, std::shared_ptr<Listener>>> listeners_;
  Subscription nextSubscription_ = 1;
};

}  // namespace vorsel
