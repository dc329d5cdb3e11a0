// The entity model: the records every layer shares, their value formats, limits and identifiers.
//
// The account's data is a set of flat JSON records of six types (entity_types.h): project, section,
// tag, task, note and taskCompletion. A record is immutable once made (record.h); it is named across
// the layers by its key, type ":" id. Every record starts with the common fields id, workspaceId,
// createdBy, createdAt, updatedAt and deletedAt (null while live: deletion is soft).
//
//   values.h       value formats (Id, Timestamp, TimeZone, Colour, OrderingKey, Priority, Weekday)
//                  and UTF-16 text lengths; Date and Time live in dates/dates.h
//   limits.h       the `limits` table shared with the mutations, the sync protocol and the pages
//   schemas.h      the six record schemas: checkRecord, validateRecord, checkInvariants and the
//                  field checks that mutation arguments reuse
//   upgrade.h      completing records that predate later fields, on load from the local database
//   ids.h          UUID v7 ids, UUID v5 tag ids, v4 device ids
//   errors.h       the error record VorselError and its codes; notFound and conflict
//
// Who does what: the device validates mutation arguments (with the field checks) before it runs a
// mutation and never re-validates records pulled from the service; the service validates every
// whole record it stores; records loaded from the local database pass through upgradeRecord.
//
// Every function of the model is pure or internally locked, and safe on any thread.
#pragma once

#include "model/entity_types.h"
#include "model/errors.h"
#include "model/ids.h"
#include "model/limits.h"
#include "model/record.h"
#include "model/schemas.h"
#include "model/upgrade.h"
#include "model/values.h"
