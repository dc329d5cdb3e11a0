/*
 * Builds the JSON the pages get for a toast and keeps the session's undo stack. push gives each
 * step the next id and trims the stack, undoable pairs a pushed step with a toast that names it,
 * and undoLast and undo take a step off the stack before running it through guardedAction. Toast
 * ids and step ids come from separate counters that both start at 1.
 */
#include "actions/feedback.h"

#include "model/errors.h"

namespace vorsel {

json::object Toast::toJson() const {
  json::object o;
  o["id"] = id;
  o["tone"] = danger ? "danger" : "default";
  o["message"] = message;
  if (undoStep) {
    o["undo"] = *undoStep;
    o["undoLabel"] = undoLabel;
  } else {
    o["undo"] = nullptr;
    o["undoLabel"] = nullptr;
  }
  return o;
}

UndoFeedback::UndoFeedback(std::function<void(const Toast&)> show, std::function<Locale()> locale)
    : show_(std::move(show)), locale_(std::move(locale)) {}

std::uint64_t UndoFeedback::push(UndoStep undo) {
  const std::uint64_t id = nextStep_++;
  // Newest steps sit at the back and the loop after this drops from the front, so with kLimit 30
  // the 31st push discards step 1, and a toast still naming step 1 then gets false from undo.
  steps_.push_back(Step{id, std::move(undo)});
  while (steps_.size() > kLimit) steps_.pop_front();
  return id;
}

void UndoFeedback::undoable(std::string message, UndoStep undo) {
  const std::uint64_t step = push(std::move(undo));
  // Without a show callback the step is still on the stack for undoLast, and no toast id is used
  // up.
  if (!show_) return;
  Toast toast;
  toast.id = nextToast_++;
  toast.message = std::move(message);
  toast.undoStep = step;
  toast.undoLabel = t(locale_ ? locale_() : Locale::Ru, "task.undo");
  show_(toast);
}

void UndoFeedback::recordUndo(UndoStep undo) { push(std::move(undo)); }

void UndoFeedback::error(std::string message) {
  if (!show_) return;
  Toast toast;
  toast.id = nextToast_++;
  toast.danger = true;
  toast.message = std::move(message);
  show_(toast);
}

void UndoFeedback::run(UndoStep step) { guardedAction(*this, locale_, step); }

bool UndoFeedback::undoLast() {
  if (steps_.empty()) return false;
  // The step is removed before it runs, so a step that throws has already left the stack and is
  // never offered again.
  UndoStep step = std::move(steps_.back().run);
  steps_.pop_back();
  run(std::move(step));
  return true;
}

bool UndoFeedback::undo(std::uint64_t stepId) {
  for (auto it = steps_.begin(); it != steps_.end(); ++it) {
    if (it->id != stepId) continue;
    UndoStep step = std::move(it->run);
    steps_.erase(it);
    run(std::move(step));
    return true;
  }
  return false;
}

}  // namespace vorsel
