// The note mutations: the change rules of notes in their three spaces and on projects.
//
// A note lives in the ordinary list (`list`), on the cloud canvas (`cloud`) or in the vault
// (`vault`); a note attached to a project always sits in the list space. A list note without a
// project may also be shown on the cloud (`inCloud`). Links (`linkedIds`, directed; `linkedTo` is
// always their first entry, the note this one is pinned to) exist only while the note is shown on the
// cloud, never point at the note itself, at a missing or deleted note, or back at a note that already
// links to this one; a note that leaves the cloud loses all of them.
//
//   note.create   id, title="", body="", projectId=null, sortKey, space?, cloudX?, cloudY?
//                 CONFLICT when the id is taken; a project that is missing or deleted becomes none;
//                 the title is trimmed; a note with a project is in the list space.
//   note.update   id, patch{title, body, projectId, sortKey, space, cloudX, cloudY, linkedTo,
//                 linkedIds, inCloud}
//                 NOT_FOUND when the note does not exist; resolves project, space, inCloud and the
//                 links as above, trims a patched title.
//   note.delete / note.restore   id; nothing when the note is already in that state.
//
// Handlers are deterministic functions of the store view, the arguments and the context, like every
// mutation (see replica/mutations.h); they run on the device and on the service alike.
#pragma once

#include "replica/mutations.h"

namespace vorsel {

// Registers the 4 note mutations. Throws std::logic_error when one is already registered.
void registerNoteMutations(MutationRegistry& registry);

}  // namespace vorsel
