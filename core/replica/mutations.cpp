/*
 * Keeps mutations in a map ordered by name and serves lookup, argument validation and the name
 * list. `add` is the only writer and throws std::logic_error for a non-object schema, a missing
 * handler or a repeated name.
 */
#include "replica/mutations.h"

#include <stdexcept>

namespace vorsel {

MutationRegistry& MutationRegistry::add(std::string name, args::Schema schema, MutationHandler handler) {
  // An object schema accepts an empty object or reports issues for it, never a type issue.
  std::vector<args::Issue> probe;
  // An empty object is used as a probe. A top-level type issue (empty path) means the schema
  // rejects objects outright. Other issues, such as missing required keys, are expected and
  // ignored.
  schema.validate(json::object(), probe);
  for (const auto& issue : probe)
    if (issue.path.empty() && issue.code == args::issue::kType)
      throw std::logic_error("Mutation " + name + " needs an object schema");
  if (!handler) throw std::logic_error("Mutation " + name + " has no handler");
  // The key is copied before `name` is moved into the Mutation, so the map key never comes from a
  // moved-from string.
  std::string key = name;
  auto [it, inserted] = mutations_.try_emplace(std::move(key), Mutation{std::move(name), std::move(schema),
                                                                        std::move(handler)});
  // On a duplicate, try_emplace keeps the existing entry, so the message uses its key; `name` is
  // already moved from.
  if (!inserted) throw std::logic_error("Mutation " + it->first + " is declared twice");
  return *this;
}

const Mutation* MutationRegistry::find(std::string_view name) const {
  // The transparent std::less<> comparator lets a string_view look up without building a
  // std::string.
  auto it = mutations_.find(name);
  return it == mutations_.end() ? nullptr : &it->second;
}

json::object MutationRegistry::validate(std::string_view name, const json::value& args) const {
  const Mutation* m = find(name);
  if (!m) throw VorselError(codes::kValidation, "Unknown mutation " + std::string(name));
  return args::validateArgs(m->schema, args, name);
}

std::vector<std::string> MutationRegistry::names() const {
  std::vector<std::string> out;
  // Names come out in the map's sorted order.
  for (const auto& [name, m] : mutations_) out.push_back(name);
  return out;
}

}  // namespace vorsel
