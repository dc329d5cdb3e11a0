/*
 * Fills a mutation registry with the task mutations and then the note mutations, and keeps one
 * read-only registry that is built on first use and shared by every caller.
 */
#include "domain/domain_mutations.h"

#include "notes/note_mutations.h"
#include "tasks/task_mutations.h"

namespace vorsel {

void registerDomainMutations(MutationRegistry& registry) {
  registerTaskMutations(registry);
  registerNoteMutations(registry);
}

std::shared_ptr<const MutationRegistry> domainMutations() {
  // A function-local static is initialised exactly once, even with concurrent first calls, so
  // every call returns the same registry pointer.
  static const std::shared_ptr<const MutationRegistry> registry = [] {
    auto r = std::make_shared<MutationRegistry>();
    registerDomainMutations(*r);
    return r;
  }();
  return registry;
}

}  // namespace vorsel
