// What the user hears back from an action: confirmation toasts with an undo, silent undo steps and
// danger toasts, and the undo stack behind them.
#pragma once

#include "i18n/i18n.h"
#include "model/errors.h"
#include "model/record.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace vorsel {

// Reverses one action. Runs mutations; may throw VorselError.
using UndoStep = std::function<void()>;

// The feedback object an action set is bound to.
class Feedback {
 public:
  virtual ~Feedback() = default;
  // A confirmation toast whose "Отменить" / "Undo" action runs `undo`; the step is also pushed on
  // the undo stack.
  virtual void undoable(std::string message, UndoStep undo) = 0;
  // Pushes an undo step without a toast.
  virtual void recordUndo(UndoStep undo) = 0;
  // A danger toast.
  virtual void error(std::string message) = 0;
};

// The error funnel of an action set: runs `f` and answers what it returns. A VorselError becomes a
// danger toast with its message, any other failure the toast "Что-то пошло не так" / "Something went
// wrong" in `locale`'s language (Russian when there is none); `f` then answers nothing (false, an
// empty optional, an empty value).
template <class F>
auto guardedAction(Feedback& feedback, const std::function<Locale()>& locale, F&& f) -> decltype(f()) {
  using R = decltype(f());
  try {
    return f();
  } catch (const VorselError& e) {
    feedback.error(e.message());
  } catch (const std::exception&) {
    feedback.error(t(locale ? locale() : Locale::Ru, "errors.generic"));
  }
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, bool>) {
    return false;
  } else {
    return R{};
  }
}

// One toast for the pages. `undoStep` names the stack step its action runs (none for a plain or a
// danger toast). JSON: {id, tone: "default" | "danger", message, undo: step id | null, undoLabel}.
struct Toast {
  std::uint64_t id = 0;
  bool danger = false;
  std::string message;
  std::optional<std::uint64_t> undoStep;
  std::string undoLabel;  // "Отменить" / "Undo" when there is a step
  json::object toJson() const;
};

// The session's undo stack: the newest 30 steps. Ctrl+Z runs the newest; a toast's action runs its
// own step. A step leaves the stack when it runs; a step that fails shows its error as a danger toast
// and is not retried. Lives on the engine loop.
class UndoFeedback final : public Feedback {
 public:
  static constexpr std::size_t kLimit = 30;

  // `show` hears every toast; `locale` gives the language of the fixed texts.
  UndoFeedback(std::function<void(const Toast&)> show, std::function<Locale()> locale);

  void undoable(std::string message, UndoStep undo) override;
  void recordUndo(UndoStep undo) override;
  void error(std::string message) override;

  // Runs the newest step. False when the stack is empty.
  bool undoLast();
  // Runs the step with this id. False when it is no longer on the stack.
  bool undo(std::uint64_t stepId);
  std::size_t size() const { return steps_.size(); }

 private:
  struct Step {
    std::uint64_t id;
    UndoStep run;
  };
  std::uint64_t push(UndoStep undo);
  void run(UndoStep step);

  std::function<void(const Toast&)> show_;
  std::function<Locale()> locale_;
  std::deque<Step> steps_;
  std::uint64_t nextStep_ = 1;
  std::uint64_t nextToast_ = 1;
};

}  // namespace vorsel
