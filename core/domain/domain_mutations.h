// The account's 27 named mutations in one registry: the task, project, section and tag mutations
// (tasks/task_mutations.h) and the note mutations (notes/note_mutations.h).
//
// The device's replica and the service both run envelopes through this same registry, so a change
// has one meaning everywhere.
#pragma once

#include "replica/mutations.h"

#include <memory>

namespace vorsel {

// Registers all 27 mutations. Throws std::logic_error when one of them is already registered.
void registerDomainMutations(MutationRegistry& registry);

// A registry holding exactly the 27 mutations, built once and shared; read-only, safe on any thread.
std::shared_ptr<const MutationRegistry> domainMutations();

}  // namespace vorsel
