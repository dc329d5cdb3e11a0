// Completing stored records that predate fields added later.
//
// Records read from the local database pass through `upgradeRecord` before they enter the store.
// A field is set only when it is absent or of the wrong JSON type (a note without a text `space`
// gets its whole set of space fields); nothing else is checked or changed, since the device does
// not re-validate what the service sent. Pure; safe on any thread.
#pragma once

#include "model/entity_types.h"
#include "model/record.h"

namespace vorsel {

// The record of `type` completed with the fields it lacks:
//   project: a text `noSectionName` ("" when missing);
//   section: a text `description` ("" when missing);
//   note: without a text `space`, the whole set of note-space fields is set (`space` "list",
//     `cloudX`, `cloudY`, `linkedTo` null, `linkedIds` [], `inCloud` false); otherwise a missing
//     `linkedIds` list becomes [linkedTo] when that is a text, else [], and a missing boolean
//     `inCloud` becomes false;
//   task: `reminders`, `marks`, `blockedBy` become [] unless lists; `reminderMin` null unless a
//     number or null; `habit` null unless a record or null; `focusMs` 0 unless a number;
//     `assigneeId` null unless a text; `assigneeIds` stays when a list, else [assigneeId] when
//     that is a text, else [];
//   tag and taskCompletion: unchanged.
// Returns the same pointer when nothing needs to change.
Record upgradeRecord(EntityType type, const Record& record);

}  // namespace vorsel
