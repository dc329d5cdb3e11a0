// The six entity types and the key that names one entity across the layers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

enum class EntityType { Project, Section, Tag, Task, Note, TaskCompletion };

// In their fixed order; storage rows, store calls and pull changes use these words.
inline constexpr std::array<EntityType, 6> kEntityTypes = {
    EntityType::Project, EntityType::Section, EntityType::Tag,
    EntityType::Task,    EntityType::Note,    EntityType::TaskCompletion};

inline constexpr std::string_view entityTypeName(EntityType type) {
  constexpr std::string_view kNames[] = {"project", "section", "tag", "task", "note", "taskCompletion"};
  return kNames[static_cast<int>(type)];
}

inline constexpr std::optional<EntityType> parseEntityType(std::string_view name) {
  for (EntityType t : kEntityTypes)
    if (entityTypeName(t) == name) return t;
  return std::nullopt;
}

// "task:" + id. Ids never hold a colon, so the first colon splits a key.
inline std::string entityKey(EntityType type, std::string_view id) {
  std::string key(entityTypeName(type));
  key += ':';
  key += id;
  return key;
}

struct EntityRef {
  EntityType type;
  std::string_view id;
};

inline std::optional<EntityRef> splitEntityKey(std::string_view key) {
  auto colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto type = parseEntityType(key.substr(0, colon));
  if (!type) return std::nullopt;
  return EntityRef{*type, key.substr(colon + 1)};
}

}  // namespace vorsel
