// The hand-written files of the import and export tests, and a plain-text outline of an import
// result that a test can spell out in full.
#pragma once

#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorsel::testing {

inline std::string fixture(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(VORSEL_TRANSFER_FIXTURES) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no fixture " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line per project ("# name [sections]", "# inbox") and per task, two spaces deeper per level:
// the title, then whatever the task has: P1…P3, the date and time, the repeat, the deadline, the
// tags, the section and the description (line feeds as "⏎", carriage returns as "␍").
inline void outlineTasks(std::string& out, const std::vector<transfer::ImportTask>& tasks, int depth) {
  for (const transfer::ImportTask& task : tasks) {
    out += std::string(static_cast<std::size_t>(depth) * 2 + 2, ' ') + task.title;
    if (task.priority > 0) out += " P" + std::to_string(task.priority);
    if (task.dueDate) out += " @" + *task.dueDate;
    if (task.dueTime) out += " " + *task.dueTime;
    if (task.recurrence) out += " ~" + task.recurrence->rule + (task.recurrence->mode == "schedule" ? "" : "/" + task.recurrence->mode);
    if (task.deadlineDate) out += " !" + *task.deadlineDate;
    for (const std::string& tag : task.tags) out += " #" + tag;
    if (task.section) out += " §" + *task.section;
    if (!task.description.empty()) {
      std::string d;
      for (char c : task.description) d += c == '\n' ? std::string("⏎") : c == '\r' ? std::string("␍") : std::string(1, c);
      out += " «" + d + "»";
    }
    out += '\n';
    outlineTasks(out, task.subtasks, depth + 1);
  }
}

inline std::string outline(const transfer::ImportResult& result) {
  std::string out;
  for (const transfer::ImportProject& project : result.projects) {
    out += project.name ? "# " + *project.name : std::string("# inbox");
    if (!project.sections.empty()) {
      out += " [";
      for (std::size_t i = 0; i < project.sections.size(); ++i) out += (i ? ", " : "") + project.sections[i];
      out += "]";
    }
    out += '\n';
    outlineTasks(out, project.tasks, 0);
  }
  if (result.skippedDone > 0) out += "skipped " + std::to_string(result.skippedDone) + "\n";
  return out;
}

}  // namespace vorsel::testing
