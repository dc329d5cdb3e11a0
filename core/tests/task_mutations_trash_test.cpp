// Deleting and restoring tasks, projects and sections by batch; archive; the rules of areas.
#include "domain_mutations_support.h"

#include "model/schemas.h"

namespace vorsel {
namespace {

using testing::field;
using testing::uid;

// Shorthand for the delete and restore mutations of any type, by uid number.
class Trash : public testing::MutationsTest {
 protected:
  void remove(const char* type, int n) { run(std::string(type) + ".delete", {{"id", uid(n)}}); }
  void restore(const char* type, int n) { run(std::string(type) + ".restore", {{"id", uid(n)}}); }
  bool live(const Record& r) { return isLive(r); }
};

TEST_F(Trash, ATaskComesBackWithTheSubtasksOfItsOwnBatch) {
  addTask(1);
  addSubtask(2, 1);
  addSubtask(3, 2);
  addSubtask(4, 1);
  addSubtask(5, 1);
  // Its deletedAt differs from the batch stamp below, so restoring task 1 must leave it in the
  // trash.
  remove("task", 4);  // deleted earlier, on its own
  remove("task", 1);
  // now() right after the delete is the deletedAt stamp shared by everything that went with task
  // 1.
  const std::string batch = now();
  // Tasks 2 and 3 went with 1 as its subtree and carry the same stamp as 1.
  for (int n : {1, 2, 3}) EXPECT_EQ(field(task(n), "deletedAt"), batch) << n;
  EXPECT_NE(field(task(4), "deletedAt"), batch);
  remove("task", 5);  // already gone with its parent: nothing
  EXPECT_EQ(field(task(5), "deletedAt"), batch);

  // Restore brings back exactly the records carrying the batch stamp: 1, 2, 3 and 5, but not 4.
  restore("task", 1);
  for (int n : {1, 2, 3, 5}) EXPECT_TRUE(live(task(n))) << n;
  EXPECT_FALSE(live(task(4)));

  // A subtask deleted after its parent's batch stays in the trash too.
  addSubtask(6, 1);
  remove("task", 1);
  clock_.advance(5000);
  auto before = testing::contents(store());
  // Deleting task 6 five seconds later changes nothing, so it keeps the stamp of its parent's
  // batch.
  remove("task", 6);
  EXPECT_EQ(testing::contents(store()), before);
}

TEST_F(Trash, ARestoredTaskWhoseProjectIsGoneLandsInTheInbox) {
  addProject(1);
  addSection(2, 1);
  addTask(3, {{"projectId", uid(1)}, {"sectionId", uid(2)}});
  addSubtask(4, 3);
  // The task goes first, so it is not part of the project's batch and is restored on its own.
  remove("task", 3);
  remove("project", 1);
  restore("task", 3);
  for (int n : {3, 4}) {
    EXPECT_TRUE(live(task(n)));
    EXPECT_EQ(field(task(n), "projectId"), "null") << n;
    EXPECT_EQ(field(task(n), "sectionId"), "null") << n;
  }
  // Only the project and section links are cleared; the subtask stays under its parent.
  EXPECT_EQ(field(task(4), "parentId"), uid(3));
}

TEST_F(Trash, ARestoredSubtreeStillFitsUnderItsParent) {
  // 1 > 2 > 3 > 4; delete 3 with 4, then move 2 one level deeper (under 11, at depth 1).
  addTask(1);
  addSubtask(2, 1);
  addSubtask(3, 2);
  addSubtask(4, 3);
  addTask(10);
  addSubtask(11, 10);
  // Tasks 3 and 4 share one batch, so restoring 3 brings 4 back too.
  remove("task", 3);
  run("task.move", {{"id", uid(2)}, {"projectId", nullptr}, {"sectionId", nullptr}, {"parentId", uid(11)}, {"sortKey", "a"}});
  ASSERT_EQ(field(task(2), "parentId"), uid(11));
  // Task 2 is now at depth 2: task 3 with its child would reach depth 4, so it climbs to 11.
  restore("task", 3);
  // Under task 11, task 3 sits at depth 2 and task 4 at depth 3, the depth task 4 had before it
  // was deleted.
  EXPECT_EQ(field(task(3), "parentId"), uid(11));
  EXPECT_EQ(field(task(4), "parentId"), uid(3));
  EXPECT_TRUE(live(task(4)));
}

TEST_F(Trash, AProjectTakesItsSectionsAndTasksAndBringsBackExactlyThose) {
  addProject(1);
  addSection(2, 1);
  addSection(3, 1);
  addTask(10, {{"projectId", uid(1)}, {"sectionId", uid(2)}});
  addSubtask(11, 10);
  addTask(12, {{"projectId", uid(1)}});
  addTask(13, {{"projectId", uid(1)}});
  // Section 3 and task 13 are deleted on their own first, so they carry other stamps than the
  // project's batch.
  remove("section", 3);
  remove("task", 13);
  remove("project", 1);
  const std::string batch = now();
  // The project, its live section, its live tasks and the subtask of task 10 all share the
  // project's stamp.
  for (Record r : {project(1), section(2), task(10), task(11), task(12)}) EXPECT_EQ(field(r, "deletedAt"), batch);
  EXPECT_NE(field(section(3), "deletedAt"), batch);
  EXPECT_NE(field(task(13), "deletedAt"), batch);

  // A section added to the deleted project is born deleted with it and comes back with it.
  addSection(4, 1);
  EXPECT_EQ(field(section(4), "deletedAt"), batch);

  restore("project", 1);
  for (Record r : {project(1), section(2), section(4), task(10), task(11), task(12)}) EXPECT_TRUE(live(r));
  EXPECT_FALSE(live(section(3)));
  EXPECT_FALSE(live(task(13)));
  // Restore keeps the task's section link, since section 2 came back in the same batch.
  EXPECT_EQ(field(task(10), "sectionId"), uid(2));

  auto before = testing::contents(store());
  // A second restore of a live project leaves the store as it was.
  restore("project", 1);
  EXPECT_EQ(testing::contents(store()), before);
}

TEST_F(Trash, AnAreaOnlyLetsGoOfItsProjects) {
  addProject(1, {{"kind", "area"}});
  addProject(2, {{"parentId", uid(1)}});
  addProject(3, {{"parentId", uid(1)}});
  addTask(10, {{"projectId", uid(2)}});
  // Project 3 is deleted before the area, so it is not part of the area's batch.
  remove("project", 3);
  remove("project", 1);
  // Deleting an area does not take its live projects along: project 2 is detached to the top level
  // and stays live with its task.
  EXPECT_EQ(field(project(2), "parentId"), "null");
  EXPECT_TRUE(live(project(2)));
  EXPECT_TRUE(live(task(10)));
  EXPECT_EQ(field(project(3), "parentId"), uid(1));  // already deleted: left alone

  // A restored project keeps its parent only while that parent is live.
  restore("project", 3);
  EXPECT_EQ(field(project(3), "parentId"), "null");
}

TEST_F(Trash, ProjectParentRules) {
  addProject(1, {{"kind", "area"}});
  addProject(2);
  addProject(3, {{"kind", "area"}});
  // A deleted area, used below as a parent that no longer counts.
  remove("project", 3);
  struct Case {
    const char* name;
    json::object args;
    const char* message;
    const char* rule;
  };
  // In order: an area under an area, a project naming itself as parent on create, a non-area
  // parent, a project updated to be its own parent, and an area given a parent.
  const Case cases[] = {
      {"project.create", {{"id", uid(10)}, {"name", "x"}, {"sortKey", "a"}, {"kind", "area"}, {"parentId", uid(1)}},
       "Areas cannot be nested", "area_top_level"},
      {"project.create", {{"id", uid(10)}, {"name", "x"}, {"sortKey", "a"}, {"parentId", uid(10)}},
       "Project cannot contain itself", "cycle"},
      {"project.create", {{"id", uid(10)}, {"name", "x"}, {"sortKey", "a"}, {"parentId", uid(2)}},
       "Only areas can contain projects", "parent_kind"},
      {"project.update", {{"id", uid(2)}, {"patch", {{"parentId", uid(2)}}}}, "Project cannot contain itself", "cycle"},
      {"project.update", {{"id", uid(1)}, {"patch", {{"parentId", uid(2)}}}}, "Areas cannot be nested", "area_top_level"},
  };
  for (const auto& c : cases) {
    VorselError e = failure(c.name, c.args);
    EXPECT_EQ(e.code(), codes::kValidation);
    EXPECT_EQ(e.message(), c.message);
    // Every case is a validation error reported on parentId, with the rule named in the case.
    EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"parentId", c.rule}}));
  }
  addProject(10, {{"parentId", uid(3)}});  // a deleted area: no parent
  EXPECT_EQ(field(project(10), "parentId"), "null");
  run("project.update", {{"id", uid(2)}, {"patch", {{"parentId", uid(1)}, {"name", " Дом  и\tсад "},
                                                     {"description", "  notes \n"}, {"noSectionName", " Прочее "}}}});
  Record p = project(2);
  EXPECT_EQ(field(p, "parentId"), uid(1));
  EXPECT_EQ(field(p, "name"), "Дом и сад");
  EXPECT_EQ(field(p, "description"), "notes");
  EXPECT_EQ(field(p, "noSectionName"), "Прочее");
  EXPECT_TRUE(checkRecord(EntityType::Project, *p).empty());
  EXPECT_TRUE(checkRecord(EntityType::Project, *project(1)).empty());

  // Sections go only in projects: an area is refused with a validation message, and an unknown
  // project is "not found".
  VorselError e = failure("section.create", {{"id", uid(20)}, {"projectId", uid(1)}, {"name", "s"}, {"sortKey", "a"}});
  EXPECT_EQ(e.message(), "Sections cannot be placed in an area");
  e = failure("section.create", {{"id", uid(20)}, {"projectId", uid(99)}, {"name", "s"}, {"sortKey", "a"}});
  EXPECT_EQ(e.code(), codes::kNotFound);
  EXPECT_EQ(e.message(), "project " + uid(99) + " not found");
}

