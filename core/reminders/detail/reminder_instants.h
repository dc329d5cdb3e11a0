// Shared by the plain scan and the index: a task's moments as instants, and one due reminder.
#pragma once

#include "reminders/reminders.h"

namespace vorsel::detail {

// The instants of a task's fire moments read as local times of `zone`, in moment order.
std::vector<std::int64_t> reminderInstants(const json::object& task, std::string_view zone);

DueReminder dueReminderOf(const std::string& id, const json::object& task, std::int64_t at, std::string_view zone);

}  // namespace vorsel::detail
