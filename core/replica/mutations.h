// Named mutations: the only way data changes, on the device and on the service alike.
//
// A mutation is a name, an argument schema (replica/args.h) and a handler. The handler is a
// deterministic function of what it reads through the mutation store view, the validated arguments
// and the context; it writes only through the view and raises VorselError to reject a change. The
// replica runs it optimistically and on every replay; the service runs the very same registry over
// its own store. A handler that throws after some writes has no effect: its writes go to an overlay
// that is thrown away.
//
// A registry is filled once at start-up and read-only afterwards; reading it is safe from any thread.
//
//   MutationRegistry registry;
//   registry.add("task.addTag",
//                args::object({{"id", args::id()}, {"tagId", args::id()}}),
//                [](MutationStoreView& store, const json::object& args, const MutationContext& ctx) {
//                  ...
//                });
#pragma once

#include "model/record.h"
#include "replica/args.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class MutationStoreView;

// Where a handler runs: "client" on the device, "server" on the service.
namespace location {
inline constexpr std::string_view kClient = "client";
inline constexpr std::string_view kServer = "server";
}  // namespace location

struct MutationContext {
  std::string userId;
  std::string workspaceId;
  std::string now;  // the mutation clock, a Timestamp: every updatedAt/deletedAt/completedAt it sets
  std::string location{location::kClient};
  // The members of a shared workspace; the device never passes them.
  std::optional<json::array> members;
};

using MutationHandler =
    std::function<void(MutationStoreView& store, const json::object& args, const MutationContext& context)>;

struct Mutation {
  std::string name;
  args::Schema schema;
  MutationHandler handler;
};

// The 27 mutation names the sync protocol carries.
inline constexpr std::array<std::string_view, 27> kMutationNames = {
    "project.create", "project.update",  "project.archive",   "project.unarchive", "project.delete",
    "project.restore", "section.create", "section.update",    "section.delete",    "section.restore",
    "tag.create",      "tag.update",     "tag.delete",        "task.create",       "task.update",
    "task.move",       "task.complete",  "task.undoComplete", "task.reopen",       "task.delete",
    "task.restore",    "task.addTag",    "task.removeTag",    "note.create",       "note.update",
    "note.delete",     "note.restore"};

class MutationRegistry {
 public:
  // Declares a mutation. `schema` must describe an object. Throws std::logic_error when the name is
  // already declared or the schema is not an object schema.
  MutationRegistry& add(std::string name, args::Schema schema, MutationHandler handler);

  // The mutation, or nullptr.
  const Mutation* find(std::string_view name) const;

  // The validated arguments (defaults filled in, unknown keys rejected). Throws VALIDATION_ERROR
  // "Invalid arguments for " + name with one detail per issue, or "Unknown mutation " + name.
  json::object validate(std::string_view name, const json::value& args) const;

  std::vector<std::string> names() const;

 private:
  std::map<std::string, Mutation, std::less<>> mutations_;
};

}  // namespace vorsel
