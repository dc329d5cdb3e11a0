// The note change rules: spaces, projects, cloud links and the trash.
#include "domain_mutations_support.h"

#include "model/schemas.h"

namespace vorsel {
namespace {

using testing::field;
using testing::uid;

// Fixture whose helpers build the argument objects for the note mutations, so that each test can
// name a note by a small number and the tests stay short.
class NoteMutations : public testing::MutationsTest {
 protected:
  // Builds the id from uid(n) and the sortKey "a" followed by n, then copies `extra` over them.
  // Assignment replaces existing keys, so a test can also override the id or the sortKey.
  void addNote(int n, json::object extra = {}) {
    json::object a{{"id", uid(n)}, {"sortKey", "a" + std::to_string(n)}};
    for (auto& [k, v] : extra) a[k] = v;
    run("note.create", std::move(a));
  }
  // Wraps the patch as the update mutation expects it, with the note's id beside it.
  void update(int n, json::object patch) { run("note.update", {{"id", uid(n)}, {"patch", std::move(patch)}}); }
  // Serializes the uids as a JSON array, so the result can be compared with what field() returns
  // for an array such as linkedIds.
  std::string ids(std::initializer_list<int> ns) {
    json::array out;
    for (int n : ns) out.emplace_back(uid(n));
    return json::serialize(out);
  }
};

// Shows that the title is trimmed while the body is stored as given. With no project, link or
// inCloud given, those fields take null, an empty array and false.
TEST_F(NoteMutations, CreateWritesTheWholeRecord) {
  addNote(1, {{"title", "  Идеи  "}, {"body", " тело \n"}, {"space", "cloud"}, {"cloudX", 120}, {"cloudY", -40}});
  // Read after the create so it is the same instant the mutation stamped into both createdAt and
  // updatedAt.
  const std::string t = now();
  EXPECT_EQ(json::serialize(*note(1)),
            R"({"id":")" + uid(1) + R"(","workspaceId":")" + testing::kWorkspace + R"(","createdBy":")" +
                testing::kUser + R"(","createdAt":")" + t + R"(","updatedAt":")" + t +
                R"(","deletedAt":null,"title":"Идеи","body":" тело \n","projectId":null,"sortKey":"a1",)"
                R"("space":"cloud","cloudX":120,"cloudY":-40,"linkedTo":null,"linkedIds":[],"inCloud":false})");
  // An empty result from checkRecord means the stored record passes the Note schema as written.
  EXPECT_TRUE(checkRecord(EntityType::Note, *note(1)).empty());

  // Creating a note whose id is already in use is refused as a conflict. It is not treated as an
  // update.
  VorselError e = failure("note.create", {{"id", uid(1)}, {"sortKey", "a"}});
  EXPECT_EQ(e.code(), codes::kConflict);
  EXPECT_EQ(e.message(), "note " + uid(1) + " already exists");
  // Updates need an existing note. An unknown id gives kNotFound with the id in the message.
  e = failure("note.update", {{"id", uid(2)}, {"patch", {{"title", "x"}}}});
  EXPECT_EQ(e.code(), codes::kNotFound);
  EXPECT_EQ(e.message(), "note " + uid(2) + " not found");
  // Both limits fail in one call: 201 characters is over the title maximum and 1,000,001 is over
  // the cloudX maximum. The details list every failing field, in this order.
  e = failure("note.create", {{"id", uid(2)}, {"sortKey", "a"}, {"title", std::string(201, 'x')}, {"cloudX", 1'000'001}});
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"title", "max"}, {"cloudX", "max"}}));
}

TEST_F(NoteMutations, AProjectKeepsANoteInTheListSpace) {
  addProject(1);
  addProject(2);
  run("project.delete", {{"id", uid(2)}});
  // A live project wins over the requested space: the note is created in "list" although "vault"
  // was asked for.
  addNote(10, {{"projectId", uid(1)}, {"space", "vault"}});
  EXPECT_EQ(field(note(10), "space"), "list");
  addNote(11, {{"projectId", uid(2)}, {"space", "vault"}});  // a deleted project is no project
  // The deleted project's id is dropped to null, and because no project remains, the requested
  // vault space is kept.
  EXPECT_EQ(field(note(11), "projectId"), "null");
  EXPECT_EQ(field(note(11), "space"), "vault");

  // A vault note given a project from elsewhere moves to the list and is not on the cloud.
  addNote(12, {{"space", "vault"}});
  // A vault note cannot be put on the cloud: inCloud stays false.
  update(12, {{"inCloud", true}});
  EXPECT_EQ(field(note(12), "inCloud"), "false");
  // Giving the vault note a live project moves it to "list", and inCloud remains false.
  update(12, {{"projectId", uid(1)}});
  EXPECT_EQ(field(note(12), "space"), "list");
  EXPECT_EQ(field(note(12), "inCloud"), "false");

  // Created without a space, this note can be put on the cloud, unlike the vault note above.
  addNote(13);
  update(13, {{"inCloud", true}});
  EXPECT_EQ(field(note(13), "inCloud"), "true");
  // Attaching a project takes the note off the cloud.
  update(13, {{"projectId", uid(1)}});
  EXPECT_EQ(field(note(13), "inCloud"), "false");
  update(13, {{"projectId", uid(99)}});  // missing: detached
  EXPECT_EQ(field(note(13), "projectId"), "null");
}