TEST_F(Trash, ArchiveIsIndependentOfDeletion) {
  addProject(1);
  run("project.archive", {{"id", uid(1)}});
  const std::string archivedAt = now();
  EXPECT_EQ(field(project(1), "archivedAt"), archivedAt);
  // Archiving an archived project changes nothing: archivedAt and updatedAt keep the first call's
  // time.
  run("project.archive", {{"id", uid(1)}});
  EXPECT_EQ(field(project(1), "archivedAt"), archivedAt);
  EXPECT_EQ(field(project(1), "updatedAt"), archivedAt);
  // Delete and restore leave archivedAt alone.
  remove("project", 1);
  restore("project", 1);
  EXPECT_EQ(field(project(1), "archivedAt"), archivedAt);
  run("project.unarchive", {{"id", uid(1)}});
  EXPECT_EQ(field(project(1), "archivedAt"), "null");
  // An unknown id fails with the "not found" message for project.
  VorselError e = failure("project.archive", {{"id", uid(9)}});
  EXPECT_EQ(e.message(), "project " + uid(9) + " not found");
}

TEST_F(Trash, ADeletedSectionLeavesItsTasksInTheProjectAndTheUndoPutsThemBack) {
  addProject(1);
  addSection(2, 1);
  addTask(10, {{"projectId", uid(1)}, {"sectionId", uid(2)}, {"sortKey", "k1"}});
  addSubtask(11, 10);
  addTask(12, {{"projectId", uid(1)}, {"sectionId", uid(2)}, {"sortKey", "k2"}});
  // Task 12 is deleted before the section, so it is not live when its section goes.
  remove("task", 12);
  // Deleting a section keeps its tasks, including the deleted one and the subtask, in the project
  // with sectionId cleared; task 10 stays live.
  remove("section", 2);
  for (int n : {10, 11, 12}) {
    EXPECT_EQ(field(task(n), "projectId"), uid(1)) << n;
    EXPECT_EQ(field(task(n), "sectionId"), "null") << n;
  }
  EXPECT_TRUE(live(task(10)));

  // The undo step: the section back, then each task moved back with its old key.
  restore("section", 2);
  EXPECT_TRUE(live(section(2)));
  // Restoring the section does not relink its former tasks; that is left to the task.move calls of
  // the undo.
  EXPECT_EQ(field(task(10), "sectionId"), "null");
  run("task.move", {{"id", uid(10)}, {"projectId", uid(1)}, {"sectionId", uid(2)}, {"parentId", nullptr}, {"sortKey", "k1"}});
  EXPECT_EQ(field(task(10), "sectionId"), uid(2));
  // Moving the parent also puts its subtask into the section.
  EXPECT_EQ(field(task(11), "sectionId"), uid(2));
  EXPECT_EQ(field(task(10), "sortKey"), "k1");
}

TEST_F(Trash, SectionsAreEditedLikeProjects) {
  addProject(1);
  addSection(2, 1);
  // The section name collapses and trims like a project name, the description is trimmed, and the
  // sortKey can be patched.
  run("section.update", {{"id", uid(2)}, {"patch", {{"name", "  Неделя   1 "}, {"description", " план "}, {"sortKey", "b"}}}});
  Record s = section(2);
  EXPECT_EQ(field(s, "name"), "Неделя 1");
  EXPECT_EQ(field(s, "description"), "план");
  EXPECT_EQ(field(s, "sortKey"), "b");
  EXPECT_TRUE(checkRecord(EntityType::Section, *s).empty());
  // A create with an id already in use is a conflict. This is the failure the replay test accepts
  // when a create is applied a second time.
  VorselError e = failure("section.create", {{"id", uid(2)}, {"projectId", uid(1)}, {"name", "s"}, {"sortKey", "a"}});
  EXPECT_EQ(e.code(), codes::kConflict);
  EXPECT_EQ(e.message(), "section " + uid(2) + " already exists");
}

}  // namespace
}  // namespace vorsel
