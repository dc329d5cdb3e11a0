// Automatic skip of missed habit days: a habit left undone does not pile up as overdue but moves on
// to its next day. No completion record is written, so the days it passed stay planned and not
// done, and count as missed.
//
// Lives on the engine loop with the replica it changes.
#pragma once

#include "prefs/preferences.h"

#include <string_view>

namespace vorsel {

class Replica;
struct SyncStatus;

// Moves every active habit of the replica's workspace whose due date is before `today` to the date
// its rule gives after a completion yesterday (in its own mode, counting its live completion
// records); its done subtasks are reopened and its undated-by-then subtasks (live, not repeating,
// due on or before its old date) move with it. A habit whose series is over stays. The number of
// habits moved; a habit whose change fails is left as it was.
int skipMissedHabits(Replica& replica, std::string_view today);

// Runs the skip once per program run: the first time the account's sync reports that a pass ended
// and nothing is waiting (idle with a last sync time), and only when both `habits` and
// `habitAutoSkip` are on then.
class HabitAutoSkip {
 public:
  // True when the skip ran now.
  bool statusChanged(const SyncStatus& status, Replica& replica, const Preferences& preferences, std::string_view today);
  bool settled() const { return settled_; }

 private:
  bool settled_ = false;
};

}  // namespace vorsel