TEST_F(NoteMutations, LinksNeverGoBothWaysAndVanishOffTheCloud) {
  // All five notes start in the cloud space, where pins and links are stored.
  for (int n : {1, 2, 3, 4, 5}) addNote(n, {{"space", "cloud"}});
  // Pinning A to B, then B to A: B does not become linked to A.
  update(1, {{"linkedTo", uid(2)}});
  EXPECT_EQ(field(note(1), "linkedTo"), uid(2));
  // Note 1 is already pinned to note 2, so pinning 2 back to 1 is ignored: no pin and no link are
  // stored.
  update(2, {{"linkedTo", uid(1)}});
  EXPECT_EQ(field(note(2), "linkedTo"), "null");
  EXPECT_EQ(field(note(2), "linkedIds"), "[]");

  // Pinned to one and linked to two more; deleted and missing notes, itself and repeats drop out.
  run("note.delete", {{"id", uid(5)}});
  // From [4, 3, 5, 99, 4, 1]: 3 is the note itself, 5 is deleted, 99 does not exist and the second
  // 4 repeats. That leaves [4, 1], in the order given.
  update(3, {{"linkedIds", json::array{uid(4), uid(3), uid(5), uid(99), uid(4), uid(1)}}});
  EXPECT_EQ(field(note(3), "linkedIds"), ids({4, 1}));
  // The pin target goes to the front of linkedIds, giving [2, 4, 1].
  update(3, {{"linkedTo", uid(2)}});
  EXPECT_EQ(field(note(3), "linkedIds"), ids({2, 4, 1}));
  EXPECT_EQ(field(note(3), "linkedTo"), uid(2));
  // Unpinning clears every link.
  update(3, {{"linkedTo", nullptr}, {"cloudX", 10}, {"cloudY", 20}});
  EXPECT_EQ(field(note(3), "linkedIds"), "[]");
  EXPECT_EQ(field(note(3), "linkedTo"), "null");

  // A list note that is not on the cloud stores no links.
  addNote(6);
  // This note is in neither the cloud space nor inCloud, so the pin is not stored as a link.
  update(6, {{"linkedTo", uid(2)}});
  EXPECT_EQ(field(note(6), "linkedIds"), "[]");
  // With inCloud set in the same patch, the link to 2 is kept.
  update(6, {{"inCloud", true}, {"linkedTo", uid(2)}});
  EXPECT_EQ(field(note(6), "linkedIds"), ids({2}));
  // Leaving the cloud loses them.
  update(6, {{"space", "vault"}});
  EXPECT_EQ(field(note(6), "linkedIds"), "[]");
  EXPECT_EQ(field(note(6), "inCloud"), "false");
  // Leaving the cloud space clears the pin, and the record still passes the schema check.
  update(1, {{"space", "list"}});
  EXPECT_EQ(field(note(1), "linkedTo"), "null");
  EXPECT_TRUE(checkRecord(EntityType::Note, *note(1)).empty());
}

TEST_F(NoteMutations, AtMostFiftyLinksAreKept) {
  addNote(1, {{"space", "cloud"}});
  json::array wanted;
  // Makes notes 100 to 149, which is exactly 50 ids, then one more note, 150, to pin to
  // afterwards.
  for (int n = 100; n < 150; ++n) {
    addNote(n);
    wanted.emplace_back(uid(n));
  }
  addNote(150);
  update(1, {{"linkedIds", wanted}});
  EXPECT_EQ(note(1)->at("linkedIds").as_array().size(), 50u);
  // The pin target is placed first and the list is cut back to 50. So 149 falls off the end, and
  // 148 becomes the last link.
  update(1, {{"linkedTo", uid(150)}});
  const json::array& links = note(1)->at("linkedIds").as_array();
  EXPECT_EQ(links.size(), 50u);
  EXPECT_EQ(links.front(), json::value(uid(150)));
  EXPECT_EQ(links.back(), json::value(uid(148)));
}

TEST_F(NoteMutations, TitlesAreTrimmedAndBodiesKept) {
  addNote(1);
  // Only the title's outer spaces are trimmed. The double space inside it and the body's leading
  // spaces and newline are kept.
  update(1, {{"title", "  Список  покупок "}, {"body", "  молоко\n"}, {"sortKey", "zz"}});
  EXPECT_EQ(field(note(1), "title"), "Список  покупок");
  EXPECT_EQ(field(note(1), "body"), "  молоко\n");
  EXPECT_EQ(field(note(1), "sortKey"), "zz");
  EXPECT_EQ(field(note(1), "updatedAt"), now());
  // A patch with no fields is refused, with the detail recorded against "patch".
  VorselError e = failure("note.update", {{"id", uid(1)}, {"patch", json::object{}}});
  EXPECT_EQ(e.details(), (std::vector<ErrorDetail>{{"patch", "empty_patch"}}));
}

TEST_F(NoteMutations, DeleteAndRestoreOnlyChangeTheOtherState) {
  addNote(1);
  // Restoring a note that is not deleted changes nothing, not even updatedAt.
  run("note.restore", {{"id", uid(1)}});
  EXPECT_EQ(field(note(1), "updatedAt"), field(note(1), "createdAt"));
  run("note.delete", {{"id", uid(1)}});
  const std::string deletedAt = now();
  EXPECT_EQ(field(note(1), "deletedAt"), deletedAt);
  EXPECT_EQ(field(note(1), "updatedAt"), deletedAt);
  // Deleting twice keeps the first deletedAt.
  run("note.delete", {{"id", uid(1)}});
  EXPECT_EQ(field(note(1), "deletedAt"), deletedAt);
  // Restoring clears deletedAt and stamps updatedAt with the current time.
  run("note.restore", {{"id", uid(1)}});
  EXPECT_EQ(field(note(1), "deletedAt"), "null");
  EXPECT_EQ(field(note(1), "updatedAt"), now());
}

}  // namespace
}  // namespace vorsel
