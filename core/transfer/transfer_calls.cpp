/*
 * Registers the engine calls that stage, drop and run a task import, and the calls that produce
 * the three export forms. A single State, shared through a pointer by the read, discard and import
 * lambdas, holds at most one staged import. transfer.read appends parsed files to it under a
 * generated id, transfer.discard drops it, and transfer.import merges its files, clears it and
 * hands the result to the account's task actions. The export calls keep no state; each builds its
 * context from the environment when it is called.
 */
#include "transfer/transfer_calls.h"

#include "actions/task_actions.h"
#include "clock/day_clock.h"
#include "model/ids.h"
#include "transfer/transfer.h"

#include <memory>

namespace vorsel {

namespace {

// Standard base64 with optional padding; nothing for any other character.
std::optional<std::string> fromBase64(std::string_view text) {
  // Gives a character's 6-bit value, or -1 for any character outside the standard alphabet, which
  // makes the whole decode fail.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A leftover of one character carries only 6 bits, too few for a byte; leftovers of two or three
  // characters still yield one or two bytes.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    // Each character adds 6 bits and count tracks how many wait to be emitted; once 8 wait, the
    // top 8 become a byte. Four characters give 24 bits and three bytes; three give 18 bits, two
    // bytes and two unused bits.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The files of the import being read.
struct Staged {
  std::string id;
  std::vector<transfer::ImportResult> files;
};

struct State {
  // Null when nothing is staged; replaced whenever a read names no import or another one.
  std::unique_ptr<Staged> staged;
};

transfer::ExportContext exportContext(const TransferEnvironment& env) {
  const DayClock& day = env.day();
  return transfer::ExportContext{env.locale(), day.today(), day.timeZone()};
}

json::object fileJson(const transfer::ExportFile& file) {
  return json::object{{"name", file.name}, {"type", file.type}, {"text", file.text}};
}

}  // namespace

EngineCalls transferCalls(TransferEnvironment env) {
  auto state = std::make_shared<State>();
  EngineCalls calls;

  // Both lambdas capture the same state pointer, so every call built here sees one staged import.
  calls.push_back({"transfer.read", [env, state](const json::object& args) -> json::value {
                     CallArgs a("transfer.read", args);
                     const std::string name = a.text("name");
                     std::optional<std::string> bytes = fromBase64(a.text("bytes"));
                     if (!bytes) a.fail("bytes", "base64");
                     const std::optional<std::string> importId = a.optionalText("import");
                     // A missing, unknown or stale import id starts a fresh staging under a new
                     // id, dropping whatever was staged before.
                     if (!state->staged || !importId || state->staged->id != *importId) {
                       state->staged = std::make_unique<Staged>();
                       state->staged->id = newId();
                     }
                     const DayClock& day = env.day();
                     const transfer::ReadContext context{day.today(), day.nowTime(), day.timeZone()};
                     try {
                       state->staged->files.push_back(transfer::readImportFile(*bytes, name, context));
                     } catch (const VorselError& e) {
                       // One unreadable file ends the whole staged import, files read earlier
                       // included; the error keeps its code and details but takes a localized
                       // message.
                       state->staged.reset();
                       throw VorselError(e.code(), t(env.locale(), "transfer.unreadable"), e.details());
                     }
                     // Sums run over every file staged so far, so each answer gives the totals of
                     // the import as it stands.
                     std::int64_t tasks = 0;
                     std::int64_t projects = 0;
                     std::int64_t skipped = 0;
                     for (const transfer::ImportResult& file : state->staged->files) {
                       tasks += static_cast<std::int64_t>(transfer::countTasks(file));
                       projects += static_cast<std::int64_t>(transfer::countNamedProjects(file));
                       skipped += static_cast<std::int64_t>(file.skippedDone);
                     }
                     return json::object{{"import", state->staged->id},
                                         {"tasks", tasks},
                                         {"projects", projects},
                                         {"skipped", skipped}};
                   }});

  calls.push_back({"transfer.discard", [state](const json::object& args) -> json::value {
                     CallArgs a("transfer.discard", args);
                     if (state->staged && state->staged->id == a.text("import")) state->staged.reset();
                     return json::object{{"ok", true}};
                   }});

  calls.push_back({"transfer.import", [env, state](const json::object& args) -> json::value {
                     CallArgs a("transfer.import", args);
                     const std::string importId = a.text("import");
                     if (!state->staged || state->staged->id != importId)
                       throw VorselError(codes::kNotFound, "No import " + importId + " is being read");
                     // The files are moved out and the staging cleared before the emptiness check,
                     // so an import with no tasks is gone afterwards too.
                     transfer::ImportResult result = transfer::mergeImports(std::move(state->staged->files));
                     state->staged.reset();
                     if (transfer::countTasks(result) == 0)
                       throw VorselError(codes::kValidation, t(env.locale(), "transfer.empty"));
                     // Captures env and importId by reference; both are locals of this call.
                     // Events are skipped when no emit function was set.
                     auto progress = [&env, &importId](int done, int total) {
                       if (env.emit)
                         env.emit("transfer.progress", json::object{{"import", importId}, {"done", done}, {"total", total}});
                     };
                     std::optional<int> count = env.actions().importTasks(result, progress);
                     // No count means a creation failed partway; the call answers null.
                     if (!count) return nullptr;
                     return json::object{{"count", *count}, {"message", plural(env.locale(), "transfer.done", *count)}};
                   }});

  calls.push_back({"transfer.exportCsv", [env](const json::object&) -> json::value {
                     return fileJson(transfer::exportCsv(env.store(), exportContext(env)));
                   }});
  calls.push_back({"transfer.exportMarkdown", [env](const json::object&) -> json::value {
                     return fileJson(transfer::exportMarkdown(env.store(), exportContext(env)));
                   }});
  calls.push_back({"transfer.printPage", [env](const json::object&) -> json::value {
                     transfer::PrintPage page = transfer::printPage(env.store(), exportContext(env));
                     return json::object{{"title", page.title}, {"html", page.html}};
                   }});
  return calls;
}

}  // namespace vorsel
